// On Windows the record of a book folder is hidden among the pages, and
// stays hidden when a later run writes it again.
#include <windows.h>

#include <gtest/gtest.h>

#include "analysis/book_folder.h"
#include "platform/services.h"
#include "support/scratch_folder.h"

namespace folivex {
namespace {

bool Hidden(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.wstring().c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN);
}

TEST(BookFolderWin32, TheRecordIsHiddenAndStaysHidden) {
  ScratchFolder root;
  const Text image_base = "http://127.0.0.1/b/files/large/";
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const BookFolder folder = PrepareBookFolder(root.text(), "Spring", "http://127.0.0.1/b/", image_base);
    ASSERT_FALSE(folder.failure) << folder.failure->detail;
    EXPECT_EQ(folder.name, "Spring");
    EXPECT_TRUE(Hidden(root.root() / "Spring" / kBookRecordName));
  }
}

}  // namespace
}  // namespace folivex
