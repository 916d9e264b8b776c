// The rows of one query, streamed: counted first, then read one by one.
#include "db/QueryStream.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "db/Connection.h"
#include "db/TableSchema.h"

namespace {

// The count splits the table into pieces of this many rows (by where each begins, so that
// ranges are sized in rows, not in row ids, which a log may spread thinly). A piece's end is
// found and its rows are counted in turn, while its pages are in the connection's cache.
constexpr int64_t kRowsPerPiece = 1024;
// Rows counted in one short transaction, at first and at most: counting a row costs a small
// part of reading it.
constexpr int64_t kFirstRowsPerCount = 16 * kRowsPerPiece;
constexpr int64_t kMostRowsPerCount = 256 * kRowsPerPiece;
// Pieces read in one short transaction, at first and at most: a range's rows wait in memory for
// their writer, and its read transaction stays well under a second even on a slow disk.
constexpr int64_t kFirstPiecesPerRead = 1;
constexpr int64_t kMostPiecesPerRead = 8;
// Starts of one range that may meet another program's lock held past the connection's wait.
constexpr int kBusyStarts = 6;
// A range that took longer than this is halved for the next one.
constexpr std::chrono::milliseconds kLongestRead(200);

// The size of the next range (rows or pieces), from how long the last one took.
int64_t Adapted(int64_t size, std::chrono::steady_clock::duration took, int64_t fewest,
                int64_t most) {
  if (took > kLongestRead) return std::max(fewest, size / 2);
  if (took < kLongestRead / 4) return std::min(most, size * 2);
  return size;
}

// A name as SQL quotes it ("Sessions"), as the schema spells it (Sessions).
std::string Unquoted(const std::string& name) {
  if (name.size() < 2 || name.front() != '"' || name.back() != '"') return name;
  std::string bare;
  for (size_t i = 1; i + 1 < name.size(); ++i) {
    bare += name[i];
    if (name[i] == '"') ++i;  // a doubled quote stands for one
  }
  return bare;
}

}  // namespace

QueryStream::QueryStream(Connection source, const std::string& sql, const std::string& table,
                         SourceReads reads)
    : source_(std::move(source)),
      sql_(sql),
      table_(table),
      table_name_(Unquoted(table)),
      reads_(reads) {
  if (!source_.IsOpen()) {
    compiled_ = Outcome::Refused();
    return;
  }
  // Inside a transaction the caller opened, that one already keeps both passes on the same rows.
  if (!source_.InTransaction()) read_.emplace(source_);
  compiled_ = source_.Prepare(sql, rows_);
}

QueryStream::~QueryStream() = default;

Connection QueryStream::HandBack() {
  // The statements first: the transaction cannot end while one still reads within it.
  current_ = &rows_;
  rows_ = Statement();
  chunk_ = Statement();
  count_range_ = Statement();
  next_start_ = Statement();
  read_.reset();
  in_range_ = false;
  ranges_left_ = false;
  return std::move(source_);
}

uint32_t QueryStream::Count() {
  if (!rows_.IsValid()) return 0;
  if (reads_ == SourceReads::kShortTransactions && read_ && PrepareShortReads()) {
    // Counted range by range as it will be read, so that a table of any size keeps no other
    // program's commit out for long; the rows there are then those of the table itself.
    const int64_t rows = CountByRanges();
    if (rows >= 0 && rows <= UINT32_MAX) return static_cast<uint32_t>(rows);
    // Another program held the file on and on: counted and read in one transaction after all.
    chunk_ = Statement();
    count_range_ = Statement();
    current_ = &rows_;
    ranges_left_ = false;
    read_.emplace(source_);
  }
  // The query has no WHERE and no ORDER BY, so the engine folds this into a count of the entries
  // of the table or of its smallest index, several times cheaper than stepping through rows of
  // up to 26 columns. The query itself reads the table.
  const std::string count = "SELECT count(*) FROM (" + sql_ + ")";
  const int64_t rows = CountOf(count);
  uint32_t counted = 0;
  if (rows < 0 || rows > UINT32_MAX) {
    counted = CountByReading();
  } else if (table_.empty() ||
             (TableSchema(source_, table_name_).HasIndex() &&
              CountOf("SELECT count(*) FROM " + table_ + " NOT INDEXED") != rows)) {
    counted = CountByReading();
  } else {
    counted = static_cast<uint32_t>(rows);
  }
  return counted;
}

