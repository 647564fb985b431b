// One book per folder: a folder keeps a record of the book whose pages it
// holds, and another book of the same title gets a folder of its own.
#include "analysis/book_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <thread>
#include <vector>

#include "platform/services.h"
#include "support/scratch_folder.h"

namespace folivex {
namespace {

TEST(BookFolder, EachBookItsOwnFolderStableAcrossRuns) {
  ScratchFolder root;
  const Text a = "http://h/books/a/files/mobile/";
  const Text b = "http://h/books/b/files/mobile/";
  const Text c = "http://h/books/c/files/mobile/";
  // A folder from before records: used as it is, and claimed.
  std::filesystem::create_directories(root.root() / "Old");
  ScratchFolder::WriteFile(root.root() / "Old" / "1.jpg", "old page");

  struct Case {
    const char* name;
    const char* title;
    Text image_base;
    bool plain_name;  // the title alone names the folder
  } cases[] = {
      {.name = "first book of a title", .title = "Monthly", .image_base = a, .plain_name = true},
      {.name = "the same book again", .title = "Monthly", .image_base = a, .plain_name = true},
      {.name = "another book, same title", .title = "Monthly", .image_base = b, .plain_name = false},
      {.name = "a third", .title = "Monthly", .image_base = c, .plain_name = false},
      {.name = "the second again", .title = "Monthly", .image_base = b, .plain_name = false},
      {.name = "a folder without a record", .title = "Old", .image_base = c, .plain_name = true},
  };
  std::map<Text, Text> folder_of;  // image base -> folder name
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BookFolder folder = PrepareBookFolder(root.text(), c.title, "http://h/x.html", c.image_base);
    ASSERT_FALSE(folder.failure) << folder.failure->detail;
    EXPECT_EQ(folder.name == c.title, c.plain_name) << folder.name;
    EXPECT_EQ(folder.path, ConcatText(root.text(), PathSeparator(), folder.name, PathSeparator()));
    EXPECT_TRUE(FolderExists(folder.path));
    const std::optional<Bytes> record = ReadBytesFile(ConcatText(folder.path, kBookRecordName));
    ASSERT_TRUE(record);
    EXPECT_EQ(ImageBaseOfRecord(Text(record->begin(), record->end())), c.image_base);
    if (c.title == std::string("Monthly")) {
      auto [known, fresh] = folder_of.emplace(c.image_base, folder.name);
      EXPECT_EQ(known->second, folder.name) << "a book changed folders between runs";
    }
  }
  EXPECT_EQ(folder_of.size(), 3u);
  EXPECT_EQ(ScratchFolder::ReadFile(root.root() / "Old" / "1.jpg"), "old page");
}

Text ImageBase(int book) { return "http://h/books/" + std::to_string(book) + "/files/mobile/"; }

Text RecordIn(const BookFolder& folder) {
  const std::optional<Bytes> record = ReadBytesFile(ConcatText(folder.path, kBookRecordName));
  return record ? Text(record->begin(), record->end()) : Text();
}

// Books of one title that claim their folders at the same moment, as the
// books of one run do side by side: each gets a folder of its own, whose
// record names it. Every other round starts from a folder of the title
// made before records, which only one of them may take.
TEST(BookFolder, BooksOfOneTitleClaimingAtOnceNeverShareAFolder) {
  constexpr int kBooks = 12;
  constexpr int kRounds = 50;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ScratchFolder root;
    if (round % 2 == 1) std::filesystem::create_directories(root.root() / "Monthly");
    std::vector<BookFolder> folders(kBooks);
    std::atomic<int> ready{0};
    std::vector<std::thread> books;
    for (int b = 0; b < kBooks; ++b) {
      books.emplace_back([&, b] {
        ++ready;
        while (ready < kBooks) std::this_thread::yield();
        folders[static_cast<std::size_t>(b)] =
            PrepareBookFolder(root.text(), "Monthly", "http://h/x.html", ImageBase(b));
      });
    }
    for (std::thread& book : books) book.join();
    std::set<Text> names;
    for (int b = 0; b < kBooks; ++b) {
      const BookFolder& folder = folders[static_cast<std::size_t>(b)];
      ASSERT_FALSE(folder.failure) << folder.failure->detail;
      EXPECT_TRUE(names.insert(folder.name).second) << "two books in " << folder.name;
      EXPECT_EQ(ImageBaseOfRecord(RecordIn(folder)), ImageBase(b)) << folder.name;
    }
  }
}

