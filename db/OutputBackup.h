// The backup of an output file that another program may have open at the same time.
#pragma once

#include <string>

class Desktop;

enum class BackupOutcome {
  kCopied,
  kNotCopied,  // no file there, or the copy failed
  kInUse,      // another program held the file for longer than the wait
};

// Copies the database at `from` over `to` while no other program can change it, waiting up to
// `busy_wait_ms` for one that is writing it. A file in rollback-journal mode is copied as it is,
// by `desktop`, under a read lock. A file in write-ahead-log mode holds committed changes in its
// -wal file too, so it is copied page by page through the engine, which gives a database that
// holds them all and stands on its own. A file the engine cannot read as a database is copied as
// it is. Logs and shows nothing.
BackupOutcome BackUpOutput(const std::string& from, const std::string& to, Desktop& desktop,
                           int busy_wait_ms);
