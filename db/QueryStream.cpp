// The rows of one query, streamed: counted first, then read one by one.
#include "db/QueryStream.h"

#include <sqlite3.h>

#include "platform/RunLog.h"
#include "db/DatabaseHandler.h"

namespace {
// The same cadence as DatabaseHandler::Query: a yield as the 5001st row since the last is read.
constexpr uint32_t kRowsBetweenYields = 5000;
}  // namespace

QueryStream::QueryStream(DatabaseHandler& source, const std::string& sql)
    : source_(source), sql_(sql) {
  if (source_.RefuseIfNotConnected()) return;
  // Inside a transaction the caller opened, that one already keeps both passes on the same rows.
  in_transaction_ = !source_.InTransaction() && source_.ExecuteQuietly("BEGIN;");
  if (!source_.Prepare(sql, rows_)) WriteLog("Table problem: " + sql + "\n");
}

QueryStream::~QueryStream() {
  rows_ = Statement();  // a statement still reading would keep the transaction from ending
  if (in_transaction_) source_.ExecuteQuietly("COMMIT;");
}

uint32_t QueryStream::Count() {
  if (!rows_.IsValid()) return 0;
  // The query has no WHERE and no ORDER BY, so the engine folds this into a count of the table's
  // entries, several times cheaper than stepping through rows of up to 26 columns.
  Statement count;
  if (source_.Prepare("SELECT count(*) FROM (" + sql_ + ")", count) && count.Step() == SQLITE_ROW) {
    const int64_t rows = count.ColumnInt64(0);
    if (count.Step() == SQLITE_DONE && rows >= 0 && rows <= UINT32_MAX) {
      return static_cast<uint32_t>(rows);
    }
  }
  return CountByReading();
}

uint32_t QueryStream::CountByReading() {
  uint32_t count = 0;
  uint32_t rows_since_yield = 0;
  while (rows_.Step() == SQLITE_ROW) {
    if (++rows_since_yield > kRowsBetweenYields) {
      source_.YieldWhileReading();
      rows_since_yield = 0;
    }
    ++count;
  }
  rows_.Reset();
  return count;
}

bool QueryStream::Next() { return rows_.Step() == SQLITE_ROW; }
