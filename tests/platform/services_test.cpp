// The run-time services as both systems offer them: the in-memory controls
// and their dispatch, files and folders with Chinese names, messages, the
// clipboard override and threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/services.h"
#include "support/scratch_folder.h"
#include "support/test_bytes.h"

namespace folivex {
namespace {

namespace fs = std::filesystem;

// Code page 936 spellings used below.
const Text kBookName = "\xCD\xBC\xCA\xE9";  // 图书
// 乗: its second byte is 0x5C, the byte of "\".
const Text kBackslashTrail = "\x81\x5C";

// Each test gets a fresh scratch folder. In builds a path from program Text using PathSeparator.
// Native builds the same name from a UTF-8 literal the way std::filesystem sees it. A test can
// write through one form and check through the other.
class FilesTest : public ::testing::Test {
 protected:
  Text In(const Text& name) const { return folder_ + PathSeparator() + name; }
  // The Unicode name as the file system holds it (UTF-8 on Linux, UTF-16 on
  // Windows).
  fs::path Native(const std::u8string& name) const { return root_ / fs::path(name); }

  // Members are initialized in declaration order, so scratch_ must come before root_ and folder_,
  // which are both taken from it. root_ is a reference into scratch_ and lives only as long as
  // scratch_ does.
  ScratchFolder scratch_;
  const fs::path& root_ = scratch_.root();
  Text folder_ = scratch_.text();
};

// Each file is written under its code-page name and must then be found under its Unicode name. The
// backslash-trail case shows that the trailing byte of the two-byte character is not split off as
// a separator.
TEST_F(FilesTest, ChineseNamesRoundTripUnderTheirUnicodeNames) {
  struct Case {
    const char* name;
    Text file;
    std::u8string unicode;
  } cases[] = {
      {"plain", "1.jpg", u8"1.jpg"},
      {"Chinese", kBookName + ".jpg", u8"图书.jpg"},
      {"second byte is a backslash byte", kBackslashTrail + ".jpg", u8"乗.jpg"},
  };
  const Bytes content = SmallJpeg();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteBytesFile(In(c.file), content));
    EXPECT_TRUE(fs::is_regular_file(Native(c.unicode)));
    EXPECT_EQ(fs::file_size(Native(c.unicode)), content.size());
    EXPECT_TRUE(FileExists(In(c.file)));
    EXPECT_EQ(ReadBytesFile(In(c.file)), content);
  }
  std::vector<Text> expected;
  for (const Case& c : cases) expected.push_back(c.file);
  std::sort(expected.begin(), expected.end());
  // The expected list is sorted before comparing, so ListFiles must return sorted names. It must
  // return the same list whether or not the folder path ends in a separator.
  EXPECT_EQ(ListFiles(folder_), expected);
  EXPECT_EQ(ListFiles(folder_ + PathSeparator()), expected);
}

// CreateFolder returns true only when it made the folder itself, and it makes one level only. The
// cases run in order: each "exists" case relies on the case before it having created the folder.
TEST_F(FilesTest, CreateFolderMakesOneLevel) {
  const Text sep = PathSeparator();
  struct Case {
    const char* name;
    Text path;
    bool created;
  } cases[] = {
      {"new", In("a"), true},
      {"exists", In("a"), false},
      {"trailing separator", In(kBookName) + sep, true},
      {"exists, trailing separator", In(kBookName) + sep, false},
      {"backslash byte inside a character", In(kBackslashTrail) + sep, true},
      {"parent missing", In("missing") + sep + "child", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CreateFolder(c.path), c.created);
  }
  // The folders made in the loop are checked under their Unicode names. The failed "parent
  // missing" case must not have created the missing parent.
  EXPECT_TRUE(fs::is_directory(Native(u8"图书")));
  EXPECT_TRUE(fs::is_directory(Native(u8"乗")));
  EXPECT_TRUE(FolderExists(In(kBackslashTrail)));
  EXPECT_FALSE(FolderExists(In("missing")));
  EXPECT_FALSE(fs::exists(Native(u8"missing")));
}

