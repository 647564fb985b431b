// Windows sides of the services: a rename that the system refuses leaves
// the old file whole, and the program folder is entered as named.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/services.h"
#include "support/scratch_folder.h"

namespace folivex {
namespace {

namespace fs = std::filesystem;

const Text kBookName = "\xCD\xBC\xCA\xE9";  // 图书

class Win32FilesTest : public ::testing::Test {
 protected:
  Text In(const Text& name) const { return folder_ + "\\" + name; }
  ScratchFolder scratch_;
  const fs::path& root_ = scratch_.root();
  Text folder_ = scratch_.text();
};

// A reader that shares the file with no deleter keeps it from being
// replaced: the new bytes must not land and no temporary may stay.
TEST_F(Win32FilesTest, WriteFileAtomicallyKeepsTheOldFileWhenTheRenameIsRefused) {
  const Text path = In(kBookName + ".txt");
  ASSERT_TRUE(WriteBytesFile(path, TextToBytes("old")));
  {
    StreamFile reader(path, StreamFile::Mode::Read);
    ASSERT_TRUE(reader.IsOpen());
    const FileResult result = WriteFileAtomically(path, TextToBytes("new"));
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.failure && !result.failure->detail.empty());
  }
  EXPECT_EQ(ReadBytesFile(path), TextToBytes("old"));
  EXPECT_EQ(ListFiles(folder_), std::vector<Text>{kBookName + ".txt"});
}

TEST(Win32ProgramFolder, ADriveIsEnteredAtItsRoot) {
  const fs::path saved = fs::current_path();
  for (const char* drive : {"C:\\", "C:"}) {
    SCOPED_TRACE(drive);
    ASSERT_TRUE(EnterFolder("C:\\windows"));
    EXPECT_TRUE(EnterFolder(drive));
    EXPECT_EQ(fs::current_path(), fs::path("C:\\"));
  }
  fs::current_path(saved);
}

// The executable's folder, written with the system's separator and none at
// its end, is entered as it is named.
TEST(Win32ProgramFolder, IsTheExecutablesFolderAndIsEntered) {
  const fs::path saved = fs::current_path();
  const Text folder = ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.back(), '\\');
  EXPECT_TRUE(EnterProgramFolder());
  EXPECT_TRUE(SameFile(Text("."), folder));
  fs::current_path(saved);
  EXPECT_EQ(PathSeparator(), "\\");
}

}  // namespace
}  // namespace folivex
