// The run's gateway to one database file: its statements, with the log lines and boxes the user
// sees when they fail.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/ResultTable.h"
#include "db/Connection.h"

class Desktop;

// A connection to one database file. Nothing is thrown: a failed statement is written to the run
// log ("Table problem: ", or "From: " and "SQL Warning: "), and the caller sees an empty or false
// result. A handler that is not connected shows the "Uninitilised" box the first time it is
// asked for a statement, refuses every later one silently, and never calls the engine.
// `desktop` must outlive the handler. A handler is used by one thread: the one that connected it.
// A stage that reads its rows on another thread takes the connection with it and hands it back.
class DatabaseHandler {
 public:
  explicit DatabaseHandler(Desktop& desktop);
  // Non-copyable, non-movable: the run holds each handler in one place.
  DatabaseHandler(const DatabaseHandler&) = delete;
  DatabaseHandler& operator=(const DatabaseHandler&) = delete;

  // Opens the database at `path` for reading and writing, creating it where `access` allows.
  // On failure shows the "Cannot Open Database" box and returns false; nothing is logged either
  // way.
  bool ConnectToFile(const std::string& path,
                     Connection::Access access = Connection::Access::kCreate);
  bool IsConnected() const { return connection_.IsOpen(); }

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

  // Refuses a statement on a handler that is not connected: the first refusal shows the
  // "Uninitilised" box. Returns true when the caller must stop (not connected).
  bool RefuseIfNotConnected();
  // Writes the two lines of a failed statement: "From: <statement>" and "SQL Warning: <message>".
  static void LogFailedStatement(const std::string& statement, const std::string& message);

  // The connection itself, for the engine's work that reports its outcomes to the run.
  Connection& connection() { return connection_; }
  // Lends the connection out (the handler is not connected meanwhile), and takes it back.
  Connection Lend() { return std::move(connection_); }
  void TakeBack(Connection connection) { connection_ = std::move(connection); }

 private:
  Desktop& desktop_;
  Connection connection_;
  bool refusal_shown_ = false;
};
