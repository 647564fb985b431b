// folivex-dl as a program under the conditions a hostile user or a hostile
// machine makes: endless and oversized inputs under an address-space limit,
// a disk that takes no more bytes, an output pipe whose reader goes away,
// and two runs that save books of one title into one folder at once.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/json_reader.h"
#include "support/sample_site.h"
#include "support/scratch_folder.h"

namespace folivex {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer reserves terabytes of address space for its shadow.
constexpr bool kAddressSpaceCanBeLimited = false;
#else
constexpr bool kAddressSpaceCanBeLimited = true;
#endif

struct ChildSetup {
  std::vector<std::string> args;    // after the program name
  std::string input = "/dev/null";  // standard input
  std::optional<rlim_t> address_space;
  std::optional<rlim_t> file_size;  // 0: every write fails as on a full disk
  // Standard output and error go into one pipe; after this many bytes of
  // it the reading end is closed, as `| head -c N` does.
  std::optional<std::size_t> read_then_close;
  bool separate_error = false;  // standard error into its own pipe
};

struct Child {
  int exit_status = -1;  // -1 when it did not exit
  int signal = 0;        // the signal that ended it
  std::string output;    // what was read of standard output (and error)
  std::string error;     // standard error when read on its own
};

void ReadAll(int fd, std::string& into) {
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) into.append(buffer, static_cast<std::size_t>(n));
}

// Runs `program` (folivex-dl unless the first argument says another) with
// the setup's limits, input and output.
Child RunChild(const std::string& program, const ChildSetup& setup) {
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), setup.args.begin(), setup.args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only calls that are safe after fork in a threaded process.
    const int in = ::open(setup.input.c_str(), O_RDONLY);
    if (in >= 0) ::dup2(in, 0);
    ::dup2(out[1], 1);
    ::dup2(setup.separate_error ? err[1] : out[1], 2);
    ::close(out[0]);
    ::close(err[0]);
    if (setup.address_space) {
      const rlimit limit{*setup.address_space, *setup.address_space};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    // A shell starts a program with SIGPIPE at its default, whatever this
    // test program does with it.
    ::signal(SIGPIPE, SIG_DFL);
    if (setup.file_size) {
      const rlimit limit{*setup.file_size, *setup.file_size};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      // A write past the limit then fails with EFBIG instead of killing.
      ::signal(SIGXFSZ, SIG_IGN);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  Child child;
  if (setup.read_then_close) {
    char byte;
    while (child.output.size() < *setup.read_then_close && ::read(out[0], &byte, 1) == 1) child.output += byte;
    ::close(out[0]);
  } else {
    ReadAll(out[0], child.output);
    ::close(out[0]);
  }
  ReadAll(err[0], child.error);
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) child.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) child.signal = WTERMSIG(status);
  return child;
}

Child RunDl(const ChildSetup& setup) { return RunChild(FOLIVEX_DL_PATH, setup); }

// A file of `size` bytes that holds no data (a hole), made in an instant.
void MakeHollowFile(const fs::path& path, std::uintmax_t size) {
  ScratchFolder::WriteFile(path, "");
  fs::resize_file(path, size);
}

constexpr rlim_t kAddressSpace = 1ULL << 30;  // far below the inputs