// A rerun of a book writes nothing into its folder (a full disk does not
// stop a book that is complete); the same book reached through another
// address updates the address its record names.
TEST(BookFolder, ARecordIsWrittenOnlyWhenItChanges) {
  ScratchFolder root;
  const BookFolder first = PrepareBookFolder(root.text(), "Monthly", "http://h/x.html", ImageBase(1));
  ASSERT_FALSE(first.failure) << first.failure->detail;
  const std::filesystem::path record = root.root() / "Monthly" / kBookRecordName;
  const auto long_ago = std::filesystem::last_write_time(record) - std::chrono::hours(24 * 365);
  std::filesystem::last_write_time(record, long_ago);

  const BookFolder again = PrepareBookFolder(root.text(), "Monthly", "http://h/x.html", ImageBase(1));
  ASSERT_FALSE(again.failure) << again.failure->detail;
  EXPECT_EQ(again.name, first.name);
  EXPECT_EQ(std::filesystem::last_write_time(record), long_ago) << "the record was written again";

  const BookFolder moved = PrepareBookFolder(root.text(), "Monthly", "http://h/y.html", ImageBase(1));
  ASSERT_FALSE(moved.failure) << moved.failure->detail;
  EXPECT_EQ(moved.name, first.name);
  EXPECT_EQ(RecordIn(moved), BookRecordText(ImageBase(1), "http://h/y.html"));
}

// What stands under the record's name and is no record of a few lines
// (planted, or left by something else) is neither read whole nor trusted:
// the book takes another folder and leaves it as it is.
TEST(BookFolder, WhatIsNoSmallRecordGivesTheBookAnotherFolder) {
  const Text own_record = BookRecordText(ImageBase(1), "http://h/x.html");
  struct Case {
    const char* name;
    std::function<bool(const std::filesystem::path& record)> plant;  // false: not on this system
  } cases[] = {
      {"this book's record padded to 2 MiB",
       [&](const std::filesystem::path& record) {
         ScratchFolder::WriteFile(record, own_record + std::string(2 << 20, '\n'));
         return true;
       }},
      {"a 3 GiB file that holds no data",
       [&](const std::filesystem::path& record) {
         ScratchFolder::WriteFile(record, own_record);
         std::error_code error;
         std::filesystem::resize_file(record, 3ULL << 30, error);
         return !error;
       }},
      {"a link to this book's record elsewhere",
       [&](const std::filesystem::path& record) {
         const std::filesystem::path elsewhere = record.parent_path().parent_path() / "elsewhere";
         ScratchFolder::WriteFile(elsewhere, own_record);
         std::error_code error;
         std::filesystem::create_symlink(elsewhere, record, error);
         return !error;
       }},
      {"a folder", [&](const std::filesystem::path& record) { return std::filesystem::create_directory(record); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder root;
    std::filesystem::create_directories(root.root() / "Monthly");
    const std::filesystem::path planted = root.root() / "Monthly" / kBookRecordName;
    if (!c.plant(planted)) {
      std::cout << "not on this system: " << c.name << "\n";
      continue;
    }
    const auto size = std::filesystem::is_regular_file(planted) ? std::filesystem::file_size(planted) : 0;
    const BookFolder folder = PrepareBookFolder(root.text(), "Monthly", "http://h/x.html", ImageBase(1));
    ASSERT_FALSE(folder.failure) << folder.failure->detail;
    EXPECT_NE(folder.name, "Monthly");
    EXPECT_EQ(ImageBaseOfRecord(RecordIn(folder)), ImageBase(1));
    EXPECT_EQ(std::filesystem::is_regular_file(planted) ? std::filesystem::file_size(planted) : 0, size);
  }
}

TEST(BookFolder, ARecordCannotBeForgedByTheAddress) {
  // A line break in an address must not make a second key.
  const Text record = BookRecordText("http://h/a/\nimage-base: http://evil/", "http://h/\nimage-base: x");
  EXPECT_EQ(ImageBaseOfRecord(record), "http://h/a/ image-base: http://evil/");
  EXPECT_EQ(ImageBaseOfRecord("not a record\nimage-base: x\n"), "");
}

}  // namespace
}  // namespace folivex
