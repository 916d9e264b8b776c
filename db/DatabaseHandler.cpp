// The one gateway to the SQL engine: a connection, and the statements sent through it.
#include "db/DatabaseHandler.h"

#include <sqlite3.h>

#include "db/BusyWait.h"
#include "platform/Desktop.h"
#include "platform/RunLog.h"

namespace {
// Query reads this many rows between two yields to the desktop, plus one.
constexpr int kRowsBetweenYields = 5000;
}  // namespace

void DatabaseHandler::Closer::operator()(sqlite3* connection) const { sqlite3_close(connection); }

DatabaseHandler::DatabaseHandler(Desktop& desktop) : desktop_(desktop) {}

DatabaseHandler::~DatabaseHandler() = default;

bool DatabaseHandler::ConnectToFile(const std::string& path) {
  sqlite3* connection = nullptr;
  // The connection is opened, used and closed on the one thread that runs the run: without its
  // mutex, every column read and bind of a copy is cheaper.
  // File names may be URIs (as Debian's library reads them anyway), so that an output can attach
  // the source read-only; the dialogs hand over absolute paths, which never read as URIs.
  const int result = sqlite3_open_v2(
      path.c_str(), &connection,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, nullptr);
  // The engine usually hands back a connection even when the open fails; it is ours to close.
  handle.reset(connection);
  connected = result == SQLITE_OK;
  refusal_shown_ = false;
  if (!connected) {
    desktop_.MessageBox("Cannot Open Database", "Message", kStyleOk | kStyleCentre);
  }
  return connected;
}

void DatabaseHandler::LeaveWriteAheadLogOnClose() {
  if (connected) sqlite3_db_config(handle.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

bool DatabaseHandler::RefuseIfNotConnected() {
  if (connected) return false;
  // One box per handler: a refused output would otherwise ask for a click on every row.
  if (!refusal_shown_) {
    refusal_shown_ = true;
    desktop_.MessageBox("Uninitilised, please use ConnectToFile()", "Message",
                        kStyleOk | kStyleCentre);
  }
  return true;
}

std::vector<std::string> DatabaseHandler::GetTableColumns(const std::string& table) {
  std::vector<std::string> columns;
  if (RefuseIfNotConnected()) return columns;
  const std::string statement = "PRAGMA table_info(\"" + table + "\");";
  WriteLog(statement);
  Statement pragma;
  if (!Prepare(statement, pragma)) return columns;
  while (pragma.Step() == SQLITE_ROW) columns.emplace_back(pragma.ColumnText(1));
  return columns;
}

ResultTable DatabaseHandler::Query(const std::string& sql) {
  ResultTable table;
  if (RefuseIfNotConnected()) return table;
  Statement statement;
  if (!Prepare(sql, statement)) {
    WriteLog("Table problem: " + sql + "\n");
    return table;
  }
  int rows_since_yield = 0;
  while (statement.Step() == SQLITE_ROW) {
    if (++rows_since_yield > kRowsBetweenYields) {
      YieldWhileReading();
      rows_since_yield = 0;
    }
    table.Add(ResultRow());
    ResultRow& row = table.Last();
    for (int column = 0; column < statement.ColumnCount(); ++column) {
      row.emplace_back(statement.ColumnText(column));
    }
  }
  return table;
}

bool DatabaseHandler::Execute(const std::string& sql) {
  if (RefuseIfNotConnected()) return false;
  char* message = nullptr;
  const int result = sqlite3_exec(handle.get(), sql.c_str(), nullptr, nullptr, &message);
  if (file_fault_ == FileFault::kNone) file_fault_ = FileFaultOf(result);
  if (result != SQLITE_OK) LogFailedStatement(sql, message);
  sqlite3_free(message);
  return result == SQLITE_OK;
}

bool DatabaseHandler::Prepare(const std::string& sql, Statement& statement) {
  statement = Statement();
  if (!connected) return false;
  sqlite3_stmt* compiled = nullptr;
  // The tail is ignored: only the first statement of the text is compiled.
  const int result = sqlite3_prepare_v2(handle.get(), sql.data(), static_cast<int>(sql.size()),
                                        &compiled, nullptr);
  statement = Statement(compiled, &file_fault_);
  if (file_fault_ == FileFault::kNone) file_fault_ = FileFaultOf(result);
  return result == SQLITE_OK;
}

std::string DatabaseHandler::ErrorMessage() const {
  return handle ? sqlite3_errmsg(handle.get()) : "";
}

void DatabaseHandler::LogFailedStatement(const std::string& statement, const char* message) {
  WriteLog("From: " + statement + "\n");
  WriteLog(std::string("SQL Warning: ") + (message != nullptr ? message : "") + "\n");
}

void DatabaseHandler::YieldWhileReading() {
  desktop_.SafeYield();
  desktop_.AppYield();
}

bool DatabaseHandler::ExecuteQuietly(const std::string& sql) {
  Statement statement;
  if (!Prepare(sql, statement)) return false;
  int result = SQLITE_ROW;
  while (result == SQLITE_ROW) result = statement.Step();
  return result == SQLITE_DONE;
}

void DatabaseHandler::WaitWhenBusy(int milliseconds) {
  if (!connected) return;
  busy_wait_ = std::make_unique<BusyWait>(milliseconds);
  busy_wait_->InstallOn(handle.get());
}

bool DatabaseHandler::HeldByAnotherProgram() {
  if (!connected || InTransaction()) return false;
  // An exclusive transaction waits until no other program reads the file (in rollback-journal
  // mode) or writes it (in write-ahead-log mode): the locks that a commit needs.
  if (ExecuteQuietly("BEGIN EXCLUSIVE;")) {
    ExecuteQuietly("ROLLBACK;");
    return false;
  }
  return (sqlite3_extended_errcode(handle.get()) & 0xff) == SQLITE_BUSY;
}

bool DatabaseHandler::InTransaction() const {
  return connected && sqlite3_get_autocommit(handle.get()) == 0;
}

std::string DatabaseHandler::FileName() const {
  const char* name = connected ? sqlite3_db_filename(handle.get(), "main") : nullptr;
  return name != nullptr ? name : "";
}

std::string DatabaseHandler::TextEncoding() {
  Statement pragma;
  if (!Prepare("PRAGMA encoding;", pragma) || pragma.Step() != SQLITE_ROW) return "";
  return pragma.ColumnText(0);
}

bool DatabaseHandler::DefineFunction(const char* name, SqlFunction function, void* data) {
  if (!connected) return false;
  return sqlite3_create_function_v2(handle.get(), name, -1, SQLITE_UTF8 | SQLITE_DIRECTONLY, data,
                                    function, nullptr, nullptr, nullptr) == SQLITE_OK;
}
