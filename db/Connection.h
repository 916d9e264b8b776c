// One connection to a database file, owned: the engine's handle, its wait for other programs'
// locks, and the first fault of its file.
#pragma once

#include <memory>
#include <string>

#include "db/FileFault.h"
#include "db/Outcome.h"
#include "db/Statement.h"

struct sqlite3;
class BusyWait;

// Sets the engine up for this process, before its first connection (afterwards it changes
// nothing): no statistics of its memory, whose one lock every allocation on every thread would
// otherwise take; and statements' journals (what undoes a statement of many rows that fails
// part-way) in memory, never in a temporary file: a group of rows holds a few hundred KB there
// at most, and a full disk elsewhere than the output's must not fail the output's rows.
void SetUpEngineForThisProcess();

// Nothing is thrown, logged or shown: every request answers with an Outcome or a plain value,
// and a connection that is not open refuses every statement without calling the engine. It has no
// lock of its own: whoever holds it uses it, and it is handed on by moving it (a stage's reader
// holds its source's connection while it reads, and hands it back), which leaves a closed one
// behind.
class Connection {
 public:
  enum class Access {
    kCreate,     // read and write, creating the file when it is not there
    kMustExist,  // read and write a file that is there; a name that is not is never created
  };

  Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  // Closes the connection, also one the engine returned from a failed open.
  ~Connection();

  // Opens the database at `path`, always for reading and writing: the engine rolls back what a
  // writer that was cut off left in a file only on a connection that may write it. File names
  // written as URIs ("file:...") are read as such, as Debian's library reads them and the Windows
  // build is set to; absolute paths never read as URIs.
  Outcome Open(const std::string& path, Access access = Access::kCreate);
  bool IsOpen() const { return open_; }
  // Closes it now; every statement compiled on it must be finished first.
  void Close();
  // Closing a database in WAL mode folds its -wal file into it. A file that another program
  // still writes, or left that way, must stay as it was: this connection then closes without it.
  void LeaveWriteAheadLogOnClose();
  // Makes every statement that meets a lock held by another program wait for it, retrying for up
  // to `milliseconds` before it fails as busy.
  void WaitWhenBusy(int milliseconds);

  // Runs every statement in `sql`.
  Outcome Execute(const std::string& sql);
  // Runs the first statement of `sql` to its end. `first_value`, when given, receives the first
  // column of its first row.
  Outcome Run(const std::string& sql, std::string* first_value = nullptr);
  // Compiles the first statement of `sql` into `statement` for stepping by the caller. A text
  // with no statement in it (empty, only a comment) compiles to an empty Statement.
  Outcome Prepare(const std::string& sql, Statement& statement);

  // The engine's message for the last failure on this connection.
  std::string ErrorMessage() const;
  // The fault of the first statement on this connection that failed because of its file, its
  // disk or the memory, not because of its own data (kNone when none did): run by Execute or
  // Run, or compiled by Prepare and stepped by its caller.
  FileFault FirstFileFault() const { return file_fault_ ? *file_fault_ : FileFault::kNone; }
  // Whether another program holds the file so that this connection could not write it now: tries
  // the file's write lock (waiting as set by WaitWhenBusy) and lets it go again, changing nothing.
  // Any other failure (a file that is not a database, say) is not this and answers false.
  bool HeldElsewhere();
  // Whether a transaction is open (BEGIN, or a savepoint outside one).
  bool InTransaction() const;
  // Lets the engine keep up to `kibibytes` of the file's pages in memory for this connection
  // (kDefaultPageCacheKiB until set); it lets go of any clean pages over a smaller size at once.
  void KeepPagesInMemory(int kibibytes);
  static constexpr int kDefaultPageCacheKiB = 2000;
  // Frees pages without writing zeros over them first (the engine's own default, which Debian's
  // build turns the other way): emptying a table then writes only the free list, not every page
  // of it twice, through the journal and again in place. A freed page's old bytes stay until the
  // page is taken again; what a commit or a rollback leaves is the same either way.
  void FreePagesWithoutErasing();
  // The engine's handle, for the calls that take two connections (the online backup).
  sqlite3* Handle() const { return handle_.get(); }

 private:
  struct Closer {
    void operator()(sqlite3* connection) const;
  };
  void NoteFault(int result);

  // Declared before the handle, which may use it until it is closed.
  std::unique_ptr<BusyWait> busy_wait_;
  // Where the connection's statements note their first file fault: on the heap, so that it
  // stays put when the connection is moved with statements still compiled on it. One for each
  // Open(); it lasts until the next, or until the connection goes.
  std::unique_ptr<FileFault> file_fault_;
  std::unique_ptr<sqlite3, Closer> handle_;
  bool open_ = false;
};
