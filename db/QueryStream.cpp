// The rows of one query, streamed: counted first, then read one by one.
#include "db/QueryStream.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <regex>
#include <vector>

#include "db/Connection.h"

namespace {

// Row ids read in one short transaction, at first and at most: a range's rows wait in memory
// for their writer, and its read transaction stays well under a second even on a slow disk.
constexpr int64_t kFirstIdsPerRead = 1024;
constexpr int64_t kMostIdsPerRead = 8192;
constexpr int64_t kFewestIdsPerRead = 64;
// Starts of one range that may meet another program's lock held past the connection's wait.
constexpr int kBusyStarts = 6;
// A range that took longer than this is halved for the next one.
constexpr std::chrono::milliseconds kLongestRead(200);

// Whether two names are one to the engine, which tells letters apart only in their case.
bool SameName(const std::string& first, const std::string& second) {
  return sqlite3_stricmp(first.c_str(), second.c_str()) == 0;
}

}  // namespace

QueryStream::QueryStream(Connection& source, const std::string& sql, const std::string& table,
                         SourceReads reads)
    : source_(source), sql_(sql), table_(table), reads_(reads) {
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
  uint32_t counted = 0;
  if (rows < 0 || rows > UINT32_MAX) {
    counted = CountByReading();
  } else if (CountsAnIndex(count) && (table_.empty() || CountOf("SELECT count(*) FROM " + table_ +
                                                                " NOT INDEXED") != rows)) {
    counted = CountByReading();
  } else {
    counted = static_cast<uint32_t>(rows);
  }
  if (reads_ == SourceReads::kShortTransactions && read_) PrepareShortReads();
  return counted;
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
  while (rows_.Step() == SQLITE_ROW) ++count;
  rows_.Reset();
  return count;
}

std::string QueryStream::OnlyPlanLine(const std::string& sql) {
  Statement plan;
  if (!source_.Prepare("EXPLAIN QUERY PLAN " + sql, plan).Done()) return "";
  std::vector<std::string> lines;
  while (plan.Step() == SQLITE_ROW) lines.emplace_back(plan.ColumnText(3));
  return lines.size() == 1 ? lines.front() : "";
}

void QueryStream::PrepareShortReads() {
  // Only a plain list of one table's columns, where some of them, reads each row of the table
  // on its own (no limit, aggregate, order or query of its own); read whole, it scans the table
  // in row id order (no index), so reading it range by range gives the same rows in the same
  // order.
  static const std::regex kPlainColumns(
      R"(\s*select\s+\w+(\s*,\s*\w+)*\s+from\s+\w+(\s+where\s(.*))?;?\s*)", std::regex::icase);
  static const std::regex kMoreThanAWhere(
      R"(\b(select|limit|offset|order|group|having|window|union|intersect|except)\b)",
      std::regex::icase);
  std::smatch parts;
  if (table_.empty() || !std::regex_match(sql_, parts, kPlainColumns) ||
      std::regex_search(parts[3].str(), kMoreThanAWhere)) {
    return;
  }
  const std::string plan = OnlyPlanLine(sql_);
  if (plan.rfind("SCAN ", 0) != 0 || plan.find(' ', 5) != std::string::npos) return;
  // The table the plan scans must be the one named, which the ranges stand for.
  const std::string table_name = plan.substr(5);
  if (!SameName(table_, "\"" + table_name + "\"")) return;
  // The row id under a name that no column of the table has taken.
  std::string id;
  for (const char* name : {"rowid", "_rowid_", "oid"}) {
    Statement column;
    if (!source_
             .Prepare("SELECT 1 FROM pragma_table_xinfo(?1) WHERE name = ?2 COLLATE NOCASE;",
                      column)
             .Done()) {
      return;
    }
    column.BindText(1, table_name.c_str());
    column.BindText(2, name);
    if (column.Step() == SQLITE_DONE) {
      id = name;
      break;
    }
  }
  if (id.empty()) return;
  // The table's name stands for the range of it, so the query's own text stays as it is.
  const std::string range = "WITH " + table_ + " AS (SELECT * FROM main." + table_ + " WHERE " +
                            id + " BETWEEN ?1 AND ?2) " + sql_;
  // Each from the ends of the table itself: an index (a damaged one, say) might hold others.
  Statement extent;
  const std::string from = " FROM main." + table_ + " NOT INDEXED)";
  if (!source_
           .Prepare("SELECT (SELECT min(" + id + ")" + from + ", (SELECT max(" + id + ")" + from,
                    extent)
           .Done() ||
      extent.Step() != SQLITE_ROW) {
    return;
  }
  const bool empty = extent.ColumnType(0) == SQLITE_NULL;
  const int64_t first = extent.ColumnInt64(0);
  const int64_t last = extent.ColumnInt64(1);
  extent = Statement();
  // The first row id from a given one on, so that a range never starts in a gap between ids.
  if (!source_
           .Prepare("SELECT " + id + " FROM main." + table_ + " NOT INDEXED WHERE " + id +
                        " >= ?1 ORDER BY " + id + " LIMIT 1",
                    next_row_)
           .Done()) {
    return;
  }
  const std::string range_plan = OnlyPlanLine(range);
  if (range_plan.find("INTEGER PRIMARY KEY") == std::string::npos ||
      !source_.Prepare(range, chunk_).Done() || chunk_.ColumnCount() != rows_.ColumnCount()) {
    chunk_ = Statement();
    return;
  }
  next_id_ = first;
  last_id_ = last;
  ranges_left_ = !empty;
  ids_per_read_ = kFirstIdsPerRead;
  current_ = &chunk_;
  // The count is done: from here on the source is read range by range.
  rows_.Reset();
  read_.reset();
}

