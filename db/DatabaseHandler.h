// The one gateway to the SQL engine: a connection, and the statements sent through it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "db/ResultTable.h"
#include "db/Statement.h"

struct sqlite3;
struct sqlite3_context;
struct sqlite3_value;
class BusyWait;
class Desktop;

// A connection to one database file. Nothing is thrown: a failed statement is written to the run
// log ("Table problem: ", or "From: " and "SQL Warning: "), and the caller sees an empty or false
// result. A handler that is not connected shows the "Uninitilised" box the first time it is
// asked for a statement, refuses every later one silently, and never calls the engine.
// `desktop` must outlive the handler. A handler is used on the thread that connected it only.
class DatabaseHandler {
 public:
  explicit DatabaseHandler(Desktop& desktop);
  // Non-copyable, non-movable: the run holds each handler in one place.
  DatabaseHandler(const DatabaseHandler&) = delete;
  DatabaseHandler& operator=(const DatabaseHandler&) = delete;
  // Closes the connection, also one the engine returned from a failed open.
  ~DatabaseHandler();

  // Opens (or creates) the database at `path` for reading and writing. On failure shows the
  // "Cannot Open Database" box and returns false; nothing is logged either way.
  bool ConnectToFile(const std::string& path);
  bool IsConnected() const { return connected; }
  // Closing a database in WAL mode folds its -wal file into it. A source that another program
  // still writes, or left that way, must stay as it was: this connection then closes without it.
  void LeaveWriteAheadLogOnClose();

  // Logs "PRAGMA table_info(\"<table>\");" with no line end, then returns the table's column
  // names in column order; empty for a missing table or a failure.
  std::vector<std::string> GetTableColumns(const std::string& table);
  // Runs the first statement of `sql` and returns its rows as text. Logs "Table problem: " when
  // the statement cannot be compiled (and returns no rows); a failing step ends the rows quietly.
  // Yields to the desktop once per 5001 rows read.
  ResultTable Query(const std::string& sql);
  // Runs every statement in `sql`. On failure logs the statement and the engine's message and
  // returns false; the handler stays usable.
  bool Execute(const std::string& sql);

  // Compiles the first statement of `sql` into `statement` for stepping by the caller; nothing is
  // logged and no box is shown. False when not connected or when it fails to compile (then
  // ErrorMessage() says why). A text with no statement in it (empty, only a comment) compiles
  // to an empty Statement.
  bool Prepare(const std::string& sql, Statement& statement);
  // Refuses a statement on a handler that is not connected: the first refusal shows the
  // "Uninitilised" box. Returns true when the caller must stop (not connected).
  bool RefuseIfNotConnected();
  // The engine's message for the last failure on this connection.
  std::string ErrorMessage() const;
  // The fault of the first statement on this connection that failed because of its file, its
  // disk or the memory, not because of its own data (kNone when none did): run by Execute,
  // compiled by Prepare, or stepped by the users of what Prepare compiled.
  FileFault FirstFileFault() const { return file_fault_; }
  // Writes the two lines of a failed statement: "From: <statement>" and "SQL Warning: <message>".
  static void LogFailedStatement(const std::string& statement, const char* message);
  // Lets the desktop process pending events, as Query does while it reads.
  void YieldWhileReading();

  // Runs the first statement of `sql` to its end without logging anything: for statements of the
  // handler's own users that are not part of the run's record. False on any failure.
  bool ExecuteQuietly(const std::string& sql);
  // Makes every statement that meets a lock held by another program wait for it, retrying for up
  // to `milliseconds` before it fails as busy. Only for files that another program may be
  // reading.
  void WaitWhenBusy(int milliseconds);
  // Whether another program holds the file so that this connection could not write it now: tries
  // the file's write lock (waiting as set by WaitWhenBusy) and lets it go again, changing nothing.
  // Any other failure (a file that is not a database, say) is not this and answers false; the
  // statements that follow meet it and log it. Logs nothing.
  bool HeldByAnotherProgram();
  // Whether a transaction is open on the connection (BEGIN, or a savepoint outside one).
  bool InTransaction() const;
  // The full path of the connection's main database file; empty when not connected or in memory.
  std::string FileName() const;
  // The text encoding of the main database, as PRAGMA encoding names it ("UTF-8", ...).
  std::string TextEncoding();
  using SqlFunction = void (*)(sqlite3_context*, int, sqlite3_value**);
  // Makes `function` callable by `name` from this connection's own statements only (not from
  // triggers or views in the files), with `data` as its user data; a null `function` removes it.
  bool DefineFunction(const char* name, SqlFunction function, void* data);

 private:
  struct Closer {
    void operator()(sqlite3* connection) const;
  };

  Desktop& desktop_;
  // Declared before the connection, which may use it until it is closed.
  std::unique_ptr<BusyWait> busy_wait_;
  std::unique_ptr<sqlite3, Closer> handle;
  bool connected = false;
  bool refusal_shown_ = false;
  FileFault file_fault_ = FileFault::kNone;
};
