// The run's one way to a database file: every statement it sends, and what the run log hears
// when one fails.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/ResultTable.h"
#include "db/ColumnAffinity.h"
#include "db/Connection.h"
#include "db/QueryStream.h"

class Desktop;
class RunLog;

// A connection to one database file, and the one rule by which its failures reach the run log:
// a statement of the conversion (Execute, Query, GetTableColumns, Insert) that fails is logged
// ("Table problem: ", or "From: " and "SQL Warning: "), and the caller sees an empty or false
// result and goes on; a question the run asks about the file (whether another program holds it,
// its unfinished mark, what its tables are) is never logged, and answers the cautious way where
// the file cannot tell. Nothing is thrown.
//
// A handler that is not connected shows the "Uninitilised" box the first time it is asked for a
// statement, refuses every later one silently, and never calls the engine. Once the run log is
// lost, every statement is refused silently: the run is ending. `desktop` and `log` must outlive
// the handler. A handler is used by one thread: the one that connected it. A stage that reads its
// rows on another thread takes the connection with it and hands it back.
class DatabaseHandler {
 public:
  DatabaseHandler(Desktop& desktop, RunLog& log);
  // Non-copyable, non-movable: the run holds each handler in one place.
  DatabaseHandler(const DatabaseHandler&) = delete;
  DatabaseHandler& operator=(const DatabaseHandler&) = delete;

  // Opens the database at `path` for reading and writing, creating it where `access` allows.
  // On failure shows the "Cannot Open Database" box and returns false; nothing is logged either
  // way.
  bool ConnectToFile(const std::string& path,
                     Connection::Access access = Connection::Access::kCreate);
  bool IsConnected() const { return connection_.IsOpen(); }

  // The conversion's statements.

  // Logs "PRAGMA table_info(\"<table>\");" with no line end, then returns the table's column
  // names in column order; empty for a missing table or a failure.
  std::vector<std::string> GetTableColumns(const std::string& table);
  // Runs the first statement of `sql` and returns its rows as text. Logs "Table problem: " when
  // the statement cannot be compiled (and returns no rows); a failing step ends the rows quietly.
  ResultTable Query(const std::string& sql);
  // Runs every statement in `sql`. On failure logs the statement and the engine's message and
  // returns false; the handler stays usable. `file_fault`, when given, receives the fault of the
  // file where the statement failed because of it (kNone otherwise).
  bool Execute(const std::string& sql, FileFault* file_fault = nullptr);
  // Compiles `sql`, an insert whose values the caller binds, into `insert`. False where it does
  // not compile, without a word in the log: the caller then writes its rows as literal statements
  // through InsertLiteral, each logged as it fails.
  bool Compile(const std::string& sql, Statement& insert);
  // What came of an insert: written; refused for its own data (a constraint), or because the
  // handler is not connected, after which the copy goes on; or the end of the copy, because the
  // output's file failed (FirstFileFault says how) or the run log is lost.
  enum class InsertOutcome { kWritten, kRefused, kFileFailed, kLogLost };
  // Runs the literal insert `sql`, logged as Execute logs a statement that fails.
  InsertOutcome InsertLiteral(const std::string& sql);
  // Steps `insert` once and rewinds it. Where it fails, logs `as_literal()` (the same row as a
  // literal statement) with the engine's message.
  InsertOutcome Insert(Statement& insert, const std::function<std::string()>& as_literal);
  // Steps `insert`, which writes several rows at once, and rewinds it. A group refused for its
  // data is not logged: its rows go in again one by one, each logged where it fails. Where the
  // file failed, `first_as_literal()` (its first row) is logged as the row that met it.
  InsertOutcome InsertGroup(Statement& insert,
                            const std::function<std::string()>& first_as_literal);

  // Questions about the file and settings of the connection: never logged.

  // Makes every statement that meets another program's lock wait for it up to `milliseconds`.
  void WaitWhenBusy(int milliseconds);
  // Leaves a write-ahead log as it is when the connection closes: the file is only read.
  void LeaveWriteAheadLogOnClose();
  // Whether another program holds the file so that it cannot be written now (Connection's).
  bool HeldElsewhere();
  // Marks the file unfinished and returns the header value the mark replaced (OutputMark).
  int MarkUnfinished();
  // Puts `earlier_value` back in place of the unfinished mark.
  void MarkFinished(int earlier_value);
  // The first column of the first row `sql` answers; empty where it answers none or fails.
  std::string FirstValue(const std::string& sql);
  // The affinities of the columns "INSERT INTO <table><column_list>" fills (ColumnAffinity).
  std::vector<Affinity> InsertAffinities(const std::string& table, const std::string& column_list);
  // Takes back the transaction open on the file, if one is.
  void RollBack();
  // Lets the engine keep up to `kibibytes` of the file's pages in memory.
  void KeepPagesInMemory(int kibibytes);
  // Frees the pages of rows it deletes without writing over them first (Connection's).
  void FreePagesWithoutErasing();
  // The fault of the first statement that failed because of the file, its disk or the memory;
  // kNone when none did or the handler is not connected.
  FileFault FirstFileFault() const;

  // Lends the connection to a stream of the rows of `sql`, which reads the one table `table`
  // (QueryStream): the handler is not connected until the stream's HandBack() is taken back.
  // Logs "Table problem: " when the query cannot be compiled; a stream that was refused or did
  // not compile has no rows.
  std::unique_ptr<QueryStream> Stream(const std::string& sql, const std::string& table,
                                      SourceReads reads);
  void TakeBack(Connection connection) { connection_ = std::move(connection); }

 private:
  // Whether a statement must not go to the engine: the log is lost, or the handler is not
  // connected (the first such refusal shows the "Uninitilised" box).
  bool Refuses();
  // The outcome of an insert that did not go in.
  InsertOutcome FailedInsert() const;
  // Writes the two lines of a failed statement: "From: <statement>" and "SQL Warning: <message>".
  void LogFailedStatement(const std::string& statement, const std::string& message);

  Desktop& desktop_;
  RunLog& log_;
  Connection connection_;
  bool refusal_shown_ = false;
};
