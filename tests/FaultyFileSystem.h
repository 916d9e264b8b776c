// The operating system's files with faults put in on purpose, and a record of every call that
// writes, flushes, renames or removes a file.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

class FaultyFileSystem : public FileSystem {
 public:
  // Writes to the file `path` fail once `budget_bytes` have gone into it, as on a disk that
  // has filled up.
  void FailWritesTo(const std::string& path, long long budget_bytes) {
    write_budgets_[path] = budget_bytes;
  }
  // Every flush of the file `path` fails.
  void FailSyncsOf(const std::string& path) { failing_syncs_.push_back(path); }
  // Renaming any file to `path` fails.
  void FailRenamesTo(const std::string& path) { failing_renames_.push_back(path); }
  // `action` runs once, right after the next file is created, before anything is written to it.
  void OnNextCreate(std::function<void()> action) { on_next_create_ = std::move(action); }

  // The calls in order, each as "Create <path>", "Sync <path>", "Close <path>",
  // "Rename <from> <to>", "Remove <path>", "SyncFolder <path>", with " failed" added where the
  // call failed. Removals of files that were not there are left out.
  const std::vector<std::string>& calls() const { return *calls_; }
  // Where the calls are recorded: tests may put the engine's own writes into the same record.
  std::shared_ptr<std::vector<std::string>> shared_calls() { return calls_; }

  std::unique_ptr<WritableFile> Create(const std::string& path) override;
  bool Rename(const std::string& from, const std::string& to) override;
  bool Remove(const std::string& path) override;
  bool SyncFolder(const std::string& folder) override;

 private:
  friend class FaultyWritableFile;

  std::map<std::string, long long> write_budgets_;
  std::vector<std::string> failing_syncs_;
  std::vector<std::string> failing_renames_;
  std::function<void()> on_next_create_;
  std::shared_ptr<std::vector<std::string>> calls_ = std::make_shared<std::vector<std::string>>();
};
