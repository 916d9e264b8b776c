// Records every call of a run that changes or flushes a file, through both ways to the disk.
#include "tests/reliability/DiskRecorder.h"

#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

namespace fs = std::filesystem;

// Two recorders, one beneath the SQL engine and one over the FileSystem seam, forward calls to
// their base class and append events to one shared DiskEventLog. An open takes a number from
// NewFile, and the writes, cuts and flushes that follow carry it, so an open's event stands in the
// log before those that refer to it. Paths go through one way of resolving, so both sides name a
// file alike. The engine layer releases its own mutex before the log takes its own, so the two
// locks are never nested.
void DiskEventLog::Add(DiskEvent event) {
  std::lock_guard<std::mutex> hold(mutex_);
  events_.push_back(std::move(event));
}

int DiskEventLog::NewFile() {
  std::lock_guard<std::mutex> hold(mutex_);
  return files_++;
}

std::vector<DiskEvent> DiskEventLog::Take() {
  std::lock_guard<std::mutex> hold(mutex_);
  // Empties the list but leaves files_ as it is, so a file still open across a Take keeps a number
  // that no later open gets.
  return std::exchange(events_, {});
}

// Only the folder is resolved and the last name stays as given, so this works for a file that does
// not exist yet or is already gone. With /tmp as the working folder, "out/../out/a.sqb" becomes
// "/tmp/out/a.sqb". If resolving fails, the folder is used as it was passed.
std::string ResolvedPath(const std::string& path) {
  const fs::path given(path);
  std::error_code error;
  const fs::path folder = fs::weakly_canonical(fs::absolute(given.parent_path()), error);
  return (error ? given.parent_path() : folder) / given.filename();
}

namespace {

bool IsThere(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string FolderOf(const std::string& path) { return fs::path(path).parent_path().string(); }

}  // namespace

RecordingEngineLayer::RecordingEngineLayer(DiskEventLog& log)
    : FileLayer("zendrik-recording-disk"), log_(log) {}

// Callers take -1 to mean that the call is forwarded without an event.
int RecordingEngineLayer::NumberOf(sqlite3_file* file) {
  std::lock_guard<std::mutex> hold(mutex_);
  const auto found = open_.find(file);
  return found == open_.end() ? -1 : found->second.number;
}

std::optional<std::string> RecordingEngineLayer::FolderFlushDue(sqlite3_file* file) {
  std::lock_guard<std::mutex> hold(mutex_);
  const auto found = open_.find(file);
  if (found == open_.end() || !found->second.folder_flush_due) return std::nullopt;
  // Cleared as it is read, so a second flush of the same journal gives no folder.
  found->second.folder_flush_due = false;
  return FolderOf(found->second.path);
}

int RecordingEngineLayer::Open(const char* path, sqlite3_file* file, int flags, int* out_flags) {
  const std::string resolved = ResolvedPath(path);
  // Asked before the base layer opens the file, since that may create it and every open would then
  // look like one of an old file.
  const bool was_there = IsThere(resolved);
  const int result = FileLayer::Open(path, file, flags, out_flags);
  if (result != SQLITE_OK) return result;
  // As the default layer decides it: a journal or write-ahead log opened to be created has its
  // folder flushed at its first flush.
  const bool journal =
      (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL | SQLITE_OPEN_WAL)) != 0;
  // Both conditions count: a write-ahead log opened with the create flag is due a folder flush, a
  // main database opened with the same flag is not.
  const bool folder_flush_due = journal && (flags & SQLITE_OPEN_CREATE) != 0;
  DiskEvent event{DiskEvent::kOpen, "engine"};
  event.file = log_.NewFile();
  event.path = resolved;
  event.created = !was_there;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Assigned rather than inserted, because the engine may use the same address for a later open;
    // an insert would keep the earlier file's number and path.
    open_[file] = OpenFile{event.file, resolved, folder_flush_due};
  }
  log_.Add(std::move(event));
  return result;
}

int RecordingEngineLayer::Write(sqlite3_file* file, const void* data, int amount,
                                long long offset) {
  if (const int number = NumberOf(file); number >= 0) {
    DiskEvent event{DiskEvent::kWrite, "engine"};
    event.file = number;
    event.offset = offset;
    // The bytes are copied because the engine's buffer is only good during the call, while the
    // event is replayed much later.
    event.data.assign(static_cast<const char*>(data), static_cast<size_t>(amount));
    log_.Add(std::move(event));
  }
  return FileLayer::Write(file, data, amount, offset);
}

int RecordingEngineLayer::Truncate(sqlite3_file* file, long long size) {
  if (const int number = NumberOf(file); number >= 0) {
    DiskEvent event{DiskEvent::kTruncate, "engine"};
    event.file = number;
    // For a cut, offset holds the new length of the file.
    event.offset = size;
    log_.Add(std::move(event));
  }
  return FileLayer::Truncate(file, size);
}

