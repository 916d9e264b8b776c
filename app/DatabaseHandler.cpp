// The run's one way to a database file, with the log lines and boxes of its failures.
#include "app/DatabaseHandler.h"

#include "db/OutputMark.h"
#include "platform/Desktop.h"
#include "platform/RunLog.h"

// Puts one connection behind a common gate: Refuses() stops Execute, Query and GetTableColumns
// before they reach the engine. Bulk inserts start at Compile, whose statement then goes through
// Insert or InsertGroup; InsertLiteral takes the rows where nothing compiled. A failed insert is
// sorted by state that outlives the statement, the lost log and the connection's first file fault.
// Stream moves the connection out, so the handler counts as unconnected until TakeBack.
DatabaseHandler::DatabaseHandler(Desktop& desktop, RunLog& log) : desktop_(desktop), log_(log) {}

bool DatabaseHandler::ConnectToFile(const std::string& path, Connection::Access access) {
  // Each attempt to connect earns a new box, so a handler that fails to connect again does not
  // stay silent because of an earlier refusal.
  refusal_shown_ = false;
  if (connection_.Open(path, access).Done()) return true;
  Tell(desktop_, "Cannot Open Database");
  return false;
}

bool DatabaseHandler::Refuses() {
  // Tested before the connection, so that no box appears once the log is lost.
  if (log_.Lost()) return true;
  if (IsConnected()) return false;
  // One box per handler: a refused output would otherwise ask for a click on every row.
  if (!refusal_shown_) {
    refusal_shown_ = true;
    Tell(desktop_, "Uninitilised, please use ConnectToFile()");
  }
  return true;
}

std::vector<std::string> DatabaseHandler::GetTableColumns(const std::string& table) {
  std::vector<std::string> columns;
  if (Refuses()) return columns;
  const std::string statement = "PRAGMA table_info(\"" + table + "\");";
  log_.Write(statement);
  Statement pragma;
  // Each row of table_info describes one column, with its position in field 0 and its name in
  // field 1. A missing table still compiles in SQLite and just gives no rows, so it leaves no
  // failure to log.
  if (!connection_.Prepare(statement, pragma).Done()) return columns;
  while (pragma.StepToRow()) columns.emplace_back(pragma.ColumnText(1));
  return columns;
}

ResultTable DatabaseHandler::Query(const std::string& sql) {
  ResultTable table;
  if (Refuses()) return table;
  Statement statement;
  if (!connection_.Prepare(sql, statement).Done()) {
    log_.Write("Table problem: " + sql + "\n");
    return table;
  }
  while (statement.StepToRow()) {
    table.Add(ResultRow());
    ResultRow& row = table.Last();
    for (int column = 0; column < statement.ColumnCount(); ++column) {
      row.emplace_back(statement.ColumnText(column));
    }
  }
  return table;
}

bool DatabaseHandler::Execute(const std::string& sql, FileFault* file_fault) {
  // Cleared before the refusal test: a refused call returns false with kNone, never a value left
  // from an earlier statement.
  if (file_fault != nullptr) *file_fault = FileFault::kNone;
  if (Refuses()) return false;
  const Outcome outcome = connection_.Execute(sql);
  if (!outcome.Done()) LogFailedStatement(sql, outcome.message);
  if (file_fault != nullptr && !outcome.Done()) *file_fault = FileFaultOf(outcome.code);
  return outcome.Done();
}

std::unique_ptr<QueryStream> DatabaseHandler::Stream(const std::string& sql,
                                                     const std::string& table, SourceReads reads) {
  // Asked before the move below, which leaves this handler unconnected. The answer is kept so that
  // a refused stream is not also logged as a table problem.
  const bool refused = Refuses();
  // The connection leaves even when the statement was refused, so it has to be taken back in every
  // case.
  auto rows = std::make_unique<QueryStream>(std::move(connection_), sql, table, reads);
  if (!refused && !rows->IsValid()) log_.Write("Table problem: " + sql + "\n");
  return rows;
}

