// The file operations of the run on POSIX systems.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/FileSystem.h"

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Close(); }
  int get() const { return fd_; }
  // Hands the descriptor over to the caller.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  bool Close() {
    const bool closed = fd_ < 0 || close(fd_) == 0;
    fd_ = -1;
    return closed;
  }

 private:
  int fd_;
};

int OpenNoInterrupt(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do fd = open(path, flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

class PosixReadable : public ReadableFile {
 public:
  explicit PosixReadable(int fd) : fd_(fd) {}
  long long Size() override {
    struct stat info;
    return fstat(fd_.get(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
  }
  bool ReadAt(long long offset, char* data, size_t amount) override {
    while (amount > 0) {
      const ssize_t read = pread(fd_.get(), data, amount, static_cast<off_t>(offset));
      if (read < 0 && errno == EINTR) continue;
      if (read <= 0) return false;
      data += read;
      offset += read;
      amount -= static_cast<size_t>(read);
    }
    return true;
  }

 private:
  Descriptor fd_;
};

class PosixWritable : public WritableFile {
 public:
  explicit PosixWritable(int fd) : fd_(fd) {}
  bool Append(const char* data, size_t amount) override {
    while (amount > 0) {
      const ssize_t written = write(fd_.get(), data, amount);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      data += written;
      amount -= static_cast<size_t>(written);
    }
    return true;
  }
  bool Sync() override { return fsync(fd_.get()) == 0; }
  bool Close() override { return fd_.Close(); }

 private:
  Descriptor fd_;
};

class PosixLock : public FileLock {
 public:
  PosixLock(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  // The name goes while the lock is still held, so that a process that opens the file after
  // this cannot take a lock on a file about to vanish; one that opened it before finds, once it
  // has the lock, that the name no longer leads to its file, and starts again.
  ~PosixLock() override { unlink(path_.c_str()); }

 private:
  std::string path_;
  Descriptor fd_;
};

bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::unique_ptr<ReadableFile> FileSystem::OpenToRead(const std::string& path) {
  const int fd = OpenNoInterrupt(path.c_str(), O_RDONLY);
  if (fd < 0) return nullptr;
  return std::make_unique<PosixReadable>(fd);
}

std::unique_ptr<WritableFile> FileSystem::Create(const std::string& path) {
  const int fd = OpenNoInterrupt(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return nullptr;
  return std::make_unique<PosixWritable>(fd);
}

std::unique_ptr<WritableFile> FileSystem::OpenToAppend(const std::string& path) {
  // Every write goes to the file's end, wherever another writer left it.
  const int fd = OpenNoInterrupt(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
  if (fd < 0) return nullptr;
  return std::make_unique<PosixWritable>(fd);
}

bool FileSystem::Rename(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0;
}

bool FileSystem::Remove(const std::string& path) {
  return unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool FileSystem::SyncFolder(const std::string& folder) {
  Descriptor fd(OpenNoInterrupt(folder.c_str(), O_RDONLY | O_DIRECTORY));
  if (fd.get() < 0) return false;
  // Some file systems cannot flush a folder and say so: they keep its names some other way.
  return fsync(fd.get()) == 0 || errno == EINVAL || errno == ENOTSUP;
}

bool FileSystem::Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool FileSystem::SameFile(const std::string& first, const std::string& second) {
  struct stat a, b;
  return stat(first.c_str(), &a) == 0 && stat(second.c_str(), &b) == 0 && SameInode(a, b);
}

FileSystem::LockResult FileSystem::TryLock(const std::string& path,
                                           std::unique_ptr<FileLock>& lock) {
  lock.reset();
  for (int attempt = 0; attempt < 3; ++attempt) {
    Descriptor fd(OpenNoInterrupt(path.c_str(), O_RDWR | O_CREAT, 0644));
    if (fd.get() < 0) return LockResult::kUnavailable;
    // flock, not fcntl: closing any other descriptor of a file drops the process's fcntl locks
    // on it, and the engine's own locks are fcntl locks.
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      return errno == EWOULDBLOCK ? LockResult::kHeldElsewhere : LockResult::kUnavailable;
    }
    struct stat held, named;
    if (fstat(fd.get(), &held) == 0 && stat(path.c_str(), &named) == 0 && SameInode(held, named)) {
      lock = std::make_unique<PosixLock>(path, fd.Release());
      return LockResult::kLocked;
    }
    // The holder before removed the name as it let go: the lock now lives under a new file.
  }
  return LockResult::kUnavailable;
}
