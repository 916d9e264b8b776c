// The file operations of the run on Windows, through the system's wide-character calls.
#include <windows.h>

#include "platform/FileSystem.h"

namespace {

// Paths arrive as UTF-8; the system's wide calls take them whole, whatever the code page.
std::wstring Wide(const std::string& path) {
  // With no output buffer this call only measures. The lengths are explicit, so no terminator is
  // counted: "é.txt" is 6 bytes and gives 5 wide characters. An empty path gives 0 and an empty
  // result.
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  std::wstring wide(size, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), wide.data(), size);
  return wide;
}

// Sole owner of one system handle, with INVALID_HANDLE_VALUE standing for none. Copying is off
// because two owners would close the same handle twice.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  bool Close() {
    // Nothing open counts as closed. The handle is forgotten even when CloseHandle fails, so the
    // destructor does not try the same value again.
    const bool closed = !IsOpen() || CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

// Shares reading, writing and deleting, so a file open here can still be used by others. A failure
// comes back as INVALID_HANDLE_VALUE, which callers must test for.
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
  // Fills all of `amount` or returns false, when part of `data` may already be overwritten. A
  // short read goes on from where it stopped; reading nothing means the file ended too early.
  bool ReadAt(long long offset, char* data, size_t amount) override {
    while (amount > 0) {
      // The position goes with each call, split into 32-bit halves: offset 5368709120 (5 GiB)
      // gives OffsetHigh 1 and Offset 1073741824.
      OVERLAPPED at = {};
      at.Offset = static_cast<DWORD>(offset & 0xffffffff);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      // One call takes a 32-bit count, so 2.5 GiB is read as 1, 1 and 0.5 GiB.
      const DWORD piece = amount > (1u << 30) ? (1u << 30) : static_cast<DWORD>(amount);
      DWORD read = 0;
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
      // Success with nothing written would repeat forever, so it counts as a failure.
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
  // An existing file is emptied, and share mode 0 keeps others from opening it until this handle
  // is closed.
  const HANDLE handle = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<WindowsWritable>(handle);
}

std::unique_ptr<WritableFile> FileSystem::OpenToAppend(const std::string& path) {
  // Append access alone: the system puts every write at the file's end. Shared with everyone,
  // so that the file can be read, copied or deleted while it is open.
  const HANDLE handle = CreateFileW(Wide(path).c_str(), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<WindowsWritable>(handle);
}

bool FileSystem::Rename(const std::string& from, const std::string& to) {
  // Replaces an existing target; write-through holds the return until the move is done on the
  // disk.
  return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool FileSystem::Remove(const std::string& path) {
  // A file that was already missing counts as removed.
  return DeleteFileW(Wide(path).c_str()) != 0 || GetLastError() == ERROR_FILE_NOT_FOUND ||
         GetLastError() == ERROR_PATH_NOT_FOUND;
}

bool FileSystem::SyncFolder(const std::string&) { return true; }

bool FileSystem::Exists(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  // A folder does not count, nor does a path whose attributes cannot be read.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Compares volume and file index instead of the paths, so two spellings or two hard links of one
// file match. Both files stay open until the comparison is done, which keeps their indexes valid.
bool FileSystem::SameFile(const std::string& first, const std::string& second) {
  Handle one(OpenExisting(first));
  Handle other(OpenExisting(second));
  BY_HANDLE_FILE_INFORMATION a, b;
  if (!one.IsOpen() || !other.IsOpen() || !GetFileInformationByHandle(one.get(), &a) ||
      !GetFileInformationByHandle(other.get(), &b)) {
    return false;
  }
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

FileSystem::LockResult FileSystem::TryLock(const std::string& path,
                                           std::unique_ptr<FileLock>& lock) {
  // A lock still held in `lock` must go first: its unshared handle would make the open below fail.
  lock.reset();
  // Shared with nobody: a second open fails with a sharing violation while this one lasts.
  const HANDLE handle =
      CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  // OPEN_ALWAYS also takes a file left behind, so the open handle marks the lock as held, not the
  // file's existence. `lock` stays empty on either failure.
  if (handle == INVALID_HANDLE_VALUE) {
    return GetLastError() == ERROR_SHARING_VIOLATION ? LockResult::kHeldElsewhere
                                                     : LockResult::kUnavailable;
  }
  lock = std::make_unique<WindowsLock>(handle);
  return LockResult::kLocked;
}
