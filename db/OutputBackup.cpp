// The backup of an output file, whole and on the disk before the output changes.
#include "db/OutputBackup.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "db/Connection.h"
#include "db/OutputMark.h"
#include "db/ReadTransaction.h"
#include "db/SideFiles.h"
#include "platform/FileSystem.h"

namespace {

// Pages copied by one step of the engine's backup: a few milliseconds of work.
constexpr int kPagesPerStep = 256;
// Bytes copied by one read and one write.
constexpr size_t kBytesPerPiece = 1 << 20;
// The engine's lock bytes: the pending byte at 1 GiB, the reserved byte and the 510 shared
// bytes after it. They lie in a page that never holds data.
constexpr long long kLockBytesStart = 0x40000000;
constexpr long long kLockBytesEnd = kLockBytesStart + 2 + 510;

// Copies the file at `from` into the new file `to` and flushes it to the disk, leaving out the
// lock bytes. False when any read, write or the flush failed.
bool CopyBytes(const std::string& from, const std::string& to, FileSystem& files) {
  std::unique_ptr<ReadableFile> source = files.OpenToRead(from);
  std::unique_ptr<WritableFile> target = files.Create(to);
  const long long size = source ? source->Size() : -1;
  if (!target || size < 0) return false;
  std::vector<char> piece(kBytesPerPiece);
  for (long long at = 0; at < size;) {
    long long end = std::min(size, at + static_cast<long long>(kBytesPerPiece));
    const bool in_lock_bytes = at >= kLockBytesStart && at < kLockBytesEnd;
    if (in_lock_bytes) {
      end = std::min(end, kLockBytesEnd);
    } else if (at < kLockBytesStart && end > kLockBytesStart) {
      end = kLockBytesStart;
    }
    const size_t amount = static_cast<size_t>(end - at);
    if (in_lock_bytes) {
      std::fill(piece.begin(), piece.begin() + amount, '\0');
    } else if (!source->ReadAt(at, piece.data(), amount)) {
      return false;
    }
    if (!target->Append(piece.data(), amount)) return false;
    at = end;
  }
  return target->Sync() && target->Close();
}

// Copies every page of `source` (in its open read transaction) into the new database `to`,
// which the engine flushes to the disk as it commits the last page. The outcome.
BackupOutcome CopyPages(Connection& source, const std::string& to, int busy_wait_ms) {
  Connection target;
  if (!target.Open(to).Done()) return BackupOutcome::kNotCopied;
  target.WaitWhenBusy(busy_wait_ms);
  sqlite3_backup* backup = sqlite3_backup_init(target.Handle(), "main", source.Handle(), "main");
  if (backup == nullptr) return BackupOutcome::kNotCopied;
  int result = SQLITE_OK;
  while ((result = sqlite3_backup_step(backup, kPagesPerStep)) == SQLITE_OK) {
  }
  sqlite3_backup_finish(backup);
  if (result == SQLITE_DONE) return BackupOutcome::kCopied;
  return Outcome::Of(result, nullptr).kind == Outcome::Kind::kHeldElsewhere
             ? BackupOutcome::kHeldElsewhere
             : BackupOutcome::kNotCopied;
}

// Whether the output at `path` carries the unfinished mark, once the engine has rolled back what
// a killed run left in it. False when it is not there or cannot be read.
bool LeftUnfinished(const std::string& path, FileSystem& files, int busy_wait_ms) {
  if (path.empty() || !files.Exists(path)) return false;
  Connection output;
  if (!output.Open(path, Connection::Access::kReadWrite).Done()) return false;
  output.LeaveWriteAheadLogOnClose();
  output.WaitWhenBusy(busy_wait_ms);
  std::string mark;
  return output.Run("PRAGMA user_version;", &mark).Done() &&
         mark == std::to_string(kUnfinishedMark);
}

// Removes the new file and what the engine may have left beside it.
void RemoveNewFile(const std::string& path, FileSystem& files) {
  files.Remove(path);
  for (const char* suffix : kSideFileSuffixes) files.Remove(path + suffix);
}

// Within one read transaction on the output `source` (opened as `opened` says), which keeps
// writers out of the main file (rollback-journal mode) or fixes the snapshot (write-ahead-log
// mode) from the checks until the copy is made: whether the output is copied to `new_file`, and
// how.
BackupOutcome CopyWhatItHolds(Connection& source, Outcome read, const BackupPaths& paths,
                              const std::string& new_file, FileSystem& files, int busy_wait_ms) {
  std::optional<ReadTransaction> reading;
  std::string mark;
  std::string tables;
  if (read.Done()) read = reading.emplace(source).Begun();
  if (read.Done()) read = source.Run("PRAGMA user_version;", &mark);
  if (read.Done()) read = source.Run("SELECT count(*) FROM sqlite_master;", &tables);
  if (read.kind == Outcome::Kind::kHeldElsewhere) return BackupOutcome::kHeldElsewhere;
  if (!read.Done()) {
    // Not a database the engine can read: copied as it is.
    reading.reset();
    source.Close();
    return CopyBytes(paths.output, new_file, files) ? BackupOutcome::kCopied
                                                    : BackupOutcome::kNotCopied;
  }
  // Nothing in it to keep: a file a run created and lost before it could mark it unfinished (a
  // database's first bytes go in with its first change), whose backup would pass for a complete
  // output.
  if (tables == "0") return BackupOutcome::kNothingThere;
  // Half rebuilt: a backup of it would pass for the last complete output, and be put back as
  // one. Where there is a backup, it is that.
  if (mark == std::to_string(kUnfinishedMark)) {
    return files.Exists(paths.backup) ? BackupOutcome::kKeptEarlier : BackupOutcome::kNothingThere;
  }
  if (files.Exists(paths.backup) && LeftUnfinished(paths.partner, files, busy_wait_ms)) {
    return BackupOutcome::kKeptForPair;
  }
  // A mode that cannot be read is no write-ahead log: the file is copied as it is.
  std::string mode;
  if (source.Run("PRAGMA journal_mode;", &mode).Done() && mode == "wal") {
    return CopyPages(source, new_file, busy_wait_ms);
  }
  return CopyBytes(paths.output, new_file, files) ? BackupOutcome::kCopied
                                                  : BackupOutcome::kNotCopied;
}

}  // namespace

BackupOutcome BackUpOutput(const BackupPaths& paths, FileSystem& files, int busy_wait_ms) {
  if (!files.Exists(paths.output)) return BackupOutcome::kNothingThere;
  const std::string new_file = paths.backup + ".partial";
  // Whatever an earlier run left under the new file's name (a journal above all) must not be
  // taken for part of this copy.
  RemoveNewFile(new_file, files);
  BackupOutcome outcome = BackupOutcome::kNotCopied;
  {
    // Read-write, so that the engine can roll back what a killed run left in the file before
    // anything reads it; never creating the file, and leaving a -wal file as it is on close.
    Connection source;
    const Outcome opened = source.Open(paths.output, Connection::Access::kReadWrite);
    source.LeaveWriteAheadLogOnClose();
    source.WaitWhenBusy(busy_wait_ms);
    outcome = CopyWhatItHolds(source, opened, paths, new_file, files, busy_wait_ms);
  }
  if (outcome == BackupOutcome::kCopied &&
      !(files.Rename(new_file, paths.backup) && files.SyncFolder(paths.folder))) {
    outcome = BackupOutcome::kNotCopied;
  }
  if (outcome != BackupOutcome::kCopied) RemoveNewFile(new_file, files);
  return outcome;
}