// The 100000-byte old.jpg is there so the last case can show that writing no bytes truncates an
// existing file, leaving no old tail behind.
TEST_F(FilesTest, WriteBytesFileCreatesOrEmptiesButNeverCreatesFolders) {
  ASSERT_TRUE(CreateFolder(In("folder")));
  ASSERT_TRUE(WriteBytesFile(In("old.jpg"), Bytes(100000, 7)));
  struct Case {
    const char* name;
    Text path;
    Bytes bytes;
    bool ok;
  } cases[] = {
      {"empty path", "", SmallJpeg(), false},
      {"missing folder", In("nowhere") + PathSeparator() + "1.jpg", SmallJpeg(), false},
      {"path is a folder", In("folder"), SmallJpeg(), false},
      {"new file", In("new.jpg"), SmallJpeg(), true},
      {"empty bytes empty an existing file", In("old.jpg"), {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only successful writes are read back. The failing cases are checked after the loop: nothing
    // was made in their place.
    EXPECT_EQ(WriteBytesFile(c.path, c.bytes), c.ok);
    if (c.ok) {
      EXPECT_EQ(ReadBytesFile(c.path), c.bytes);
    }
  }
  EXPECT_FALSE(FolderExists(In("nowhere")));
  EXPECT_TRUE(FolderExists(In("folder")));
}

TEST_F(FilesTest, WriteBytesFileFailsWhileAnotherWriterHoldsTheFile) {
  const Text path = In(kBookName + ".jpg");
  const Bytes first = TextToBytes("first writer");
  // holder keeps a write stream open on the file. While it does, both WriteBytesFile and a second
  // write StreamFile must fail to open it.
  StreamFile holder(path, StreamFile::Mode::Write);
  ASSERT_TRUE(holder.IsOpen());
  ASSERT_TRUE(holder.Write(first.data(), first.size()));
  // The second writer fails and, above all, does not empty the file.
  EXPECT_FALSE(WriteBytesFile(path, SmallJpeg()));
  StreamFile second(path, StreamFile::Mode::Write);
  EXPECT_FALSE(second.IsOpen());
  // The holder is closed before the read, so the read shows what the first writer put there and
  // that the refused writer did not empty it.
  ASSERT_TRUE(holder.Close());
  EXPECT_EQ(ReadBytesFile(path), first);
  // Once released, the next writer gets it.
  EXPECT_TRUE(WriteBytesFile(path, SmallJpeg()));
  EXPECT_EQ(ReadBytesFile(path), SmallJpeg());
}

TEST_F(FilesTest, WriteFileAtomicallyReplacesTheFileWhole) {
  const Text path = In(kBookName + ".txt");
  ASSERT_TRUE(WriteBytesFile(path, TextToBytes("old")));
  const FileResult result = WriteFileAtomically(path, TextToBytes("new content"));
  EXPECT_TRUE(result.ok()) << result.failure->detail;
  // On success the result carries no failure at all, not merely an empty detail.
  EXPECT_FALSE(result.failure);
  EXPECT_EQ(ReadBytesFile(path), TextToBytes("new content"));
  // No temporary file stays behind.
  EXPECT_EQ(ListFiles(folder_), std::vector<Text>{kBookName + ".txt"});
}

// Every case must fail with a non-empty detail. Afterwards the folder's contents and keep.txt are
// unchanged, and no temporary is left behind.
TEST_F(FilesTest, WriteFileAtomicallyFailsCleanly) {
  ASSERT_TRUE(CreateFolder(In("target")));
  ASSERT_TRUE(WriteBytesFile(In("target") + PathSeparator() + "inside", TextToBytes("kept")));
  ASSERT_TRUE(WriteBytesFile(In("keep.txt"), TextToBytes("keep")));
  struct Case {
    const char* name;
    Text path;
  } cases[] = {
      {"target is a folder", In("target")},
      {"folder missing", In("nowhere") + PathSeparator() + "a.txt"},
      {"empty path", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FileResult result = WriteFileAtomically(c.path, TextToBytes("new"));
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.failure && !result.failure->detail.empty());
  }
  EXPECT_TRUE(FolderExists(In("target")));
  EXPECT_EQ(ReadBytesFile(In("target") + PathSeparator() + "inside"), TextToBytes("kept"));
  // Nothing but the file that was there before: no temporary left over.
  EXPECT_EQ(ListFiles(folder_), std::vector<Text>{"keep.txt"});
}

TEST_F(FilesTest, ListFilesNamesOnlyPlainFiles) {
  ASSERT_TRUE(CreateFolder(In("sub")));
  ASSERT_TRUE(WriteBytesFile(In("sub") + PathSeparator() + "deep.jpg", SmallJpeg()));
  ASSERT_TRUE(WriteBytesFile(In("2.jpg"), {}));
  ASSERT_TRUE(WriteBytesFile(In("1.jpg"), {}));
  // The subfolder and the file inside it are not listed, and the names come back sorted.
  EXPECT_EQ(ListFiles(folder_), (std::vector<Text>{"1.jpg", "2.jpg"}));
  // A missing folder gives an empty list rather than an error.
  EXPECT_TRUE(ListFiles(In("nowhere")).empty());
  EXPECT_FALSE(FileExists(In("sub")));
  EXPECT_TRUE(RemoveFile(In("1.jpg")));
  // Removing the same file a second time returns false.
  EXPECT_FALSE(RemoveFile(In("1.jpg")));
  EXPECT_EQ(ListFiles(folder_), std::vector<Text>{"2.jpg"});
  EXPECT_FALSE(ReadBytesFile(In("1.jpg")).has_value());
  // ReadBytesFile gives no value both for a missing file and for a folder.
  EXPECT_FALSE(ReadBytesFile(In("sub")).has_value());
}

TEST_F(FilesTest, StreamFileWritesAndReadsBack) {
  const Text path = In(kBookName + ".bin");
  // The bytes follow i*31 modulo 256, so a misplaced or repeated chunk changes the content. The
  // content is written in two 150000-byte halves.
  Bytes content(300000);
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 31);
  {
    StreamFile writer(path, StreamFile::Mode::Write);
    ASSERT_TRUE(writer.IsOpen());
    // Moving the stream leaves the moved-from object closed. The moved-to object then owns the
    // open file.
    StreamFile moved = std::move(writer);
    EXPECT_FALSE(writer.IsOpen());
    ASSERT_TRUE(moved.Write(content.data(), content.size() / 2));
    ASSERT_TRUE(moved.Write(content.data() + content.size() / 2, content.size() - content.size() / 2));
    EXPECT_TRUE(moved.Close());
    EXPECT_FALSE(moved.IsOpen());
  }
  StreamFile reader(path, StreamFile::Mode::Read);
  ASSERT_TRUE(reader.IsOpen());
  Bytes read;
  std::uint8_t buffer[4096];
  while (const std::size_t got = reader.Read(buffer, sizeof buffer)) read.insert(read.end(), buffer, buffer + got);
  EXPECT_EQ(read, content);
  EXPECT_TRUE(reader.Close());
  // Reading a missing file and writing into a missing folder both give a stream that is not open.
  EXPECT_FALSE(StreamFile(In("missing"), StreamFile::Mode::Read).IsOpen());
  EXPECT_FALSE(StreamFile(In("nowhere") + PathSeparator() + "x", StreamFile::Mode::Write).IsOpen());
}

// --- Temporary files ----------------------------------------------------------

// How names are read and cut is in tests/net/temporary_names_test.cpp;
// here, that this run's own are told from every other run's.
TEST(TemporaryNames, AreReadBackAsThisRunsAndNoOtherRunsAre) {
  const Text made = TemporaryFileName("12.jpg", 7);
  // A name made for 12.jpg starts with a dot, the target name, ".part-", and this process's id. It
  // parses back into that pid, an 8-character run string and the counter 7.
  ASSERT_EQ(made.rfind(".12.jpg.part-" + std::to_string(ProcessId()) + "-", 0), 0u) << made;
  const std::optional<TemporaryName> parts = ParseTemporaryFileName(made);
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ(parts->pid, ProcessId());
  EXPECT_EQ(parts->run.size(), 8u);
  EXPECT_EQ(parts->counter, 7u);
  EXPECT_TRUE(IsThisRunsTemporary(*parts));

  // The same pid with another run's digits: a container's earlier run.
  const Text earlier =
      ".12.jpg.part-" + std::to_string(ProcessId()) + "-" + (parts->run == "0badbeef" ? "feedbead" : "0badbeef") + "-7";
  // TemporaryName is built as {pid, run, counter}. Names with a foreign pid, an empty run or
  // another run's string are all not this run's.
  for (const TemporaryName& other :
       {TemporaryName{41, "0123abcd", 5}, TemporaryName{999999, "", 0}, TemporaryName{2, "00000000", 3}}) {
    EXPECT_FALSE(IsThisRunsTemporary(other));
  }
  ASSERT_TRUE(ParseTemporaryFileName(earlier).has_value());
  EXPECT_FALSE(IsThisRunsTemporary(*ParseTemporaryFileName(earlier)));
}

// FolderOfPath keeps everything up to and including the last separator, reading by character. A
// separator byte inside a two-byte character does not count. A bare name gives an empty folder.
TEST(FolderOfPath, EndsAtTheLastSeparatorThatIsACharacter) {
  const Text sep = PathSeparator();
  struct Case {
    const char* name;
    Text path, folder;
  } cases[] = {
      {"bare name", "book.pdf", ""},
      {"one folder", "out" + sep + "book.pdf", "out" + sep},
      {"two folders", "a" + sep + "b" + sep + "1.jpg", "a" + sep + "b" + sep},
      {"name ending in a backslash byte", "out" + sep + kBackslashTrail, "out" + sep},
      {"folder ending in a backslash byte", kBackslashTrail + sep + "1.jpg", kBackslashTrail + sep},
      // 0x80 stands alone: the separator after it is one.
      {"euro sign before the separator", "\x80" + sep + "1.jpg", "\x80" + sep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FolderOfPath(c.path), c.folder);
  }
}

TEST_F(FilesTest, TemporariesAreNewFilesUnderNamesNobodyTook) {
  const Text target = In(kBookName + ".pdf");
  TemporaryFile first = CreateTemporaryBeside(target);
  ASSERT_TRUE(first.file.IsOpen()) << first.failure->detail;
  EXPECT_EQ(FolderOfPath(first.path), folder_ + PathSeparator());
  // The folder prefix is cut off so ParseTemporaryFileName sees only the bare name.
  const std::optional<TemporaryName> parts = ParseTemporaryFileName(first.path.substr(folder_.size() + 1));
  ASSERT_TRUE(parts.has_value()) << first.path;
  EXPECT_TRUE(IsThisRunsTemporary(*parts));
  ASSERT_TRUE(first.file.Close());
  ASSERT_TRUE(RemoveFile(first.path));

  // The next names are taken by files of someone else: they are passed
  // over and left as they are.
  std::vector<Text> taken;
  // If the first temporary used counter n, files named for counters n+1 to n+5 are made here. The
  // second temporary must skip all of them rather than open one that already exists.
  for (std::uint32_t n = parts->counter + 1; n <= parts->counter + 5; ++n) {
    taken.push_back(In(TemporaryFileName(kBookName + ".pdf", n)));
    ASSERT_TRUE(WriteBytesFile(taken.back(), TextToBytes("someone else's")));
  }
  TemporaryFile second = CreateTemporaryBeside(target);
  ASSERT_TRUE(second.file.IsOpen()) << second.failure->detail;
  EXPECT_EQ(std::count(taken.begin(), taken.end(), second.path), 0);
  ASSERT_TRUE(second.file.Write("mine", 4));
  ASSERT_TRUE(second.file.Close());
  for (const Text& path : taken) EXPECT_EQ(ReadBytesFile(path), TextToBytes("someone else's"));
  EXPECT_EQ(ReadBytesFile(second.path), TextToBytes("mine"));

  // A target in a missing folder gives a closed file and a failure with a non-empty detail.
  TemporaryFile nowhere = CreateTemporaryBeside(In("missing") + PathSeparator() + "1.jpg");
  EXPECT_FALSE(nowhere.file.IsOpen());
  EXPECT_TRUE(nowhere.failure && !nowhere.failure->detail.empty());
}

// What another run's cleaning does: remove a temporary unless its writer
// still holds it.
TEST_F(FilesTest, ATemporaryIsRemovedOnlyOnceItsWriterLetsGo) {
  TemporaryFile temporary = CreateTemporaryBeside(In("1.jpg"));
  ASSERT_TRUE(temporary.file.IsOpen()) << temporary.failure->detail;
  ASSERT_TRUE(temporary.file.Write("half", 4));
  // While the writer's file is open, the removal is refused and the half-written temporary stays.
  EXPECT_FALSE(RemoveFileNobodyWrites(temporary.path));
  EXPECT_TRUE(FileExists(temporary.path));
  ASSERT_TRUE(temporary.file.Close());
  EXPECT_TRUE(RemoveFileNobodyWrites(temporary.path));
  EXPECT_FALSE(FileExists(temporary.path));
  EXPECT_FALSE(RemoveFileNobodyWrites(In("missing")));
  // A folder under a temporary's name is nobody's temporary.
  ASSERT_TRUE(CreateFolder(In(".2.jpg.part-999999-0")));
  // A folder is never removed, even under a temporary's name.
  EXPECT_FALSE(RemoveFileNobodyWrites(In(".2.jpg.part-999999-0")));
  EXPECT_TRUE(FolderExists(In(".2.jpg.part-999999-0")));
}

TEST_F(FilesTest, LeftoversOfEndedRunsGoAndTheFilesOfLiveRunsStay) {
  const std::string self = std::to_string(ProcessId());
  // Counter 123456 is arbitrary; the run string is read back from this name. other_run is then
  // picked to differ from it.
  const Text mine = TemporaryFileName("4.jpg", 123456);
  const std::string my_run = ParseTemporaryFileName(mine)->run;
  const std::string other_run = my_run == "0badbeef" ? "feedbead" : "0badbeef";
  struct Case {
    const char* name;
    Text file;
    bool removed;
  } cases[] = {
      {"another pid's, nobody writing", ".1.jpg.part-" + std::to_string(ProcessId() + 1) + "-0123abcd-0", true},
      {"an older version's", ".2.jpg.part-999999-0", true},
      {"an earlier run with this pid (a container)", ".3.jpg.part-" + self + "-" + other_run + "-0", true},
      {"a PDF's", ".book.pdf.part-77-0123abcd-9", true},
      {"this run's own", mine, false},
      {"a page", "5.jpg", false},
      {"the user's file", "notes.txt", false},
      {"a hidden file", ".hidden", false},
      {"no leading dot", "6.jpg.part-77-0123abcd-0", false},
  };
  for (const Case& c : cases) ASSERT_TRUE(WriteBytesFile(In(c.file), TextToBytes("x")));
  // Another run, alive, writing page 7.
  const Text live = In(".7.jpg.part-" + std::to_string(ProcessId() + 2) + "-0123abcd-0");
  // This held stream stands for the live run. The first cleaning must leave its file in place.
  StreamFile writer(live, StreamFile::Mode::Write);
  ASSERT_TRUE(writer.IsOpen());

  // One cleaning pass over the folder. In the expected results, only the temporaries of other runs
  // that nobody writes are removed.
  RemoveLeftoverTemporaries(folder_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FileExists(In(c.file)), !c.removed);
  }
  EXPECT_TRUE(FileExists(live));
  ASSERT_TRUE(writer.Close());
  // Once that run is gone its temporary is a leftover too. A trailing
  // separator names the same folder.
  RemoveLeftoverTemporaries(folder_ + PathSeparator());
  EXPECT_FALSE(FileExists(live));
  EXPECT_TRUE(FileExists(In(mine)));
}

