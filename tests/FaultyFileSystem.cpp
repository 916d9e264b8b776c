// The operating system's files with faults put in on purpose, and a record of the calls.
#include "tests/FaultyFileSystem.h"

#include <algorithm>
#include <utility>

namespace {

// Passes file calls on to the real file system, fails those a test has listed, and records the
// outcomes in order. Create wraps the new file in a FaultyWritableFile, which looks its faults up
// in the FaultyFileSystem at each call. A fault set after the file was created therefore still
// works, and the FaultyFileSystem must outlive the file. Paths are matched as exact text.
bool Listed(const std::vector<std::string>& paths, const std::string& path) {
  return std::find(paths.begin(), paths.end(), path) != paths.end();
}

std::string Outcome(bool succeeded) { return succeeded ? "" : " failed"; }

}  // namespace

class FaultyWritableFile : public WritableFile {
 public:
  FaultyWritableFile(std::unique_ptr<WritableFile> file, std::string path, FaultyFileSystem& files)
      : file_(std::move(file)), path_(std::move(path)), files_(files) {}

  bool Append(const char* data, size_t amount) override {
    const auto budget = files_.write_budgets_.find(path_);
    // An append that would pass the budget is refused whole and not counted: with a budget of 10,
    // 6 bytes go in, 5 more fail, and 4 would still fit.
    if (budget != files_.write_budgets_.end() &&
        written_ + static_cast<long long>(amount) > budget->second) {
      return false;
    }
    written_ += static_cast<long long>(amount);
    return file_->Append(data, amount);
  }
  bool Sync() override {
    // A listed path fails without reaching the real flush.
    const bool synced = !Listed(files_.failing_syncs_, path_) && file_->Sync();
    files_.calls_->push_back("Sync " + path_ + Outcome(synced));
    return synced;
  }
  bool Close() override {
    const bool closed = file_->Close();
    files_.calls_->push_back("Close " + path_ + Outcome(closed));
    return closed;
  }

 private:
  std::unique_ptr<WritableFile> file_;
  std::string path_;
  FaultyFileSystem& files_;
  long long written_ = 0;
};

std::unique_ptr<WritableFile> FaultyFileSystem::Create(const std::string& path) {
  std::unique_ptr<WritableFile> file = FileSystem::Create(path);
  calls_->push_back("Create " + path + Outcome(file != nullptr));
  if (!file) return nullptr;
  // The action is taken out before it runs, so a file it creates itself does not start it again. A
  // failed create leaves it waiting.
  if (on_next_create_) std::exchange(on_next_create_, nullptr)();
  return std::make_unique<FaultyWritableFile>(std::move(file), path, *this);
}

bool FaultyFileSystem::Rename(const std::string& from, const std::string& to) {
  const bool renamed = !Listed(failing_renames_, to) && FileSystem::Rename(from, to);
  calls_->push_back("Rename " + from + " " + to + Outcome(renamed));
  return renamed;
}

bool FaultyFileSystem::Remove(const std::string& path) {
  // Asked before the removal, which also succeeds for a missing file.
  const bool was_there = Exists(path);
  const bool removed = FileSystem::Remove(path);
  if (was_there) calls_->push_back("Remove " + path + Outcome(removed));
  return removed;
}

bool FaultyFileSystem::SyncFolder(const std::string& folder) {
  const bool synced = FileSystem::SyncFolder(folder);
  calls_->push_back("SyncFolder " + folder + Outcome(synced));
  return synced;
}
