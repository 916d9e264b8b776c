// An output file opened for its backup, and the copy that makes the backup whole and on the disk
// before the output changes, while another program may have the output open.
#pragma once

#include <memory>
#include <string>

#include "db/Connection.h"

class FileSystem;
class ReadTransaction;

// What an output file holds, as far as its backup is concerned.
enum class OutputHolds {
  kNoFile,         // there is no file by the output's name
  kNoTable,        // a database without a single table: a run created it and was cut before
                   // it could mark it (a new database file is empty until its first change)
  kUnfinished,     // it carries the unfinished mark (OutputMark)
  kComplete,       // a database with tables and no mark
  kNoDatabase,     // not a database the engine can read
  kHeldElsewhere,  // another program held it past the wait
};

// What came of a copy over the backup.
enum class BackupCopy {
  kCopied,         // the backup holds the output as it was read
  kNotCopied,      // a read, a write, the flush or the rename failed: the backup is as it was
  kHeldElsewhere,  // another program held the output past the wait: the backup is as it was
};

// The output at `path`, opened without ever creating it, read-write so that the engine first
// rolls back what a killed run left in it, and held in one read transaction from the look at what
// it holds until its copy is made, so that no writer changes it in between (rollback-journal
// mode) or its snapshot stays fixed (write-ahead-log mode). Waits up to `busy_wait_ms` for a
// program that is writing it. Logs and shows nothing; which outputs are copied is the run's
// decision.
class OutputForBackup {
 public:
  // `backup` is where its copy goes; a new file of an earlier run's copy there is removed first.
  OutputForBackup(const std::string& path, const std::string& backup, FileSystem& files,
                  int busy_wait_ms);
  OutputForBackup(const OutputForBackup&) = delete;
  OutputForBackup& operator=(const OutputForBackup&) = delete;
  ~OutputForBackup();

  OutputHolds Holds() const { return holds_; }

  // Copies the output over its backup in a crash-safe order: to a new file beside it, flushed to
  // the disk, which only then takes the backup's name, with `folder` flushed after the rename.
  // A backup is so either the old one or the whole new one, also after a power cut. A file in
  // rollback-journal mode (and one the engine cannot read) is copied byte for byte, except the
  // engine's lock bytes at 1 GiB, which hold no data and which another program's lock may keep
  // from being read: the backup holds zeros there. A file in write-ahead-log mode holds committed
  // changes in its -wal file too, so it is copied page by page through the engine. Ends the read
  // transaction; call it once.
  BackupCopy CopyOver(const std::string& folder);

 private:
  BackupCopy CopyInto(const std::string& new_file);

  const std::string path_;
  const std::string backup_;
  FileSystem& files_;
  const int busy_wait_ms_;
  Connection output_;
  std::unique_ptr<ReadTransaction> reading_;
  OutputHolds holds_ = OutputHolds::kNoFile;
};

// Whether the output at `path` carries the unfinished mark, once the engine has rolled back what
// a killed run left in it. False when it is not there or cannot be read.
bool LeftUnfinished(const std::string& path, FileSystem& files, int busy_wait_ms);