// A file streamed into a temporary and renamed over its target, as the PDF
// is written.
FileResult WriteThroughTemporary(const Text& path, const Bytes& bytes) {
  // A failure to create the temporary is passed on unchanged. The temporary is then written and
  // renamed over the target.
  TemporaryFile temporary = CreateTemporaryBeside(path);
  if (!temporary.file.IsOpen()) return FileResult{temporary.failure};
  if (!temporary.file.Write(bytes.data(), bytes.size())) return FileResult::Failed("cannot write the temporary");
  return ReplaceWithTemporary(temporary, path);
}

TEST_F(FilesTest, ATemporaryReplacesItsTargetOrLeavesNoTrace) {
  ASSERT_TRUE(WriteBytesFile(In("book.pdf"), TextToBytes("old")));
  const FileResult replaced = WriteThroughTemporary(In("book.pdf"), TextToBytes("new"));
  EXPECT_TRUE(replaced.ok()) << replaced.failure->detail;
  EXPECT_EQ(ReadBytesFile(In("book.pdf")), TextToBytes("new"));

  // A folder where the file goes: the rename fails and the temporary goes.
  ASSERT_TRUE(CreateFolder(In("folder.pdf")));
  TemporaryFile temporary = CreateTemporaryBeside(In("folder.pdf"));
  ASSERT_TRUE(temporary.file.IsOpen()) << temporary.failure->detail;
  ASSERT_TRUE(temporary.file.Write("new", 3));
  // The rename onto a folder fails. ReplaceWithTemporary must then close the temporary and remove
  // it, which the listing of book.pdf alone confirms.
  const FileResult refused = ReplaceWithTemporary(temporary, In("folder.pdf"));
  EXPECT_FALSE(refused.ok());
  EXPECT_TRUE(refused.failure && !refused.failure->detail.empty());
  EXPECT_FALSE(temporary.file.IsOpen());
  EXPECT_TRUE(FolderExists(In("folder.pdf")));
  EXPECT_EQ(ListFiles(folder_), std::vector<Text>{"book.pdf"});
}

