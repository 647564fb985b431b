// The names of temporary files, built and read in one place. A file is
// written under a temporary name beside its target and renamed over it
// when whole. The temporary's name is
//     ".<name>.part-<pid>-<run>-<n>"
// <name> the target's name (its first 40 bytes), <pid> the process id,
// <run> 8 hex digits drawn at random when the process starts, <n> a
// counter. The pid alone cannot tell runs apart: containers give every run
// the same one. Which process and run are "this" one is the platform's
// business (services.h); the names are the same on every system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "text/text.h"

namespace folivex {

// The parts of a temporary's name.
struct TemporaryName {
  int pid = 0;
  std::string run;  // empty in the names older versions made
  std::uint32_t counter = 0;
  bool operator==(const TemporaryName&) const = default;
};

// The name (not path) of the temporary `parts` names for a file named
// `name` (cut to whole code page 936 characters within its first 40 bytes).
Text TemporaryFileName(const Text& name, const TemporaryName& parts);
// The parts of `file_name`, or nothing when it is not a temporary's name.
std::optional<TemporaryName> ParseTemporaryFileName(const Text& file_name);

// A run's 8 hex digits: the random device mixed with the clock and `pid`,
// since some C runtimes give the same "random" numbers in every process.
std::string DrawRunToken(int pid);

}  // namespace folivex