int RecordingEngineLayer::Sync(sqlite3_file* file, int flags) {
  const int result = FileLayer::Sync(file, flags);
  if (const int number = NumberOf(file); number >= 0) {
    DiskEvent event{DiskEvent::kSync, "engine"};
    event.file = number;
    log_.Add(std::move(event));
    // The folder's flush is recorded after the file's own, so a replay can cut between the two,
    // with the journal's content flushed but its name not yet.
    if (std::optional<std::string> folder = FolderFlushDue(file)) {
      DiskEvent flush{DiskEvent::kFolderSync, "engine"};
      flush.path = std::move(*folder);
      log_.Add(std::move(flush));
    }
  }
  return result;
}

int RecordingEngineLayer::Delete(const char* path, bool sync_folder) {
  const std::string resolved = ResolvedPath(path);
  const bool was_there = IsThere(resolved);
  const int result = FileLayer::Delete(path, sync_folder);
  // Judged by what happened to the name, not by the result code: removing a file that was not
  // there leaves no event.
  if (was_there && !IsThere(resolved)) {
    DiskEvent event{DiskEvent::kDelete, "engine"};
    event.path = resolved;
    log_.Add(std::move(event));
    // The folder's flush follows the removal, since it is what makes the removal last.
    if (sync_folder) {
      DiskEvent flush{DiskEvent::kFolderSync, "engine"};
      flush.path = FolderOf(resolved);
      log_.Add(std::move(flush));
    }
  }
  return result;
}

namespace {

// A file the seam created, recording what goes into it and its flushes.
class RecordingWritableFile : public WritableFile {
 public:
  RecordingWritableFile(std::unique_ptr<WritableFile> file, int number, DiskEventLog& log)
      : file_(std::move(file)), number_(number), log_(log) {}

  bool Append(const char* data, size_t amount) override {
    DiskEvent event{DiskEvent::kWrite, "seam"};
    event.file = number_;
    // Create starts the file empty and it only grows by appending, so the running total is the
    // offset: appends of 100 and then 50 bytes are recorded at 0 and 100.
    event.offset = written_;
    event.data.assign(data, amount);
    log_.Add(std::move(event));
    written_ += static_cast<long long>(amount);
    return file_->Append(data, amount);
  }
  bool Sync() override {
    DiskEvent event{DiskEvent::kSync, "seam"};
    event.file = number_;
    log_.Add(std::move(event));
    return file_->Sync();
  }
  bool Close() override { return file_->Close(); }

 private:
  std::unique_ptr<WritableFile> file_;
  int number_;
  DiskEventLog& log_;
  long long written_ = 0;
};

}  // namespace

std::unique_ptr<WritableFile> RecordingFileSystem::Create(const std::string& path) {
  const std::string resolved = ResolvedPath(path);
  const bool was_there = IsThere(resolved);
  std::unique_ptr<WritableFile> file = FileSystem::Create(path);
  if (!file) return nullptr;
  DiskEvent event{DiskEvent::kOpen, "seam"};
  event.file = log_.NewFile();
  event.path = resolved;
  event.created = !was_there;
  // Create cuts a file that is already there, so exactly one of created and emptied is true.
  event.emptied = was_there;
  // Kept aside because the event is moved into the log before the wrapper needs the number.
  const int number = event.file;
  log_.Add(std::move(event));
  return std::make_unique<RecordingWritableFile>(std::move(file), number, log_);
}

bool RecordingFileSystem::Rename(const std::string& from, const std::string& to) {
  if (!FileSystem::Rename(from, to)) return false;
  DiskEvent event{DiskEvent::kRename, "seam"};
  // Resolving after the rename still works for the old name, as only its folder is looked up.
  event.path = ResolvedPath(from);
  event.to = ResolvedPath(to);
  log_.Add(std::move(event));
  return true;
}

bool RecordingFileSystem::Remove(const std::string& path) {
  const bool was_there = IsThere(path);
  const bool removed = FileSystem::Remove(path);
  if (was_there && removed) {
    DiskEvent event{DiskEvent::kDelete, "seam"};
    event.path = ResolvedPath(path);
    log_.Add(std::move(event));
  }
  return removed;
}

bool RecordingFileSystem::SyncFolder(const std::string& folder) {
  const bool synced = FileSystem::SyncFolder(folder);
  DiskEvent event{DiskEvent::kFolderSync, "seam"};
  // The folder's own last part is resolved too, unlike in ResolvedPath, so that this equals what
  // FolderOf gives for a resolved file inside it.
  event.path = fs::weakly_canonical(fs::absolute(folder)).string();
  log_.Add(std::move(event));
  return synced;
}

FileSystem::LockResult RecordingFileSystem::TryLock(const std::string& path,
                                                    std::unique_ptr<FileLock>& lock) {
  const bool was_there = IsThere(path);
  const LockResult result = FileSystem::TryLock(path, lock);
  // Only a lock that brought a new name into the folder is recorded; locking a file already there
  // changes no name.
  if (result == LockResult::kLocked && !was_there) {
    DiskEvent event{DiskEvent::kOpen, "seam"};
    event.file = log_.NewFile();
    event.path = ResolvedPath(path);
    event.created = true;
    log_.Add(std::move(event));
  }
  return result;
}
