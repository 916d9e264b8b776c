// The file operations of the run on POSIX systems and on Windows.
#include "platform/FileSystem.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#ifdef _WIN32

namespace {

// Paths arrive as UTF-8; the system's wide calls take them whole, whatever the code page.
std::wstring Wide(const std::string& path) {
  // The first call only measures: given the byte count, it returns UTF-16 units without a closing
  // zero, so the string's size is the text's own. "é.txt" comes as 6 bytes and gives 5 units. An
  // empty path measures 0 and stays empty.
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  std::wstring wide(size, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), wide.data(), size);
  return wide;
}

// Owns one system handle, with INVALID_HANDLE_VALUE as its empty state, since that is what
// CreateFileW returns on failure. It cannot be copied, as two owners would close the same handle
// twice.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  // True also when nothing is open, so a second call, or the destructor after an explicit Close,
  // does nothing. The handle is forgotten even where CloseHandle fails.
  bool Close() {
    const bool closed = !IsOpen() || CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

// The caller gets a bare handle and must wrap it in a Handle. Full sharing lets others write,
// rename or delete the file meanwhile. A folder does not open this way, so it gives
// INVALID_HANDLE_VALUE.
HANDLE OpenExisting(const std::string& path) {
  return CreateFileW(Wide(path).c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

class WindowsReadable : public ReadableFile {
 public:
  explicit WindowsReadable(HANDLE handle) : handle_(handle) {}
  long long Size() override {
    LARGE_INTEGER size;
    return GetFileSizeEx(handle_.get(), &size) ? size.QuadPart : -1;
  }
  bool ReadAt(long long offset, char* data, size_t amount) override {
    while (amount > 0) {
      // The offset travels with the call, so a read does not depend on where the last one ended.
      // It is split into halves: 0x100000005 becomes Offset 5 and OffsetHigh 1.
      OVERLAPPED at = {};
      at.Offset = static_cast<DWORD>(offset & 0xffffffff);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      // ReadFile counts in 32 bits, so a larger amount goes in pieces of at most 1 GiB; 2.5 GiB
      // takes at least three rounds.
      const DWORD piece = amount > (1u << 30) ? (1u << 30) : static_cast<DWORD>(amount);
      DWORD read = 0;
      // Zero bytes means the end of the file; without that test the loop would never finish. On
      // false, `data` may already hold the pieces read before.
      if (!ReadFile(handle_.get(), data, piece, &read, &at) || read == 0) return false;
      data += read;
      offset += read;
      amount -= read;
    }
    return true;
  }

 private:
  Handle handle_;
};

class WindowsWritable : public WritableFile {
 public:
  explicit WindowsWritable(HANDLE handle) : handle_(handle) {}
  bool Append(const char* data, size_t amount) override {
    while (amount > 0) {
      const DWORD piece = amount > (1u << 30) ? (1u << 30) : static_cast<DWORD>(amount);
      DWORD written = 0;
      // A failure part way leaves the earlier pieces in the file; nothing is rolled back.
      if (!WriteFile(handle_.get(), data, piece, &written, nullptr) || written == 0) return false;
      data += written;
      amount -= written;
    }
    return true;
  }
  bool Sync() override { return FlushFileBuffers(handle_.get()) != 0; }
  bool Close() override { return handle_.Close(); }

 private:
  Handle handle_;
};

class WindowsLock : public FileLock {
 public:
  explicit WindowsLock(HANDLE handle) : handle_(handle) {}

 private:
  Handle handle_;  // opened to be deleted on close, and shared with nobody meanwhile
};

}  // namespace

std::unique_ptr<ReadableFile> FileSystem::OpenToRead(const std::string& path) {
  const HANDLE handle = OpenExisting(path);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<WindowsReadable>(handle);
}

std::unique_ptr<WritableFile> FileSystem::Create(const std::string& path) {
  // Sharing is 0, so no one else can open the file until this handle closes, and the call fails
  // while another program has it open.
  const HANDLE handle = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<WindowsWritable>(handle);
}

std::unique_ptr<WritableFile> FileSystem::OpenToAppend(const std::string& path) {
  // Append access without general write access is what makes the system put each write at the
  // current end, even when another writer has made the file longer.
  const HANDLE handle =
      CreateFileW(Wide(path).c_str(), FILE_APPEND_DATA,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<WindowsWritable>(handle);
}

bool FileSystem::Rename(const std::string& from, const std::string& to) {
  // Write-through makes the call return only once the move has reached the disk, which is why
  // SyncFolder below has nothing left to do. A move to another volume fails, as copying is not
  // allowed here.
  return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool FileSystem::Remove(const std::string& path) {
  return DeleteFileW(Wide(path).c_str()) != 0 || GetLastError() == ERROR_FILE_NOT_FOUND ||
         GetLastError() == ERROR_PATH_NOT_FOUND;
}

bool FileSystem::SyncFolder(const std::string&) { return true; }

bool FileSystem::Exists(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool FileSystem::SameFile(const std::string& first, const std::string& second) {
  Handle one(OpenExisting(first));
  Handle other(OpenExisting(second));
  BY_HANDLE_FILE_INFORMATION a, b;
  // Both handles stay open until the comparison is done, because a file's index is sure to
  // identify it only while the file is open.
  if (!one.IsOpen() || !other.IsOpen() || !GetFileInformationByHandle(one.get(), &a) ||
      !GetFileInformationByHandle(other.get(), &b)) {
    return false;
  }
  // An index is unique only within its volume, so the serial number has to match too.
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

FileSystem::LockResult FileSystem::TryLock(const std::string& path,
                                           std::unique_ptr<FileLock>& lock) {
  // A lock the caller still holds in `lock` goes first; otherwise its own open handle would make
  // the call below fail as held elsewhere.
  lock.reset();
  // Shared with nobody: a second open fails with a sharing violation while this one lasts.
  const HANDLE handle =
      CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return GetLastError() == ERROR_SHARING_VIOLATION ? LockResult::kHeldElsewhere
                                                     : LockResult::kUnavailable;
  }
  lock = std::make_unique<WindowsLock>(handle);
  return LockResult::kLocked;
}

#else  // POSIX

namespace {

// Owns one descriptor; any negative number means empty, so the -1 of a failed open can be stored
// as it is.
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
    // Emptied even when close fails: the number may already be free and given to another file,
    // which a second close would hit.
    fd_ = -1;
    return closed;
  }

 private:
  int fd_;
};

// Retries an open that a signal broke off. O_CLOEXEC keeps the descriptor out of programs started
// later; one that inherited a lock's descriptor would keep the flock alive after this process let
// go.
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
      // pread leaves the descriptor's own position alone. Asked for 100 bytes at offset 950 of a
      // 1000-byte file, the first round gives 50, the next gives 0, and the answer is false with
      // 50 bytes already in `data`.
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
      // write may take only part, as on a nearly full disk; the loop offers the rest, and the next
      // call then reports the failure.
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
  // Members are destroyed after the destructor's body, so closing this descriptor, which releases
  // the flock, comes after the unlink.
  Descriptor fd_;
};

// Inode numbers repeat across devices, so both must match.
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
  const int fd = OpenNoInterrupt(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
  if (fd < 0) return nullptr;
  return std::make_unique<PosixWritable>(fd);
}

bool FileSystem::Rename(const std::string& from, const std::string& to) {
  // Fails across file systems. The new name is sure to last only after SyncFolder on its folder.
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
  // stat follows links, so a link whose target is gone counts as missing.
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool FileSystem::SameFile(const std::string& first, const std::string& second) {
  struct stat a, b;
  return stat(first.c_str(), &a) == 0 && stat(second.c_str(), &b) == 0 && SameInode(a, b);
}

FileSystem::LockResult FileSystem::TryLock(const std::string& path,
                                           std::unique_ptr<FileLock>& lock) {
  // flock also conflicts between two separate opens within one process, so a lock still held
  // through `lock` would block this very call.
  lock.reset();
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Opened anew in each round, since the name may lead to another file by then; the descriptor
    // of a failed round closes here and drops its lock.
    Descriptor fd(OpenNoInterrupt(path.c_str(), O_RDWR | O_CREAT, 0644));
    if (fd.get() < 0) return LockResult::kUnavailable;
    // flock, not fcntl: closing any other descriptor of a file drops the process's fcntl locks
    // on it, and the engine's own locks are fcntl locks.
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      return errno == EWOULDBLOCK ? LockResult::kHeldElsewhere : LockResult::kUnavailable;
    }
    struct stat held, named;
    // Say the holder has inode 10 and this process opens it too. The holder unlinks the name and
    // lets go, so flock succeeds on 10, while the name is gone or leads to a new inode 11 that
    // another process can lock. Only a match proves that both would contend for the same file.
    if (fstat(fd.get(), &held) == 0 && stat(path.c_str(), &named) == 0 && SameInode(held, named)) {
      lock = std::make_unique<PosixLock>(path, fd.Release());
      return LockResult::kLocked;
    }
    // The holder before removed the name as it let go: the lock now lives under a new file.
  }
  // The name changed in all three rounds; the caller gets no lock rather than an endless wait.
  return LockResult::kUnavailable;
}

#endif
