// One connection to a database file, owned.
#include "db/Connection.h"

#include <sqlite3.h>

#include <string>
#include <utility>

#include "db/BusyWait.h"

void SetUpEngineForThisProcess() {
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  // A statement's journal, which only one statement of many rows needs, stays in memory.
  sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, -1);
}

void Connection::Closer::operator()(sqlite3* connection) const { sqlite3_close(connection); }

Connection::Connection() = default;

Connection::~Connection() = default;

Connection::Connection(Connection&& other) noexcept { *this = std::move(other); }

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this == &other) return *this;
  Close();
  // The busy handler's state and the fault record live on the heap, so the engine's pointer to
  // the one and the statements' pointers to the other stay good.
  busy_wait_ = std::move(other.busy_wait_);
  file_fault_ = std::move(other.file_fault_);
  handle_ = std::move(other.handle_);
  open_ = other.open_;
  other.open_ = false;
  return *this;
}

Outcome Connection::Open(const std::string& path, Access access) {
  Close();
  file_fault_ = std::make_unique<FileFault>(FileFault::kNone);
  const int flags = SQLITE_OPEN_READWRITE | (access == Access::kCreate ? SQLITE_OPEN_CREATE : 0);
  sqlite3* connection = nullptr;
  // Each connection is used by one thread at a time: without its mutex, every column read and
  // bind of a copy is cheaper.
  const int result = sqlite3_open_v2(path.c_str(), &connection,
                                     flags | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, nullptr);
  // The engine usually hands back a connection even when the open fails; it is ours to close.
  handle_.reset(connection);
  open_ = result == SQLITE_OK;
  return Outcome::Of(result, connection != nullptr ? sqlite3_errmsg(connection) : nullptr);
}

void Connection::Close() {
  handle_.reset();
  busy_wait_.reset();
  open_ = false;
}

void Connection::LeaveWriteAheadLogOnClose() {
  if (open_) sqlite3_db_config(handle_.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

void Connection::WaitWhenBusy(int milliseconds) {
  if (!open_) return;
  busy_wait_ = std::make_unique<BusyWait>(milliseconds);
  busy_wait_->InstallOn(handle_.get());
}

void Connection::NoteFault(int result) {
  if (file_fault_ && *file_fault_ == FileFault::kNone) *file_fault_ = FileFaultOf(result);
}

Outcome Connection::Execute(const std::string& sql) {
  if (!open_) return Outcome::Refused();
  char* message = nullptr;
  const int result = sqlite3_exec(handle_.get(), sql.c_str(), nullptr, nullptr, &message);
  NoteFault(result);
  Outcome outcome = Outcome::Of(result, message);
  sqlite3_free(message);
  return outcome;
}

Outcome Connection::Run(const std::string& sql, std::string* first_value) {
  Statement statement;
  const Outcome compiled = Prepare(sql, statement);
  if (!compiled.Done()) return compiled;
  int result = SQLITE_ROW;
  while (result == SQLITE_ROW) {
    result = statement.Step();
    if (result == SQLITE_ROW && first_value != nullptr) {
      *first_value = statement.ColumnText(0);
      first_value = nullptr;
    }
  }
  return Outcome::Of(result, sqlite3_errmsg(handle_.get()));
}

Outcome Connection::Prepare(const std::string& sql, Statement& statement) {
  statement = Statement();
  if (!open_) return Outcome::Refused();
  sqlite3_stmt* compiled = nullptr;
  // The tail is ignored: only the first statement of the text is compiled.
  const int result = sqlite3_prepare_v2(handle_.get(), sql.data(), static_cast<int>(sql.size()),
                                        &compiled, nullptr);
  statement = Statement(compiled, file_fault_.get());
  NoteFault(result);
  return Outcome::Of(result, sqlite3_errmsg(handle_.get()));
}

std::string Connection::ErrorMessage() const {
  return handle_ ? sqlite3_errmsg(handle_.get()) : "";
}

bool Connection::HeldElsewhere() {
  if (!open_ || InTransaction()) return false;
  // An exclusive transaction waits until no other program reads the file (in rollback-journal
  // mode) or writes it (in write-ahead-log mode): the locks that a commit needs.
  const Outcome exclusive = Execute("BEGIN EXCLUSIVE;");
  if (exclusive.Done()) (void)Execute("ROLLBACK;");
  return exclusive.kind == Outcome::Kind::kHeldElsewhere;
}

bool Connection::InTransaction() const {
  return open_ && sqlite3_get_autocommit(handle_.get()) == 0;
}

void Connection::FreePagesWithoutErasing() {
  if (open_) (void)Run("PRAGMA secure_delete=OFF;");
}

void Connection::KeepPagesInMemory(int kibibytes) {
  // Negative: a size in KiB rather than a number of pages.
  if (open_) (void)Run("PRAGMA cache_size=-" + std::to_string(kibibytes) + ";");
}