bool QueryStream::BeginRange() {
  if (between_reads_) between_reads_();
  read_.emplace(source_, Transaction::Kind::kDeferred);
  next_row_.BindInt64(1, next_id_);
  const int step = next_row_.Step();
  const bool found = step == SQLITE_ROW && next_row_.ColumnInt64(0) <= last_id_;
  if (found) next_id_ = next_row_.ColumnInt64(0);
  next_row_.Reset();
  if ((step & 0xff) == SQLITE_BUSY) {
    // Held past the connection's wait: the range's own first step meets it and says so.
  } else if (!found) {
    read_.reset();
    ranges_left_ = false;
    return false;
  }
  // Counted apart from the ids, whose difference may not fit in them.
  const uint64_t room = static_cast<uint64_t>(last_id_) - static_cast<uint64_t>(next_id_);
  const int64_t end =
      room < static_cast<uint64_t>(ids_per_read_) ? last_id_ : next_id_ + ids_per_read_ - 1;
  range_first_ = next_id_;
  chunk_.BindInt64(1, next_id_);
  chunk_.BindInt64(2, end);
  ranges_left_ = end < last_id_;
  next_id_ = ranges_left_ ? end + 1 : end;
  range_began_ = std::chrono::steady_clock::now();
  in_range_ = true;
  return true;
}

void QueryStream::StopShortReads() {
  if (!chunk_.IsValid()) return;
  if (in_range_) EndRange();
  ranges_left_ = false;
}

void QueryStream::RetryRange() {
  chunk_.Reset();
  read_.reset();
  in_range_ = false;
  ranges_left_ = true;
  next_id_ = range_first_;
}

bool QueryStream::EndRange() {
  chunk_.Reset();
  read_.reset();
  in_range_ = false;
  const auto took = std::chrono::steady_clock::now() - range_began_;
  if (took > kLongestRead) {
    ids_per_read_ = std::max(kFewestIdsPerRead, ids_per_read_ / 2);
  } else if (took < kLongestRead / 4) {
    ids_per_read_ = std::min(kMostIdsPerRead, ids_per_read_ * 2);
  }
  return ranges_left_;
}

bool QueryStream::Next() {
  if (!chunk_.IsValid()) return rows_.Step() == SQLITE_ROW;
  int busy_starts = 0;
  for (;;) {
    const bool starting = !in_range_;
    if (starting && (!ranges_left_ || !BeginRange())) return false;
    const int result = chunk_.Step();
    if (result == SQLITE_ROW) return true;
    // Another program that held the file past the connection's wait kept this range from
    // starting: it is tried again, a few times, before the rows end as at any failing step.
    if (starting && (result & 0xff) == SQLITE_BUSY && ++busy_starts < kBusyStarts) {
      RetryRange();
      continue;
    }
    const bool more = EndRange();
    // A step that fails ends the rows there, as it does in one transaction.
    if (result != SQLITE_DONE || !more) {
      ranges_left_ = false;
      return false;
    }
  }
}
