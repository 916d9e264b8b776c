// The file operations of the run outside the engine: reading and writing whole files, renaming,
// flushing, telling two names of one file apart, and a lock that one run at a time may hold.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

// A file open for reading at any offset. Closed when the object goes.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // The file's size in bytes; -1 when it cannot be told.
  virtual long long Size() = 0;
  // Reads exactly `amount` bytes at `offset` into `data`; false when fewer could be read.
  virtual bool ReadAt(long long offset, char* data, size_t amount) = 0;
};

// A file open for writing, from its start or after what it holds. Closed when the object goes, if
// Close was not called.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // Writes all of `data` after what was written before; false when it could not.
  virtual bool Append(const char* data, size_t amount) = 0;
  // Returns once what was written is on the disk; false when the disk said it is not.
  virtual bool Sync() = 0;
  virtual bool Close() = 0;
};

// A lock held for as long as the object lives; see FileSystem::TryLock.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

// The operating system's files. Each call reports failure as false or null and nothing else;
// paths are spelled as the file system spells them (UTF-8 on Windows). Tests derive from it to
// watch or fail single calls.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Null when the file cannot be opened.
  virtual std::unique_ptr<ReadableFile> OpenToRead(const std::string& path);
  // Creates the file, or empties the one there; null when it cannot.
  virtual std::unique_ptr<WritableFile> Create(const std::string& path);
  // Opens the file to write after what it holds, creating it where it is missing (readable and
  // writable by all, as the user's umask allows); every write goes to its end, byte for byte. On
  // Windows other programs may read, copy or delete it meanwhile. Null when it cannot be opened,
  // as where `path` is a folder.
  virtual std::unique_ptr<WritableFile> OpenToAppend(const std::string& path);
  // Puts `from` in the place of `to`, replacing a file there in one step.
  virtual bool Rename(const std::string& from, const std::string& to);
  // True also when there was nothing to remove.
  virtual bool Remove(const std::string& path);
  // Makes the folder's list of names (after a rename, say) last through a power cut. Windows,
  // and file systems that cannot flush a folder, keep its names on disk their own way: there
  // this answers true.
  virtual bool SyncFolder(const std::string& folder);
  // A regular file (or a link to one) is there.
  virtual bool Exists(const std::string& path);
  // Both names lead to the same file, through links, other spellings of a path or, on Windows,
  // another letter case; false when either file is not there.
  virtual bool SameFile(const std::string& first, const std::string& second);

  enum class LockResult { kLocked, kHeldElsewhere, kUnavailable };
  // Takes the lock that the file at `path` stands for, for as long as `lock` lives: while one
  // process holds it, others get kHeldElsewhere. kUnavailable (no lock) when the file cannot be
  // made, as in a folder that cannot be written to. The lock goes with the process that held
  // it, also when it is killed; the file goes with the lock where no other process waits for it.
  virtual LockResult TryLock(const std::string& path, std::unique_ptr<FileLock>& lock);
};
