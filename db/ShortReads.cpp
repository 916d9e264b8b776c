// A query's rows read in short read transactions, range by range of its table's row ids.
#include "db/ShortReads.h"

#include <sqlite3.h>

#include <algorithm>

#include "db/Connection.h"
#include "db/FileFault.h"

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

// The lowest and the highest row id of a table; none where it has no rows.
struct Extent {
  bool any = false;
  int64_t first = 0;
  int64_t last = 0;
};

// Each end from the table itself: an index (a damaged one, say) might hold others. False where
// they cannot be read.
bool ReadExtent(Connection& source, const std::string& table, const std::string& id,
                Extent& extent) {
  Statement ends;
  const std::string from = " FROM main." + table + " NOT INDEXED)";
  if (!source
           .Prepare("SELECT (SELECT min(" + id + ")" + from + ", (SELECT max(" + id + ")" + from,
                    ends)
           .Done() ||
      ends.Step() != SQLITE_ROW) {
    return false;
  }
  extent.any = ends.ColumnType(0) != SQLITE_NULL;
  extent.first = ends.ColumnInt64(0);
  extent.last = ends.ColumnInt64(1);
  return true;
}

}  // namespace

struct ShortReads::CountedRange {
  int result = SQLITE_ROW;
  int64_t rows = 0;
  std::vector<int64_t> starts;  // of its pieces
  int64_t next = 0;             // where the next range starts
  bool more = true;             // whether a next range is left
};

ShortReads::ShortReads(Connection& source)
    : source_(source), pieces_per_read_(kFirstPiecesPerRead) {}

ShortReads::~ShortReads() = default;

std::unique_ptr<ShortReads> ShortReads::Plan(Connection& source, const std::string& sql,
                                             const std::string& table, const std::string& row_id,
                                             int columns) {
  Extent extent;
  if (!ReadExtent(source, table, row_id, extent)) return nullptr;
  std::unique_ptr<ShortReads> reads(new ShortReads(source));
  if (!reads->Compile(sql, table, row_id, columns)) return nullptr;
  reads->first_id_ = extent.first;
  reads->last_id_ = extent.last;
  reads->ranges_left_ = extent.any;
  return reads;
}

bool ShortReads::Compile(const std::string& sql, const std::string& table, const std::string& id,
                         int columns) {
  // The table's name stands for the range of it, so the query's own text stays as it is. The
  // row ids are those of an ordinary rowid table: the engine reads a range of them from the
  // table's tree directly.
  const std::string range = "WITH " + table + " AS (SELECT * FROM main." + table + " WHERE " + id +
                            " BETWEEN ?1 AND ?2) " + sql;
  if (!source_.Prepare(range, range_rows_).Done() || range_rows_.ColumnCount() != columns) {
    return false;
  }
  // The same range's rows counted, from the table itself: an index may hold others.
  const std::string counted_range = "WITH " + table + " AS (SELECT * FROM main." + table +
                                    " NOT INDEXED WHERE " + id + " BETWEEN ?1 AND ?2) " +
                                    "SELECT count(*) FROM (" + sql + ")";
  if (!source_.Prepare(counted_range, count_range_).Done() || !count_range_.IsValid()) {
    return false;
  }
  // Where the piece that follows a given number of rows from a given id on starts, walked
  // through the table's tree without reading the rows.
  const std::string next_start = "SELECT " + id + " FROM main." + table + " NOT INDEXED WHERE " +
                                 id + " BETWEEN ?1 AND ?2 ORDER BY " + id + " LIMIT 1 OFFSET ?3";
  return source_.Prepare(next_start, next_start_).Done() && next_start_.IsValid();
}

int64_t ShortReads::Count() {
  int64_t counted = 0;
  int64_t from = first_id_;
  int64_t rows = kFirstRowsPerCount;
  int busy_starts = 0;
  bool left = ranges_left_;
  while (left) {
    const auto began = std::chrono::steady_clock::now();
    const CountedRange range = CountRange(from, rows);
    if (range.result != SQLITE_ROW) {
      if (HeldByAnother(range.result) && ++busy_starts < kBusyStarts) continue;
      return -1;
    }
    counted += range.rows;
    piece_starts_.insert(piece_starts_.end(), range.starts.begin(), range.starts.end());
    busy_starts = 0;
    left = range.more;
    from = range.next;
    rows =
        Adapted(rows, std::chrono::steady_clock::now() - began, kRowsPerPiece, kMostRowsPerCount);
  }
  return counted;
}

ShortReads::CountedRange ShortReads::CountRange(int64_t from, int64_t rows) {
  CountedRange range;
  range.next = from;
  // Each range in a read transaction of its own, ended before the next.
  const ReadTransaction read(source_);
  for (int64_t taken = 0; range.result == SQLITE_ROW && range.more && taken < rows;
       taken += kRowsPerPiece) {
    range.starts.push_back(range.next);
    range.result = NextStart(range.starts.back(), kRowsPerPiece, range.next);
    if (range.result != SQLITE_ROW && range.result != SQLITE_DONE) break;
    range.more = range.result == SQLITE_ROW;
    count_range_.BindInt64(1, range.starts.back());
    count_range_.BindInt64(2, range.more ? range.next - 1 : last_id_);
    range.result = count_range_.Step();
    if (range.result == SQLITE_ROW) range.rows += count_range_.ColumnInt64(0);
    count_range_.Reset();
  }
  return range;
}

int ShortReads::NextStart(int64_t from, int64_t rows, int64_t& next) {
  next_start_.BindInt64(1, from);
  next_start_.BindInt64(2, last_id_);
  next_start_.BindInt64(3, rows);
  const int result = next_start_.Step();
  if (result == SQLITE_ROW) next = next_start_.ColumnInt64(0);
  next_start_.Reset();
  return result;
}

StreamStep ShortReads::Step() {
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
  const int result = range_rows_.Step();
  if (result == SQLITE_ROW) {
    if (starting) busy_starts_ = 0;
    return StreamStep::kRow;
  }
  // Another program that held the file past the connection's wait kept this range from
  // starting: it is begun again, a few times, before the rows end as at any failing step.
  if (starting && HeldByAnother(result) && ++busy_starts_ < kBusyStarts) {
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

void ShortReads::Stop() {
  if (in_range_) EndRange();
  ranges_left_ = false;
}

void ShortReads::BeginRange() {
  // Another program's lock held past the connection's wait is met by the range's first step.
  read_.emplace(source_);
  range_first_piece_ = next_piece_;
  next_piece_ = std::min(piece_starts_.size(), next_piece_ + static_cast<size_t>(pieces_per_read_));
  ranges_left_ = next_piece_ < piece_starts_.size();
  range_rows_.BindInt64(1, piece_starts_[range_first_piece_]);
  range_rows_.BindInt64(2, ranges_left_ ? piece_starts_[next_piece_] - 1 : last_id_);
  range_began_ = std::chrono::steady_clock::now();
  in_range_ = true;
}

void ShortReads::RetryRange() {
  range_rows_.Reset();
  read_.reset();
  in_range_ = false;
  ranges_left_ = true;
  paused_ = true;
  next_piece_ = range_first_piece_;
}

bool ShortReads::EndRange() {
  range_rows_.Reset();
  read_.reset();
  in_range_ = false;
  pieces_per_read_ = Adapted(pieces_per_read_, std::chrono::steady_clock::now() - range_began_, 1,
                             kMostPiecesPerRead);
  return ranges_left_;
}
