// The backup of an output file, whole and on the disk before the output changes, while another
// program may have the output open.
#pragma once

#include <string>

class FileSystem;

enum class BackupOutcome {
  kCopied,         // the backup holds the output as it is now
  kNothingThere,   // no output file, or a database without a table: nothing to back up
  kKeptEarlier,    // the output was left unfinished by an earlier run: the backup there stays
  kKeptForPair,    // the other output was left so: the backup there stays, and the backups a pair
  kNotCopied,      // the copy failed: the backup there (if any) is as it was
  kHeldElsewhere,  // another program held the output for longer than the wait
};

// Where the backup of an output goes, and the names it passes through on its way.
struct BackupPaths {
  std::string output;
  std::string backup;
  std::string folder;  // the folder that holds both
  // The other output of the pair, whose unfinished mark keeps this backup too; none if empty.
  std::string partner = "";
};

// Backs up the database at `paths.output` into `paths.backup`. One read transaction spans the
// check for an unfinished output and the copy, so no writer can change the file in between,
// and the engine first rolls back what a killed run left in it. An output that carries the
// unfinished mark is never copied (a backup there stays, and none is made where there is none),
// nor is its partner over a backup that is already there: the backups then hold the last
// complete pair, which a copy of one output the earlier run completed would break. One without a
// single table (a file a run created and lost before it could mark it) is not copied at all.
// Waits up to `busy_wait_ms` for a program that is writing the output.
//
// The copy goes to a new file beside the backup, is flushed to the disk, and only then takes
// the backup's name (with the folder flushed after it), so a backup is either the old one or
// the whole new one, also after a power cut. A file in rollback-journal mode is copied byte for
// byte, except the engine's lock bytes at 1 GiB, which hold no data and which another program's
// lock may keep from being read: the backup holds zeros there. A file in write-ahead-log mode
// holds committed changes in its -wal file too, so it is copied page by page through the engine.
// A file the engine cannot read as a database is copied as it is. Logs and shows nothing.
BackupOutcome BackUpOutput(const BackupPaths& paths, FileSystem& files, int busy_wait_ms);
