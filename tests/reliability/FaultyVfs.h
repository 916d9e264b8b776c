// A file-system layer for SQLite that fails writes the way a full or failing disk does: it wraps
// the default layer and, for the files it watches, lets a budget of bytes through and then fails.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <string>
#include <vector>

#include "tests/FileLayer.h"

struct DiskFault {
  enum Kind { kWrite, kSync };
  // The files affected: those whose path starts with one of these texts (a journal shares its
  // database's name as a prefix).
  std::vector<std::string> path_prefixes;
  // Bytes written to the affected files before the fault starts; from then on every write (or,
  // for kSync, every sync) of an affected file fails, as on a disk that stays full.
  long long budget_bytes;
  Kind kind;
  int error;  // e.g. SQLITE_FULL, SQLITE_IOERR_WRITE, SQLITE_IOERR_FSYNC
};

// Registered as the default layer while the object lives, so every connection opened meanwhile
// goes through it. One at a time.
class FaultyVfs : public FileLayer {
 public:
  explicit FaultyVfs(DiskFault fault);

  // Adds the files whose path starts with `path_prefix` to those affected.
  void Watch(const std::string& path_prefix) { fault_.path_prefixes.push_back(path_prefix); }
  // How many calls were failed so far.
  int failures() const { return failures_; }
  // How many bytes were written to the affected files so far (their journals included).
  long long bytes_written() const { return written_; }
  // Counts the bytes read from the file at `path` (a flight log, say) once the fault has struck.
  void CountReadsAfterTheFault(const std::string& path) { counted_path_ = path; }
  long long bytes_read_after_the_fault() const { return read_after_fault_; }

 protected:
  bool Watches(const char* path) override;
  int Read(sqlite3_file* file, void* data, int amount, long long offset) override;
  int Write(sqlite3_file* file, const void* data, int amount, long long offset) override;
  int Sync(sqlite3_file* file, int flags) override;

 private:
  bool Affected(const char* path) const;

  DiskFault fault_;
  std::string counted_path_;
  long long written_ = 0;
  // Read and written from the thread that reads the flight log ahead, too.
  std::atomic<long long> read_after_fault_{0};
  std::atomic<int> failures_{0};
};
