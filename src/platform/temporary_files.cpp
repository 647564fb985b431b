// This run's temporary files: their names (net/temporary_names.h, with
// this process's id and run), and the removal of those that ended runs
// left behind.
#include <cstdint>
#include <string>

#include "platform/services.h"

namespace folivex {
namespace {

// The run's digits, drawn once per process.
const std::string& RunToken() {
  static const std::string token = DrawRunToken(ProcessId());
  return token;
}

// Where the name part of `path` starts: after the last separator that is a
// character of its own. On Windows both slashes separate, and 0x5C may be
// the second byte of a character.
std::size_t NameStart(const Text& path) {
  const bool backslash = PathSeparator() == "\\";
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (StartsGbkPair(path, i)) {
      ++i;
    } else if (path[i] == '/' || (backslash && path[i] == '\\')) {
      start = i + 1;
    }
  }
  return start;
}

}  // namespace

Text TemporaryFileName(const Text& name, std::uint32_t counter) {
  return TemporaryFileName(name, TemporaryName{ProcessId(), RunToken(), counter});
}

bool IsThisRunsTemporary(const TemporaryName& name) { return name.pid == ProcessId() && name.run == RunToken(); }

Text FolderOfPath(const Text& path) { return path.substr(0, NameStart(path)); }

std::vector<Text> RemoveLeftoverTemporaries(const Text& folder) {
  std::vector<Text> left;
  const bool separated = NameStart(folder) == folder.size();
  for (Text& name : ListFiles(folder.empty() ? Text(".") : folder)) {
    const std::optional<TemporaryName> parts = ParseTemporaryFileName(name);
    if (parts && !IsThisRunsTemporary(*parts) &&
        RemoveFileNobodyWrites(ConcatText(folder, separated ? "" : PathSeparator(), name))) {
      continue;
    }
    left.push_back(std::move(name));
  }
  return left;
}

}  // namespace folivex
