// The backup of an output file that another program may have open at the same time.
#include "db/OutputBackup.h"

#include <sqlite3.h>

#include <cstring>
#include <memory>

#include "db/BusyWait.h"
#include "db/Statement.h"
#include "platform/Desktop.h"

namespace {

// Pages copied between two yields to the desktop: a few milliseconds of work.
constexpr int kPagesPerStep = 256;

struct Closer {
  void operator()(sqlite3* connection) const { sqlite3_close(connection); }
};
using Connection = std::unique_ptr<sqlite3, Closer>;

Connection Open(const std::string& path, int flags) {
  sqlite3* connection = nullptr;
  const int result =
      sqlite3_open_v2(path.c_str(), &connection, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  Connection owned(connection);
  if (result != SQLITE_OK) owned.reset();
  return owned;
}

bool IsBusy(int result) {
  return (result & 0xff) == SQLITE_BUSY || (result & 0xff) == SQLITE_LOCKED;
}

// Runs `sql` (one statement) to its end; the engine's result code.
int Run(sqlite3* connection, const char* sql) {
  sqlite3_stmt* compiled = nullptr;
  int result = sqlite3_prepare_v2(connection, sql, -1, &compiled, nullptr);
  Statement statement(compiled);
  while (result == SQLITE_OK || result == SQLITE_ROW) result = statement.Step();
  return result == SQLITE_DONE ? SQLITE_OK : result;
}

bool InWriteAheadLogMode(sqlite3* connection) {
  sqlite3_stmt* compiled = nullptr;
  sqlite3_prepare_v2(connection, "PRAGMA journal_mode;", -1, &compiled, nullptr);
  Statement mode(compiled);
  return mode.Step() == SQLITE_ROW && std::strcmp(mode.ColumnText(0), "wal") == 0;
}

// Copies every page of `source` (in its open read transaction) into the database at `to`.
BackupOutcome CopyPages(sqlite3* source, const std::string& to, Desktop& desktop,
                        BusyWait& busy_wait) {
  Connection target = Open(to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!target) return BackupOutcome::kNotCopied;
  busy_wait.InstallOn(target.get());
  sqlite3_backup* backup = sqlite3_backup_init(target.get(), "main", source, "main");
  if (backup == nullptr) return BackupOutcome::kNotCopied;
  int result = SQLITE_OK;
  while ((result = sqlite3_backup_step(backup, kPagesPerStep)) == SQLITE_OK) desktop.KeepAlive();
  sqlite3_backup_finish(backup);
  if (result == SQLITE_DONE) return BackupOutcome::kCopied;
  return IsBusy(result) ? BackupOutcome::kInUse : BackupOutcome::kNotCopied;
}

}  // namespace

BackupOutcome BackUpOutput(const std::string& from, const std::string& to, Desktop& desktop,
                           int busy_wait_ms) {
  const auto copy_as_it_is = [&] {
    return desktop.CopyFile(from, to) ? BackupOutcome::kCopied : BackupOutcome::kNotCopied;
  };
  BusyWait busy_wait(desktop, busy_wait_ms);  // outlives both connections
  // Read-only: a backup must not create the file, nor fold a -wal file into it.
  Connection source = Open(from, SQLITE_OPEN_READONLY);
  if (!source) return copy_as_it_is();
  busy_wait.InstallOn(source.get());
  // The read transaction keeps writers out of the main file (rollback-journal mode) or fixes the
  // snapshot to copy (write-ahead-log mode) until the copy is made.
  int result = Run(source.get(), "BEGIN;");
  if (result == SQLITE_OK) result = Run(source.get(), "SELECT count(*) FROM sqlite_master;");
  if (IsBusy(result)) return BackupOutcome::kInUse;
  if (result != SQLITE_OK) return copy_as_it_is();  // not a database the engine can read
  const BackupOutcome outcome = InWriteAheadLogMode(source.get())
                                    ? CopyPages(source.get(), to, desktop, busy_wait)
                                    : copy_as_it_is();
  Run(source.get(), "COMMIT;");
  return outcome;
}
