// An output file opened for its backup, and the copy that makes the backup whole and on the disk.
#include "db/OutputBackup.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "db/Connection.h"
#include "db/FileFault.h"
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
// which the engine flushes to the disk as it commits the last page.
BackupCopy CopyPages(Connection& source, const std::string& to, int busy_wait_ms) {
  Connection target;
  if (!target.Open(to).Done()) return BackupCopy::kNotCopied;
  target.WaitWhenBusy(busy_wait_ms);
  sqlite3_backup* backup = sqlite3_backup_init(target.Handle(), "main", source.Handle(), "main");
  if (backup == nullptr) return BackupCopy::kNotCopied;
  int result = SQLITE_OK;
  while ((result = sqlite3_backup_step(backup, kPagesPerStep)) == SQLITE_OK) {
  }
  sqlite3_backup_finish(backup);
  if (result == SQLITE_DONE) return BackupCopy::kCopied;
  return HeldByAnother(result) ? BackupCopy::kHeldElsewhere : BackupCopy::kNotCopied;
}

// Removes the new file and what the engine may have left beside it.
void RemoveNewFile(const std::string& path, FileSystem& files) {
  files.Remove(path);
  static_cast<void>(RemoveSideFiles(files, path));
}

// What an output holds whose opening or first read failed as `read`.
OutputHolds HoldsOf(const Outcome& read) {
  return read.kind == Outcome::Kind::kHeldElsewhere ? OutputHolds::kHeldElsewhere
                                                    : OutputHolds::kNoDatabase;
}

std::string NewFileOf(const std::string& backup) { return backup + ".partial"; }

}  // namespace

OutputForBackup::OutputForBackup(const std::string& path, const std::string& backup,
                                 FileSystem& files, int busy_wait_ms)
    : path_(path), backup_(backup), files_(files), busy_wait_ms_(busy_wait_ms) {
  if (!files_.Exists(path_)) return;
  // Whatever an earlier run left under the new file's name (a journal above all) must not be
  // taken for part of this copy.
  RemoveNewFile(NewFileOf(backup_), files_);
  Outcome read = output_.Open(path_, Connection::Access::kMustExist);
  output_.LeaveWriteAheadLogOnClose();
  output_.WaitWhenBusy(busy_wait_ms_);
  if (read.Done()) {
    reading_ = std::make_unique<ReadTransaction>(output_);
    read = reading_->Begun();
  }
  std::string tables;
  if (read.Done()) read = output_.Run("SELECT count(*) FROM sqlite_master;", &tables);
  if (!read.Done()) {
    holds_ = HoldsOf(read);
  } else if (tables == "0") {
    holds_ = OutputHolds::kNoTable;
  } else {
    holds_ = CarriesUnfinishedMark(output_) ? OutputHolds::kUnfinished : OutputHolds::kComplete;
  }
}

OutputForBackup::~OutputForBackup() = default;

BackupCopy OutputForBackup::CopyInto(const std::string& new_file) {
  // A mode that cannot be read is no write-ahead log: the file is copied as it is.
  std::string mode;
  if (holds_ != OutputHolds::kNoDatabase && output_.Run("PRAGMA journal_mode;", &mode).Done() &&
      mode == "wal") {
    return CopyPages(output_, new_file, busy_wait_ms_);
  }
  if (holds_ == OutputHolds::kNoDatabase) {
    // Not a database the engine can read: nothing of the engine's is left open on it.
    reading_.reset();
    output_.Close();
  }
  return CopyBytes(path_, new_file, files_) ? BackupCopy::kCopied : BackupCopy::kNotCopied;
}

BackupCopy OutputForBackup::CopyOver(const std::string& folder) {
  const std::string new_file = NewFileOf(backup_);
  BackupCopy copy = CopyInto(new_file);
  reading_.reset();
  output_.Close();
  if (copy == BackupCopy::kCopied &&
      !(files_.Rename(new_file, backup_) && files_.SyncFolder(folder))) {
    copy = BackupCopy::kNotCopied;
  }
  if (copy != BackupCopy::kCopied) RemoveNewFile(new_file, files_);
  return copy;
}

bool LeftUnfinished(const std::string& path, FileSystem& files, int busy_wait_ms) {
  if (path.empty() || !files.Exists(path)) return false;
  Connection output;
  if (!output.Open(path, Connection::Access::kMustExist).Done()) return false;
  output.LeaveWriteAheadLogOnClose();
  output.WaitWhenBusy(busy_wait_ms);
  return CarriesUnfinishedMark(output);
}