// Another run cleans the folder over and over while this one writes: no
// write may fail or be lost, whichever instant the cleaning hits. Both
// systems hold the temporary (a lock on Linux, a handle shared with nobody
// on Windows) from its creation until it has been renamed over the page.
TEST_F(FilesTest, WritesSucceedWhileAnotherRunCleansTheFolder) {
  struct Writer {
    const char* name;
    // Both writers share WriteFileAtomically's signature, so a plain function pointer lets one
    // loop run each of them.
    FileResult (*write)(const Text& path, const Bytes& bytes);
    int writes;
  } writers[] = {
      {"a page written at once", WriteFileAtomically, 200},
      // Each of these is flushed to the device: fewer of them.
      {"a file streamed into a temporary", WriteThroughTemporary, 50},
  };
  std::atomic<bool> stop{false};
  // The cleaner loops until stop is set, removing every temporary-named file that
  // RemoveFileNobodyWrites allows, so it races every write.
  std::thread cleaner([&] {
    while (!stop) {
      for (const Text& name : ListFiles(folder_)) {
        if (ParseTemporaryFileName(name)) RemoveFileNobodyWrites(In(name));
      }
    }
  });
  int failed = 0;
  for (const Writer& writer : writers) {
    SCOPED_TRACE(writer.name);
    for (int i = 0; i < writer.writes; ++i) {
      // Each write differs from the last one to the same name. For example, i = 8 writes "page 8"
      // followed by 776 x's to 1.jpg, because 8 % 7 = 1.
      const Bytes bytes = TextToBytes("page " + std::to_string(i) + std::string(static_cast<std::size_t>(i) * 97, 'x'));
      // There are only seven page names, 0.jpg to 6.jpg. After every write, exactly seven files
      // and no temporaries must remain.
      const Text path = In(std::to_string(i % 7) + ".jpg");
      const FileResult written = writer.write(path, bytes);
      if (!written.ok()) {
        ++failed;
        ADD_FAILURE() << written.failure->detail;
      } else if (ReadBytesFile(path) != bytes) {
        ++failed;
        ADD_FAILURE() << "write " << i << " was lost";
      }
    }
  }
  // stop must be set before the join, or the cleaner's loop never ends.
  stop = true;
  cleaner.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(ListFiles(folder_).size(), 7u);
}

