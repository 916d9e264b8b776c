// A file-system layer for SQLite that fails writes the way a full or failing disk does.
#include "tests/reliability/FaultyVfs.h"

#include <utility>

FaultyVfs::FaultyVfs(DiskFault fault)
    : FileLayer("zendrik-faulty-disk"), fault_(std::move(fault)) {}

// A journal shares its database's name as a prefix.
bool FaultyVfs::Watches(const char* path) {
  if (path == nullptr) return false;
  for (const std::string& prefix : fault_.path_prefixes) {
    if (std::string(path).compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

int FaultyVfs::Write(sqlite3_file* file, const void* data, int amount, long long offset) {
  if (fault_.kind == DiskFault::kWrite && written_ + amount > fault_.budget_bytes) {
    ++failures_;
    return fault_.error;
  }
  written_ += amount;
  return FileLayer::Write(file, data, amount, offset);
}

int FaultyVfs::Sync(sqlite3_file* file, int flags) {
  if (fault_.kind == DiskFault::kSync && written_ > fault_.budget_bytes) {
    ++failures_;
    return fault_.error;
  }
  return FileLayer::Sync(file, flags);
}
