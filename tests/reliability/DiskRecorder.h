// Records every call of a run that changes or flushes a file, through both ways a run reaches the
// disk: the engine's own file layer and the run's file-system seam. The power-cut test replays the
// record on a simulated disk.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "tests/FileLayer.h"
#include "tests/reliability/DiskEvent.h"

// The record both ways write into, in the order the calls were made. The engine may be called on
// the thread that reads the flight log ahead as well as on the run's own.
class DiskEventLog {
 public:
  void Add(DiskEvent event);
  // A number for a new open of a file.
  int NewFile();
  std::vector<DiskEvent> Take();

 private:
  std::mutex mutex_;
  std::vector<DiskEvent> events_;
  int files_ = 0;
};

// The path with its folder spelled as the file system resolves it, so that the engine's paths and
// the seam's compare equal.
std::string ResolvedPath(const std::string& path);

// The engine's file layer, recording while it lives. A rollback journal that the engine creates
// has its folder flushed by the engine's first flush of it (the default layer on POSIX does so, so
// that the journal's name lasts), and that flush is recorded as the folder's.
class RecordingEngineLayer : public FileLayer {
 public:
  explicit RecordingEngineLayer(DiskEventLog& log);

 protected:
  bool Watches(const char* path) override { return path != nullptr; }
  int Write(sqlite3_file* file, const void* data, int amount, long long offset) override;
  int Sync(sqlite3_file* file, int flags) override;
  int Truncate(sqlite3_file* file, long long size) override;
  int Open(const char* path, sqlite3_file* file, int flags, int* out_flags) override;
  int Delete(const char* path, bool sync_folder) override;

 private:
  struct OpenFile {
    int number;
    std::string path;
    bool folder_flush_due;  // at the file's first flush
  };
  // The number of the open, or -1 for a file opened before the layer (none).
  int NumberOf(sqlite3_file* file);
  // The folder to flush at this flush of `file`, or nothing.
  std::optional<std::string> FolderFlushDue(sqlite3_file* file);

  DiskEventLog& log_;
  std::mutex mutex_;
  std::map<sqlite3_file*, OpenFile> open_;
};

// The operating system's files, recording every creation, write, flush, rename and removal. The
// run log (opened to append) is not recorded: it is no part of what the folder must hold.
class RecordingFileSystem : public FileSystem {
 public:
  explicit RecordingFileSystem(DiskEventLog& log) : log_(log) {}

  std::unique_ptr<WritableFile> Create(const std::string& path) override;
  bool Rename(const std::string& from, const std::string& to) override;
  bool Remove(const std::string& path) override;
  bool SyncFolder(const std::string& folder) override;
  // The lock's file is a new name in the folder; its removal when the lock goes is not seen.
  LockResult TryLock(const std::string& path, std::unique_ptr<FileLock>& lock) override;

 private:
  DiskEventLog& log_;
};