// --- Program folder ---------------------------------------------------------------

class ProgramFolderTest : public FilesTest {
 protected:
  // The current folder is saved so TearDown can restore it. The restore happens before FilesTest's
  // teardown removes the scratch folder, which a test may have made the current folder.
  void SetUp() override {
    FilesTest::SetUp();
    saved_cwd_ = fs::current_path();
  }
  void TearDown() override {
    fs::current_path(saved_cwd_);
    FilesTest::TearDown();
  }
  fs::path saved_cwd_;
};

TEST_F(ProgramFolderTest, IsTheExecutablesFolderWithoutTrailingSeparator) {
  const Text folder = ProgramFolder();
  ASSERT_FALSE(folder.empty());
  // The folder must not end in a separator, and it must exist.
  EXPECT_NE(folder.back(), PathSeparator().back());
  EXPECT_TRUE(FolderExists(folder));
}

TEST_F(ProgramFolderTest, IsEnteredAndRelativeNamesLandInTheCurrentFolder) {
  const Text executable_folder = ProgramFolder();
  ASSERT_TRUE(EnterProgramFolder());
  // After EnterProgramFolder, "." is the executable's folder. ProgramFolder does not depend on the
  // current folder, as shown again after the change of folder at the end.
  EXPECT_TRUE(SameFile(Text("."), executable_folder));
  EXPECT_EQ(ProgramFolder(), executable_folder);
  // A relative name lands in the current folder, a Chinese-named one here,
  // written in place or through a temporary renamed over it.
  ASSERT_TRUE(CreateFolder(In(kBookName)));
  fs::current_path(Native(u8"图书"));
  ASSERT_TRUE(WriteBytesFile("1.jpg", SmallJpeg()));
  EXPECT_TRUE(fs::exists(Native(u8"图书") / "1.jpg"));
  const FileResult written = WriteFileAtomically("2.jpg", SmallJpeg());
  EXPECT_TRUE(written.ok()) << written.failure->detail;
  EXPECT_EQ(ReadBytesFile(In(kBookName) + PathSeparator() + "2.jpg"), SmallJpeg());
  EXPECT_EQ(ProgramFolder(), executable_folder);
}

