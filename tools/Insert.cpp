// A prepared INSERT of the sample log through the engine's C interface.
#include "Insert.h"

#include <sqlite3.h>

#include <cstring>

#include "Failure.h"

// Runs one INSERT many times: the constructor prepares it, each value call binds the next
// parameter from the left, and Run stores the row and starts over. With shaper_ set, values go
// through Put, which lets the shaper alter them before binding; otherwise they bind at once.
// SQLite errors in preparing, binding and stepping become a Failure.
void StmtFinalizer::operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }

Insert::Insert(sqlite3* db, const char* sql, Shaper* shaper, const char* kinds) : db_(db) {
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
  // Owned before rc is checked, so the throw below cannot leak it; a failed prepare leaves raw
  // null.
  stmt_.reset(raw);
  if (rc != SQLITE_OK) throw Failure(std::string("cannot prepare insert: ") + sqlite3_errmsg(db));
  params_ = sqlite3_bind_parameter_count(raw);
  if (shaper && shaper->ChangesValues() && kinds) {
    if (std::strlen(kinds) != static_cast<std::size_t>(params_))
      throw Failure("internal error: the shape's kinds do not match the insert");
    shaper_ = shaper;
    // Only the pointer is kept, so the letters must live as long as the insert, as a string
    // literal does.
    kinds_ = kinds;
  }
}

Insert& Insert::Null() {
  return shaper_ ? Put(Value{}) : Check(sqlite3_bind_null(stmt_.get(), ++index_));
}

Insert& Insert::Int(std::int64_t v) {
  return shaper_ ? Put({Value::Type::Int, v, 0, {}})
                 : Check(sqlite3_bind_int64(stmt_.get(), ++index_, v));
}

Insert& Insert::Real(double v) {
  return shaper_ ? Put({Value::Type::Real, 0, v, {}})
                 : Check(sqlite3_bind_double(stmt_.get(), ++index_, v));
}

Insert& Insert::Text(const std::string& v) {
  if (shaper_) return Put({Value::Type::Text, 0, 0, v});
  return Check(sqlite3_bind_text(stmt_.get(), ++index_, v.data(), static_cast<int>(v.size()),
                                 SQLITE_TRANSIENT));
}

void Insert::Run() {
  // A miscounted row would silently shift columns; refuse it instead.
  if (index_ != params_) throw Failure("internal error: insert bound a wrong number of values");
  if (sqlite3_step(stmt_.get()) != SQLITE_DONE)
    throw Failure(std::string("insert failed: ") + sqlite3_errmsg(db_));
  // A stepped statement refuses new bindings until it is reset. Old values survive the reset, but
  // the count check above makes every row replace them all.
  sqlite3_reset(stmt_.get());
  index_ = 0;
  if (shaper_) shaper_->EndRow();
}

Insert& Insert::Check(int rc) {
  if (rc != SQLITE_OK) throw Failure(std::string("cannot bind value: ") + sqlite3_errmsg(db_));
  return *this;
}

Insert& Insert::Put(Value v) {
  // Checked before kinds_ is read, as it has exactly params_ letters; the direct path leaves an
  // extra value to SQLite's own range error.
  if (index_ >= params_) throw Failure("internal error: insert bound too many values");
  shaper_->Apply(kinds_[index_], static_cast<std::size_t>(index_), v);
  sqlite3_stmt* stmt = stmt_.get();
  switch (v.type) {
    case Value::Type::Null:
      return Check(sqlite3_bind_null(stmt, ++index_));
    case Value::Type::Int:
      return Check(sqlite3_bind_int64(stmt, ++index_, v.i));
    case Value::Type::Real:
      return Check(sqlite3_bind_double(stmt, ++index_, v.r));
    case Value::Type::Text:
      return Check(sqlite3_bind_text(stmt, ++index_, v.t.data(), static_cast<int>(v.t.size()),
                                     SQLITE_TRANSIENT));
  }
  return *this;
}
