// The rows of one query, streamed: counted first, then read one by one.
#include "db/QueryStream.h"

#include <sqlite3.h>

#include <cstring>

#include "db/Connection.h"

QueryStream::QueryStream(Connection& source, const std::string& sql, const std::string& table,
                         std::function<void()> while_counting)
    : source_(source), sql_(sql), table_(table), while_counting_(std::move(while_counting)) {
  if (!source_.IsOpen()) {
    compiled_ = Outcome::Refused();
    return;
  }
  // Inside a transaction the caller opened, that one already keeps both passes on the same rows.
  if (!source_.InTransaction()) read_.emplace(source_, Transaction::Kind::kDeferred);
  compiled_ = source_.Prepare(sql, rows_);
}

QueryStream::~QueryStream() = default;

uint32_t QueryStream::Count() {
  if (!rows_.IsValid()) return 0;
  // The query has no WHERE and no ORDER BY, so the engine folds this into a count of the entries
  // of the table or of its smallest index, several times cheaper than stepping through rows of
  // up to 26 columns. The query itself reads the table.
  const std::string count = "SELECT count(*) FROM (" + sql_ + ")";
  const int64_t rows = CountOf(count);
  if (rows < 0 || rows > UINT32_MAX) return CountByReading();
  if (CountsAnIndex(count) &&
      (table_.empty() || CountOf("SELECT count(*) FROM " + table_ + " NOT INDEXED") != rows)) {
    return CountByReading();
  }
  return static_cast<uint32_t>(rows);
}

int64_t QueryStream::CountOf(const std::string& sql) {
  Statement count;
  if (!source_.Prepare(sql, count).Done() || count.Step() != SQLITE_ROW) return -1;
  const int64_t rows = count.ColumnInt64(0);
  return count.Step() == SQLITE_DONE ? rows : -1;
}

bool QueryStream::CountsAnIndex(const std::string& sql) {
  Statement plan;
  if (!source_.Prepare("EXPLAIN QUERY PLAN " + sql, plan).Done()) return true;
  bool index = false;
  // Each row's fourth column says how one table is read, e.g. "SCAN Sessions USING COVERING
  // INDEX SessionsByStart".
  while (plan.Step() == SQLITE_ROW) {
    if (std::strstr(plan.ColumnText(3), "INDEX") != nullptr) index = true;
  }
  return index;
}

uint32_t QueryStream::CountByReading() {
  uint32_t count = 0;
  while (rows_.Step() == SQLITE_ROW) {
    if (while_counting_) while_counting_();
    ++count;
  }
  rows_.Reset();
  return count;
}

bool QueryStream::Next() { return rows_.Step() == SQLITE_ROW; }