// --- Threads ---------------------------------------------------------------------------

std::mutex thread_mutex;
// Shared between the test and the threads it starts; both are read and written only under
// thread_mutex.
std::condition_variable thread_ran;
std::vector<std::int32_t> thread_arguments;

// The argument is recorded and the waiter notified while the lock is held, so the waiter's
// predicate sees the new size.
void RecordArgument(std::int32_t argument) {
  std::lock_guard lock(thread_mutex);
  thread_arguments.push_back(argument);
  thread_ran.notify_all();
}

TEST(StartThread, RunsTheRoutineWithItsArgument) {
  {
    // The list is cleared under the lock, before any thread starts, so entries from an earlier run
    // of this test cannot count.
    std::lock_guard lock(thread_mutex);
    thread_arguments.clear();
  }
  StartThread(RecordArgument, 0);
  StartThread(RecordArgument, 42);
  // Because this call runs nothing, the wait expects exactly two arguments.
  StartThread(nullptr, 1);  // nothing to run: ignored
  std::unique_lock lock(thread_mutex);
  // A generous bound, only so that a broken start cannot hang the run.
  ASSERT_TRUE(thread_ran.wait_for(lock, std::chrono::seconds(30), [] { return thread_arguments.size() == 2; }));
  // The two threads may record in either order, so the arguments are compared as a multiset.
  std::multiset<std::int32_t> got(thread_arguments.begin(), thread_arguments.end());
  EXPECT_EQ(got, (std::multiset<std::int32_t>{0, 42}));
}

}  // namespace
}  // namespace folivex
