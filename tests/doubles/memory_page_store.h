// Pages kept in memory instead of on disk, with a switch that makes every
// write fail, so the download's keep, replace and resume rules are tested
// without files.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "download/page_download.h"

namespace folivex {

class MemoryPageStore final : public PageStore {
 public:
  // Puts a file in place as an earlier run would have left it.
  void Put(const Text& path, const std::string& bytes);
  // What is stored under `path`, or nothing.
  std::optional<std::string> Get(const Text& path) const;
  // Every stored path.
  std::set<Text> Paths() const;
  // From now on, writes fail as a full disk's would.
  void FailWrites() { fail_writes_ = true; }
  int Writes() const { return writes_; }
  // How often each folder was readied.
  std::map<Text, int> Prepared() const;

  void PrepareFolder(const Text& folder) override;
  bool HoldsCompletePicture(const Text& path) override;
  std::optional<Failure> Write(const Text& path, const Bytes& bytes) override;
  void Remove(const Text& path) override;

 private:
  mutable std::mutex lock_;
  std::map<Text, std::string> files_;
  std::map<Text, int> prepared_;
  std::atomic<bool> fail_writes_{false};
  std::atomic<int> writes_{0};
};

}  // namespace folivex
