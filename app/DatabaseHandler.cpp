// The run's gateway to one database file, with the log lines and boxes of its failures.
#include "app/DatabaseHandler.h"

#include "platform/Desktop.h"
#include "platform/RunLog.h"

DatabaseHandler::DatabaseHandler(Desktop& desktop) : desktop_(desktop) {}

bool DatabaseHandler::ConnectToFile(const std::string& path, Connection::Access access) {
  refusal_shown_ = false;
  if (connection_.Open(path, access).Done()) return true;
  Tell(desktop_, "Cannot Open Database");
  return false;
}

bool DatabaseHandler::RefuseIfNotConnected() {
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
  if (RefuseIfNotConnected()) return columns;
  const std::string statement = "PRAGMA table_info(\"" + table + "\");";
  WriteLog(statement);
  Statement pragma;
  if (!connection_.Prepare(statement, pragma).Done()) return columns;
  while (pragma.StepToRow()) columns.emplace_back(pragma.ColumnText(1));
  return columns;
}

ResultTable DatabaseHandler::Query(const std::string& sql) {
  ResultTable table;
  if (RefuseIfNotConnected()) return table;
  Statement statement;
  if (!connection_.Prepare(sql, statement).Done()) {
    WriteLog("Table problem: " + sql + "\n");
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
  if (file_fault != nullptr) *file_fault = FileFault::kNone;
  if (RefuseIfNotConnected()) return false;
  const Outcome outcome = connection_.Execute(sql);
  if (!outcome.Done()) LogFailedStatement(sql, outcome.message);
  if (file_fault != nullptr && !outcome.Done()) *file_fault = FileFaultOf(outcome.code);
  return outcome.Done();
}

void DatabaseHandler::LogFailedStatement(const std::string& statement, const std::string& message) {
  WriteLog("From: " + statement + "\n");
  WriteLog("SQL Warning: " + message + "\n");
}