bool DatabaseHandler::Compile(const std::string& sql, Statement& insert) {
  // Emptied first, so a failed compile cannot leave the caller holding the previous insert.
  insert = Statement();
  if (log_.Lost() || !IsConnected()) return false;
  // SQLite compiles blank or comment-only text successfully into no statement at all, hence the
  // second test.
  return connection_.Prepare(sql, insert).Done() && insert.IsValid();
}

// The order decides: a lost log outranks a file fault. The first fault is remembered, so once the
// file has failed, a later row refused by a mere constraint also answers kFileFailed.
DatabaseHandler::InsertOutcome DatabaseHandler::FailedInsert() const {
  if (log_.Lost()) return InsertOutcome::kLogLost;
  return FirstFileFault() != FileFault::kNone ? InsertOutcome::kFileFailed
                                              : InsertOutcome::kRefused;
}

DatabaseHandler::InsertOutcome DatabaseHandler::InsertLiteral(const std::string& sql) {
  return Execute(sql) ? InsertOutcome::kWritten : FailedInsert();
}

DatabaseHandler::InsertOutcome DatabaseHandler::Insert(
    Statement& insert, const std::function<std::string()>& as_literal) {
  if (log_.Lost()) return InsertOutcome::kLogLost;
  const bool done = insert.StepToDone();
  // The literal text is built only on failure; rows that go in cost no string work.
  if (!done) LogFailedStatement(as_literal(), connection_.ErrorMessage());
  // Rewound after a failure too, since SQLite accepts new bindings only on a reset statement.
  insert.Reset();
  return done ? InsertOutcome::kWritten : FailedInsert();
}

DatabaseHandler::InsertOutcome DatabaseHandler::InsertGroup(
    Statement& insert, const std::function<std::string()>& first_as_literal) {
  if (log_.Lost()) return InsertOutcome::kLogLost;
  const bool done = insert.StepToDone();
  insert.Reset();
  if (done) return InsertOutcome::kWritten;
  // Under SQLite's default conflict rule a constraint failure undoes the whole statement. If row 2
  // of 3 is refused, row 1 is gone as well, and sending all three again singly does not double it.
  const InsertOutcome outcome = FailedInsert();
  // The rewind keeps the engine's message for the failed step.
  if (outcome == InsertOutcome::kFileFailed) {
    LogFailedStatement(first_as_literal(), connection_.ErrorMessage());
  }
  return outcome;
}

void DatabaseHandler::WaitWhenBusy(int milliseconds) { connection_.WaitWhenBusy(milliseconds); }

void DatabaseHandler::LeaveWriteAheadLogOnClose() { connection_.LeaveWriteAheadLogOnClose(); }

bool DatabaseHandler::HeldElsewhere() { return connection_.HeldElsewhere(); }

// The leading :: reaches the free function, which this member's name would otherwise hide.
int DatabaseHandler::MarkUnfinished() { return ::MarkUnfinished(connection_); }

void DatabaseHandler::MarkFinished(int earlier_value) {
  ::MarkFinished(connection_, earlier_value);
}

std::string DatabaseHandler::FirstValue(const std::string& sql) {
  std::string value;
  // Goes past Refuses(), so a question shows no box. A failure answers empty even if a value had
  // already been read.
  if (!connection_.Run(sql, &value).Done()) return "";
  return value;
}

std::vector<Affinity> DatabaseHandler::InsertAffinities(const std::string& table,
                                                        const std::string& column_list) {
  return ::InsertAffinities(connection_, table, column_list);
}

void DatabaseHandler::RollBack() {
  // ROLLBACK outside a transaction is an error in SQLite, which may already have rolled back by
  // itself after a full disk or an I/O error.
  if (connection_.InTransaction()) static_cast<void>(connection_.Execute("ROLLBACK;"));
}

void DatabaseHandler::KeepPagesInMemory(int kibibytes) { connection_.KeepPagesInMemory(kibibytes); }

void DatabaseHandler::FreePagesWithoutErasing() { connection_.FreePagesWithoutErasing(); }

FileFault DatabaseHandler::FirstFileFault() const {
  return IsConnected() ? connection_.FirstFileFault() : FileFault::kNone;
}

void DatabaseHandler::LogFailedStatement(const std::string& statement, const std::string& message) {
  log_.Write("From: " + statement + "\n");
  log_.Write("SQL Warning: " + message + "\n");
}