int64_t QueryStream::CountByRanges() {
  int64_t counted = 0;
  int64_t from = next_id_;
  int64_t rows = kFirstRowsPerCount;
  int busy_starts = 0;
  bool left = ranges_left_;
  while (left) {
    const auto began = std::chrono::steady_clock::now();
    std::vector<int64_t> starts;  // of the range's pieces
    int64_t in_range = 0;
    int64_t next = from;
    bool more = true;
    int result = SQLITE_ROW;
    {
      // Each range in a read transaction of its own, ended before the next.
      const ReadTransaction read(source_);
      for (int64_t taken = 0; result == SQLITE_ROW && more && taken < rows;
           taken += kRowsPerPiece) {
        starts.push_back(next);
        result = NextStart(starts.back(), kRowsPerPiece, next);
        if (result != SQLITE_ROW && result != SQLITE_DONE) break;
        more = result == SQLITE_ROW;
        count_range_.BindInt64(1, starts.back());
        count_range_.BindInt64(2, more ? next - 1 : last_id_);
        result = count_range_.Step();
        if (result == SQLITE_ROW) in_range += count_range_.ColumnInt64(0);
        count_range_.Reset();
      }
    }
    if (result != SQLITE_ROW) {
      if ((result & 0xff) == SQLITE_BUSY && ++busy_starts < kBusyStarts) continue;
      return -1;
    }
    counted += in_range;
    piece_starts_.insert(piece_starts_.end(), starts.begin(), starts.end());
    busy_starts = 0;
    left = more;
    from = next;
    rows =
        Adapted(rows, std::chrono::steady_clock::now() - began, kRowsPerPiece, kMostRowsPerCount);
  }
  return counted;
}

int QueryStream::NextStart(int64_t from, int64_t rows, int64_t& next) {
  next_start_.BindInt64(1, from);
  next_start_.BindInt64(2, last_id_);
  next_start_.BindInt64(3, rows);
  const int result = next_start_.Step();
  if (result == SQLITE_ROW) next = next_start_.ColumnInt64(0);
  next_start_.Reset();
  return result;
}

int64_t QueryStream::CountOf(const std::string& sql) {
  Statement count;
  if (!source_.Prepare(sql, count).Done() || count.Step() != SQLITE_ROW) return -1;
  const int64_t rows = count.ColumnInt64(0);
  return count.Step() == SQLITE_DONE ? rows : -1;
}

bool QueryStream::InRowIdOrder() {
  if (ReadsInShortTransactions()) return true;  // what the short reads asked first
  if (!rows_.IsValid() || table_name_.empty()) return false;
  const TableSchema table(source_, table_name_);
  return table.IsRowIdTable() && !table.HasIndexHolding(ColumnNames());
}

std::vector<std::string> QueryStream::ColumnNames() const {
  std::vector<std::string> names;
  for (int column = 0; column < rows_.ColumnCount(); ++column) {
    names.emplace_back(rows_.ColumnName(column));
  }
  return names;
}

uint32_t QueryStream::CountByReading() {
  uint32_t count = 0;
  while (rows_.Step() == SQLITE_ROW) ++count;
  rows_.Reset();
  return count;
}