// Endless or oversized inputs end the run with a clear error, or are passed
// over, long before they could fill the memory of a limited address space.
TEST(FolivexDlBounds, EndlessAndOversizedInputsEndWithAClearError) {
  SampleSite site;
  site.AddBook({.id = "p", .title = "Planted", .pages = 3});
  ASSERT_TRUE(site.Start()) << site.error();
  ScratchFolder out;
  const fs::path cookies = out.root() / "cookies.txt";
  MakeHollowFile(cookies, 3ULL << 30);
  fs::create_directories(out.root() / "books" / "Planted");
  const fs::path planted = out.root() / "books" / "Planted" / kBookRecordFileName;
  MakeHollowFile(planted, 3ULL << 30);
  const std::string books = (out.root() / "books").string();
  // `yes` writes one short address line after another for ever.
  const std::string yes = "exec yes http://127.0.0.1:1/book | exec " + std::string(FOLIVEX_DL_PATH) + " -i -";

  struct Case {
    const char* name;
    std::string program;
    ChildSetup setup;
    int status;
    const char* said;
  } cases[] = {
      {"a 3 GiB cookie file",
       FOLIVEX_DL_PATH,
       {.args = {"--cookies", cookies.string(), site.BookUrl("p")}},
       2,
       "line 1 is longer than 64 KiB"},
      {"an address list from /dev/zero",
       FOLIVEX_DL_PATH,
       {.args = {"-i", "-"}, .input = "/dev/zero"},
       2,
       "line 1 is longer than 64 KiB"},
      {"an address list from yes", "/bin/sh", {.args = {"-c", yes}}, 2, "more than 100000 books"},
      {"a 3 GiB record planted in the book's folder",
       FOLIVEX_DL_PATH,
       {.args = {"-o", books, site.BookUrl("p")}},
       0,
       "Planted: 3 saved, 0 kept, 0 failed"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (kAddressSpaceCanBeLimited) c.setup.address_space = kAddressSpace;
    const Child run = RunChild(c.program, c.setup);
    EXPECT_EQ(run.signal, 0) << run.output;
    EXPECT_EQ(run.exit_status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
  }
  // The planted file is left as it was; the book went into a folder of its own.
  EXPECT_EQ(fs::file_size(planted), 3ULL << 30);
  int folders = 0;
  for (const auto& entry : fs::directory_iterator(books)) {
    if (entry.path().filename() == "Planted") continue;
    ++folders;
    EXPECT_TRUE(entry.path().filename().string().starts_with("Planted (")) << entry.path();
    for (int n = 1; n <= 3; ++n) {
      EXPECT_EQ(ScratchFolder::ReadFile(entry.path() / (std::to_string(n) + ".jpg")), site.PageBytes("p", n));
    }
  }
  EXPECT_EQ(folders, 1);
}

// A rerun of a complete book on a disk that takes no more bytes keeps every
// page and succeeds: nothing of the book needs writing. (Every write of the
// rerun fails, as the book that is new there shows.)
TEST(FolivexDlBounds, AFullDiskFailsNoBookThatNeedsNoWrite) {
  SampleSite site;
  site.AddBook({.id = "done", .title = "Done", .pages = 3});
  site.AddBook({.id = "new", .title = "New", .pages = 2});
  ASSERT_TRUE(site.Start()) << site.error();
  ScratchFolder out;
  const Child first = RunDl({.args = {"-o", out.text(), site.BookUrl("done")}});
  ASSERT_EQ(first.exit_status, 0) << first.output;

  const Child full = RunDl({.args = {"-o", out.text(), site.BookUrl("done")}, .file_size = 0});
  EXPECT_EQ(full.exit_status, 0) << full.output;
  EXPECT_NE(full.output.find("Done: 0 saved, 3 kept, 0 failed"), std::string::npos) << full.output;

  const Child fresh = RunDl({.args = {"-o", out.text(), site.BookUrl("new")}, .file_size = 0});
  EXPECT_EQ(fresh.exit_status, 1) << fresh.output;
  EXPECT_FALSE(fs::exists(out.root() / "New" / "1.jpg"));
}

// The reader of the output goes away after one byte (`2>&1 | head -c1`):
// the run goes on to its end, with every page, its report and its status.
TEST(FolivexDlBounds, AClosedOutputStopsThePrintingNotTheRun) {
  SampleSite site(SiteOptions{.latency = std::chrono::milliseconds(20)});
  site.AddBook({.id = "b", .title = "Forty", .pages = 40});
  ASSERT_TRUE(site.Start()) << site.error();
  ScratchFolder out;
  const fs::path report = out.root() / "run.json";
  const Child run = RunDl(
      {.args = {"-o", out.text(), "-j", "2", "--report", report.string(), site.BookUrl("b")}, .read_then_close = 1});
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exit_status, 0);
  for (int n = 1; n <= 40; ++n) EXPECT_TRUE(fs::exists(out.root() / "Forty" / (std::to_string(n) + ".jpg"))) << n;
  std::string error;
  const std::optional<JsonValue> json = ParseJson(ScratchFolder::ReadFile(report), &error);
  ASSERT_TRUE(json) << error;
  EXPECT_TRUE((*json)["books"][0]["complete"].Bool());
}

// "--report -" puts the report, and only the report, on standard output;
// a FIFO is no place for it.
TEST(FolivexDlBounds, TheReportOnStandardOutputIsTheOutputAlone) {
  SampleSite site;
  site.AddBook({.id = "b", .title = "Two", .pages = 2});
  ASSERT_TRUE(site.Start()) << site.error();
  ScratchFolder out;
  const Child run = RunDl({.args = {"-o", out.text(), "--report", "-", site.BookUrl("b")}, .separate_error = true});
  EXPECT_EQ(run.exit_status, 0) << run.error;
  std::string error;
  const std::optional<JsonValue> json = ParseJson(run.output, &error);
  ASSERT_TRUE(json) << error << "\n" << run.output;
  EXPECT_TRUE((*json)["books"][0]["complete"].Bool());
  EXPECT_NE(run.error.find("Two: 2 saved"), std::string::npos) << run.error;

  const fs::path fifo = out.root() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const Child refused = RunDl({.args = {"-o", out.text(), "--report", fifo.string(), site.BookUrl("b")}});
  EXPECT_EQ(refused.exit_status, 2) << refused.output;
  EXPECT_NE(refused.output.find("it is not a regular file"), std::string::npos) << refused.output;
  struct stat info {};
  ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// Books of one title saved into one output folder at once, by one run of
// many books and by two runs side by side, over and over: every folder
// holds the pages of the book its record names, and of no other.
TEST(FolivexDlBounds, BooksOfOneTitleNeverMixInAFolder) {
  constexpr int kBooks = 16;
  SampleSite site;
  std::map<std::string, std::string> book_of_base;  // image base -> book id
  for (int b = 0; b < kBooks; ++b) {
    const std::string id = "m" + std::to_string(b);
    site.AddBook({.id = id, .title = "Monthly", .pages = 3});
  }
  ASSERT_TRUE(site.Start()) << site.error();
  for (int b = 0; b < kBooks; ++b) {
    const std::string id = "m" + std::to_string(b);
    book_of_base[site.ImageBase(id)] = id;
  }
  const auto check = [&](const fs::path& root, int books) {
    int folders = 0;
    for (const auto& entry : fs::directory_iterator(root)) {
      if (!entry.is_directory()) continue;
      ++folders;
      const std::string record = ScratchFolder::ReadFile(entry.path() / kBookRecordFileName);
      const std::size_t key = record.find("image-base: ");
      ASSERT_NE(key, std::string::npos) << entry.path();
      const std::string base = record.substr(key + 12, record.find('\n', key) - key - 12);
      ASSERT_TRUE(book_of_base.count(base)) << base;
      const std::string& id = book_of_base[base];
      for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(ScratchFolder::ReadFile(entry.path() / (std::to_string(n) + ".jpg")), site.PageBytes(id, n))
            << entry.path() << " holds a page of another book than " << id;
      }
    }
    EXPECT_EQ(folders, books);
  };

  const auto books = [&](int first, int last) {
    std::string urls;
    for (int b = first; b < last; ++b) urls += " " + site.BookUrl("m" + std::to_string(b));
    return urls;
  };
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ScratchFolder one_run;
    std::vector<std::string> args = {"-q", "-j", "16", "-o", one_run.text()};
    for (int b = 0; b < kBooks; ++b) args.push_back(site.BookUrl("m" + std::to_string(b)));
    const Child run = RunDl({.args = args});
    EXPECT_EQ(run.exit_status, 0) << run.output;
    check(one_run.root(), kBooks);

    ScratchFolder two_runs;
    const std::string dl = "'" + std::string(FOLIVEX_DL_PATH) + "' -q -j 16 -o '" + two_runs.text() + "'";
    const Child both =
        RunChild("/bin/sh", {.args = {"-c", dl + books(0, kBooks / 2) + " & " + dl + books(kBooks / 2, kBooks) +
                                                "; a=$?; wait $!; b=$?; exit $((a + b))"}});
    EXPECT_EQ(both.exit_status, 0) << both.output;
    check(two_runs.root(), kBooks);
  }
}

}  // namespace
}  // namespace folivex
