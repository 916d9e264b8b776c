// A query's rows read in short read transactions: its table's row ids split into ranges, each
// counted and read in a transaction of its own, so that another program commits in between.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/ReadTransaction.h"
#include "db/Statement.h"
#include "db/StreamStep.h"

class Connection;

// The rows are counted first, range by range, noting where each piece of the table begins, then
// read range by range, each range whole pieces, and end at the highest row id there was when
// the reading was planned. Ranges are sized by how long the last one took. `source` must
// outlive the reads, and nothing else may use it meanwhile.
class ShortReads {
 public:
  // Within a read transaction open on `source`, which the caller ends afterwards: notes the
  // lowest and the highest row id of `table` (named as SQL names it) and compiles the statements
  // that count and read the rows of `sql` with ids in one range. `sql` must read each row of
  // that table on its own, in the order of its row ids, which the table knows as `row_id`, in
  // `columns` columns. Null where one of them does not compile.
  static std::unique_ptr<ShortReads> Plan(Connection& source, const std::string& sql,
                                          const std::string& table, const std::string& row_id,
                                          int columns);
  ShortReads(const ShortReads&) = delete;
  ShortReads& operator=(const ShortReads&) = delete;
  ~ShortReads();

  // The rows, counted range by range; -1 where a range could not be counted (another program
  // held the file through each of its starts, say). Once, before the first Step().
  int64_t Count();
  // Steps to the next row; before each range, says once that none is open (kBetweenReads).
  StreamStep Step();
  // Ends the range being read where it stands: the rows left are not wanted.
  void Stop();
  // The statement whose current row Step() came to.
  const Statement& Rows() const { return range_rows_; }

 private:
  // A range of the count: its result (SQLITE_ROW where it was counted), its rows and pieces.
  struct CountedRange;

  explicit ShortReads(Connection& source);
  // Compiles the statements of Plan(); false where one does not compile.
  bool Compile(const std::string& sql, const std::string& table, const std::string& row_id,
               int columns);
  // Counts up to `rows` rows in whole pieces from row id `from` on, in a read transaction of
  // its own.
  CountedRange CountRange(int64_t from, int64_t rows);
  // Within a read transaction: sets `next` to the row id that follows `rows` rows from row id
  // `from` on, where the next piece starts. Answers SQLITE_ROW where there is such a row up to
  // the highest id, SQLITE_DONE where none is left, else the failure.
  int NextStart(int64_t from, int64_t rows, int64_t& next);
  // Begins the next range, the next pieces from where the last one ended.
  void BeginRange();
  // Ends the range's read transaction before it has read a row, to begin it again.
  void RetryRange();
  // Ends the current range's read transaction; false when no range is left.
  bool EndRange();

  Connection& source_;
  // The current range's; declared before the statements, which must be finished before it ends.
  std::optional<ReadTransaction> read_;
  Statement range_rows_;   // the rows whose ids lie in [?1, ?2]
  Statement count_range_;  // how many rows the query has with ids in [?1, ?2]
  Statement next_start_;   // NextStart()
  int64_t first_id_ = 0;
  int64_t last_id_ = 0;
  // The row id where each piece of the table begins, as counted: a range reads whole pieces.
  std::vector<int64_t> piece_starts_;
  size_t next_piece_ = 0;
  size_t range_first_piece_ = 0;
  int64_t pieces_per_read_;  // in the next range
  bool in_range_ = false;
  bool ranges_left_ = false;
  bool paused_ = false;  // the pause before the next range has been said
  int busy_starts_ = 0;  // starts of the current range that met another program's lock
  std::chrono::steady_clock::time_point range_began_;
};
