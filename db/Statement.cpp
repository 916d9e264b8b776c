// A compiled SQL statement, finalized by its one owner.
#include "db/Statement.h"

#include <sqlite3.h>

// Forwards each call to SQLite on the one handle a Statement owns. Parameters are bound first,
// Step then runs the statement, the column getters read the row it came to, and Reset readies it
// for another run. The column getters and binds pass the handle on unchecked, so they need a valid
// Statement.
void Statement::Finalizer::operator()(sqlite3_stmt* statement) const {
  sqlite3_finalize(statement);
}

int Statement::Step() {
  if (!statement_) return SQLITE_MISUSE;
  const int result = sqlite3_step(statement_.get());
  // Every row of a copy comes through here: only a failed step is worth classifying.
  const bool failed = result != SQLITE_ROW && result != SQLITE_DONE;
  // The first fault stays: once the record differs from kNone, later failures leave it alone.
  if (failed && file_fault_ != nullptr && *file_fault_ == FileFault::kNone) {
    *file_fault_ = FileFaultOf(result);
  }
  return result;
}

bool Statement::StepToRow() { return Step() == SQLITE_ROW; }

bool Statement::StepToDone() { return Step() == SQLITE_DONE; }

void Statement::Reset() {
  if (statement_) sqlite3_reset(statement_.get());
}

int Statement::ColumnCount() const {
  return statement_ ? sqlite3_column_count(statement_.get()) : 0;
}

const char* Statement::ColumnName(int index) const {
  const char* name = statement_ ? sqlite3_column_name(statement_.get(), index) : nullptr;
  return name != nullptr ? name : "";
}

const char* Statement::ColumnText(int index) const {
  const unsigned char* text = sqlite3_column_text(statement_.get(), index);
  return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

int64_t Statement::ColumnInt64(int index) const {
  // A NULL reads as 0, so a caller that must tell them apart asks ColumnType first.
  return sqlite3_column_int64(statement_.get(), index);
}

void Statement::BindText(int index, const char* text) {
  sqlite3_bind_text(statement_.get(), index, text, -1, SQLITE_STATIC);
}

void Statement::BindInt64(int index, int64_t value) {
  sqlite3_bind_int64(statement_.get(), index, value);
}

void Statement::BindDouble(int index, double value) {
  sqlite3_bind_double(statement_.get(), index, value);
}

// Ask before ColumnText converts the value: afterwards SQLite leaves the type undefined.
int Statement::ColumnType(int index) const { return sqlite3_column_type(statement_.get(), index); }

sqlite3_value* Statement::ColumnValue(int index) const {
  return sqlite3_column_value(statement_.get(), index);
}

void Statement::BindText(int index, const char* text, size_t size) {
  // The length travels as an int, so `size` must fit one.
  sqlite3_bind_text(statement_.get(), index, text, static_cast<int>(size), SQLITE_STATIC);
}