bool QueryStream::PrepareShortReads() {
  // The caller states that the query reads each row of the table on its own, in the order of
  // their row ids when the table is scanned (a plain list of its columns). The file decides the
  // rest: the table must be an ordinary rowid table of it (not a view, a virtual table or one
  // without row ids), and no index may hold every column the query reads, or the engine scans
  // that index instead, in its own order.
  if (table_name_.empty()) return false;
  const TableSchema table(source_, table_name_);
  if (!table.IsRowIdTable() || table.HasIndexHolding(ColumnNames())) return false;
  const std::string id = table.FreeRowIdName();
  if (id.empty()) return false;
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
    return false;
  }
  const bool empty = extent.ColumnType(0) == SQLITE_NULL;
  const int64_t first = extent.ColumnInt64(0);
  const int64_t last = extent.ColumnInt64(1);
  extent = Statement();
  // The row ids are those of an ordinary rowid table: the engine reads a range of them from
  // the table's tree directly.
  if (!source_.Prepare(range, chunk_).Done() || chunk_.ColumnCount() != rows_.ColumnCount()) {
    chunk_ = Statement();
    return false;
  }
  // The same range's rows counted, from the table itself: an index may hold others.
  const std::string counted_range = "WITH " + table_ + " AS (SELECT * FROM main." + table_ +
                                    " NOT INDEXED WHERE " + id + " BETWEEN ?1 AND ?2) " +
                                    "SELECT count(*) FROM (" + sql_ + ")";
  if (!source_.Prepare(counted_range, count_range_).Done() || !count_range_.IsValid()) {
    chunk_ = Statement();
    return false;
  }
  // Where the piece that follows a given number of rows from a given id on starts, walked
  // through the table's tree without reading the rows.
  if (!source_
           .Prepare("SELECT " + id + " FROM main." + table_ + " NOT INDEXED WHERE " + id +
                        " BETWEEN ?1 AND ?2 ORDER BY " + id + " LIMIT 1 OFFSET ?3",
                    next_start_)
           .Done() ||
      !next_start_.IsValid()) {
    chunk_ = Statement();
    return false;
  }
  next_id_ = first;
  last_id_ = last;
  ranges_left_ = !empty;
  pieces_per_read_ = kFirstPiecesPerRead;
  current_ = &chunk_;
  // From here on the source is counted and read range by range.
  read_.reset();
  return true;
}

void QueryStream::BeginRange() {
  // Another program's lock held past the connection's wait is met by the range's first step.
  read_.emplace(source_);
  range_first_piece_ = next_piece_;
  next_piece_ = std::min(piece_starts_.size(), next_piece_ + static_cast<size_t>(pieces_per_read_));
  ranges_left_ = next_piece_ < piece_starts_.size();
  chunk_.BindInt64(1, piece_starts_[range_first_piece_]);
  chunk_.BindInt64(2, ranges_left_ ? piece_starts_[next_piece_] - 1 : last_id_);
  range_began_ = std::chrono::steady_clock::now();
  in_range_ = true;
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
  paused_ = true;
  next_piece_ = range_first_piece_;
}

bool QueryStream::EndRange() {
  chunk_.Reset();
  read_.reset();
  in_range_ = false;
  pieces_per_read_ = Adapted(pieces_per_read_, std::chrono::steady_clock::now() - range_began_, 1,
                             kMostPiecesPerRead);
  return ranges_left_;
}

StreamStep QueryStream::Step() {
  if (!chunk_.IsValid()) return rows_.Step() == SQLITE_ROW ? StreamStep::kRow : StreamStep::kEnd;
  const bool starting = !in_range_;
  if (starting) {
    if (!ranges_left_) return StreamStep::kEnd;
    // No read transaction is open before a range: said once, then the range begins.
    if (!paused_) {
      paused_ = true;
      return StreamStep::kBetweenReads;
    }
    paused_ = false;
    BeginRange();
  }
  const int result = chunk_.Step();
  if (result == SQLITE_ROW) {
    if (starting) busy_starts_ = 0;
    return StreamStep::kRow;
  }
  // Another program that held the file past the connection's wait kept this range from
  // starting: it is begun again, a few times, before the rows end as at any failing step.
  if (starting && (result & 0xff) == SQLITE_BUSY && ++busy_starts_ < kBusyStarts) {
    RetryRange();
    return StreamStep::kBetweenReads;
  }
  const bool more = EndRange();
  // A step that fails ends the rows there, as it does in one transaction.
  if (result != SQLITE_DONE || !more) {
    ranges_left_ = false;
    return StreamStep::kEnd;
  }
  return Step();  // the pause before the next range
}
