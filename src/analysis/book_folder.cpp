#include "analysis/book_folder.h"

#include <cstdint>
#include <cstdio>

#include "analysis/folder_name.h"
#include "platform/services.h"

namespace folivex {
namespace {

constexpr std::string_view kRecordHead = "folivex book\n";
constexpr std::string_view kImageBaseKey = "image-base: ";
constexpr std::string_view kAddressKey = "address: ";

// Eight hex digits of FNV-1a over the image address: the same book gets the
// same mark on every run and on every machine.
std::string Mark(const Text& image_base) {
  std::uint32_t hash = 2166136261u;
  for (const unsigned char c : image_base) {
    hash ^= c;
    hash *= 16777619u;
  }
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(hash));
  return text;
}

// A record is a few lines; anything larger is not one of ours.
constexpr std::size_t kMaxRecordBytes = 1 << 20;

enum class Claim { Ours, Taken, Failed };

// Makes the folder this book's unless another book holds it. The record is
// created exclusively, so of several books (threads of this run or other
// processes) that find a folder without one, exactly one gets it, and the
// others read its record and move on. A record of this book is left as it
// is: a rerun of a finished book writes nothing.
Claim ClaimFolder(const Text& folder, const Text& image_base, const Text& record, std::string& error) {
  const Text record_path = ConcatText(folder, kBookRecordName);
  // A record that vanishes between the look and the claim is looked at again.
  for (int look = 0; look < 3; ++look) {
    const SmallFile found = ReadSmallFile(record_path, kMaxRecordBytes);
    if (found.state == SmallFile::State::Read) {
      const Text text(found.bytes.begin(), found.bytes.end());
      if (ImageBaseOfRecord(text) != image_base) return Claim::Taken;
      // The same book reached through another address: the record names the
      // latest. The folder is this book's whether or not that is written.
      if (text != record && WriteFileAtomically(record_path, TextToBytes(record)).ok()) HideFile(record_path);
      return Claim::Ours;
    }
    // Too large, a link, a FIFO, unreadable: not a record of ours, and
    // nothing to read whole or to replace.
    if (found.state != SmallFile::State::Missing) return Claim::Taken;
    const FileResult created = CreateFileExclusively(record_path, TextToBytes(record));
    if (created.ok()) {
      // The record is the program's, not a page: out of sight where the
      // system shows hidden files apart. A record left visible still works.
      HideFile(record_path);
      return Claim::Ours;
    }
    if (!created.existed) {
      error = created.failure->detail;
      return Claim::Failed;
    }
  }
  return Claim::Taken;
}

}  // namespace

Text BookRecordText(const Text& image_base, const Text& address) {
  // Addresses come from a page; a line break inside one would forge a key.
  auto line = [](const Text& value) {
    Text clean = value;
    for (char& c : clean) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    return clean;
  };
  return ConcatText(kRecordHead, kImageBaseKey, line(image_base), "\n", kAddressKey, line(address), "\n");
}

Text ImageBaseOfRecord(const Text& record) {
  if (record.rfind(kRecordHead, 0) != 0) return Text();
  const std::size_t key = record.find(ConcatText("\n", kImageBaseKey));
  if (key == Text::npos) return Text();
  const std::size_t start = key + 1 + kImageBaseKey.size();
  const std::size_t end = record.find('\n', start);
  return record.substr(start, end == Text::npos ? Text::npos : end - start);
}

BookFolder PrepareBookFolder(const Text& root, const Text& title, const Text& address, const Text& image_base) {
  const Text base_name = SafeFolderName(title, address);
  const std::string mark = Mark(image_base);
  const Text record = BookRecordText(image_base, address);
  BookFolder folder;
  // The plain name, then the marked one; a second book whose mark collides
  // with a third's takes a counted one.
  for (int round = 0; round < 100; ++round) {
    if (round == 0) {
      folder.name = base_name;
    } else {
      const Text suffix = ConcatText(" (", mark, round == 1 ? std::string() : "-" + std::to_string(round), ")");
      folder.name = FolderNameWithSuffix(base_name, suffix);
    }
    folder.path = ConcatText(root, PathSeparator(), folder.name, PathSeparator());
    if (!FolderExists(folder.path) && !CreateFolder(folder.path) && !FolderExists(folder.path)) {
      folder.failure = Failure{FailureKind::WriteFailed, "cannot create the folder"};
      return folder;
    }
    std::string error;
    switch (ClaimFolder(folder.path, image_base, record, error)) {
      case Claim::Ours: return folder;
      case Claim::Taken: continue;
      case Claim::Failed: break;
    }
    folder.failure = Failure{FailureKind::WriteFailed, "cannot write the book's record: " + error};
    return folder;
  }
  folder.failure = Failure{FailureKind::WriteFailed, "no free folder name for the book"};
  return folder;
}

}  // namespace folivex
