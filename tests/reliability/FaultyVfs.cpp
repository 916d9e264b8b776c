// A file-system layer for SQLite that fails writes the way a full or failing disk does.
#include "tests/reliability/FaultyVfs.h"

#include <utility>

// Adds up the bytes written to files whose path starts with a watched prefix, and past the budget
// answers their writes or flushes with the chosen error instead of forwarding them. The counts of
// failures and of later reads let a test see what followed.
FaultyVfs::FaultyVfs(DiskFault fault)
    : FileLayer("zendrik-faulty-disk"), fault_(std::move(fault)) {}

// A journal shares its database's name as a prefix.
bool FaultyVfs::Affected(const char* path) const {
  if (path == nullptr) return false;
  for (const std::string& prefix : fault_.path_prefixes) {
    if (std::string(path).compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

bool FaultyVfs::Watches(const char* path) {
  return Affected(path) || (path != nullptr && !counted_path_.empty() && path == counted_path_);
}

int FaultyVfs::Read(sqlite3_file* file, void* data, int amount, long long offset) {
  const char* path = PathOf(file);
  if (failures_ > 0 && path != nullptr && path == counted_path_) read_after_fault_ += amount;
  return FileLayer::Read(file, data, amount, offset);
}

int FaultyVfs::Write(sqlite3_file* file, const void* data, int amount, long long offset) {
  if (!Affected(PathOf(file))) return FileLayer::Write(file, data, amount, offset);
  // A write that would pass the budget fails whole and is not counted: with a budget of 100 and 96
  // written, 8 more bytes fail and written_ stays 96.
  if (fault_.kind == DiskFault::kWrite && written_ + amount > fault_.budget_bytes) {
    ++failures_;
    return fault_.error;
  }
  written_ += amount;
  return FileLayer::Write(file, data, amount, offset);
}

int FaultyVfs::Sync(sqlite3_file* file, int flags) {
  if (!Affected(PathOf(file))) return FileLayer::Sync(file, flags);
  // Here writes go on and are counted; with a budget of 0, flushes succeed until the first byte is
  // written.
  if (fault_.kind == DiskFault::kSync && written_ > fault_.budget_bytes) {
    ++failures_;
    return fault_.error;
  }
  return FileLayer::Sync(file, flags);
}
