// The rows of one query, streamed: counted first, then read one by one, both passes seeing the
// same rows, so a table of any size is copied in constant memory.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/Connection.h"
#include "db/Outcome.h"
#include "db/ReadTransaction.h"
#include "db/Statement.h"

// How long the stream may keep the source's read lock, which keeps another program's writes out
// of a file in rollback-journal mode.
enum class SourceReads {
  // One read transaction from construction to destruction (or the one the connection already
  // has open), so that rows another program adds in between are seen by neither pass.
  kOneTransaction,
  // The highest row id noted in one short read transaction; the rows then counted and read in
  // short ones, each range the next so many rows up to that id. The caller states so only for
  // a query that reads each row of the one table it names on its own, as a plain list of its
  // columns does (the stages' queries are such, as schema/ says). Where the file does not allow
  // it (the table is no ordinary rowid table, or an index holds every column the query reads, so
  // that a scan may read the index in its own order), it reads as kOneTransaction.
  kShortTransactions,
};

// What one step of a stream came to.
enum class StreamStep {
  kRow,
  // Read in short transactions: one has ended and the next has not begun, the one moment a
  // reader may wait without holding up another program's writes. The next step begins it.
  kBetweenReads,
  kEnd,  // no row is left, or a step failed
};

// A query that cannot be compiled has no rows (Compiled() says why); a step that fails part-way
// ends the rows there. The stream holds the source's connection from its construction until
// HandBack(): nothing else can use it meanwhile, on any thread.
class QueryStream {
 public:
  // `table` names the one table that `sql` reads, as SQL (quoted, qualified where needed), so
  // that the count can be checked against the table itself; empty when there is none to name.
  QueryStream(Connection source, const std::string& sql, const std::string& table = "",
              SourceReads reads = SourceReads::kOneTransaction);
  QueryStream(const QueryStream&) = delete;
  QueryStream& operator=(const QueryStream&) = delete;
  ~QueryStream();

  // Ends the reading (the read transaction open, the statements) and hands the connection back;
  // the stream then has no rows.
  Connection HandBack();

  // The number of rows the query returns, counted without decoding them. Read in short
  // transactions, they are counted range by range in such transactions too, from the table
  // itself. Else the engine counts them in the one transaction, and where it counted an index,
  // the count is checked against the table's; where they differ (a damaged index, which the
  // quick check does not look for), no table is named, or the engine cannot count (a damaged
  // table), every row is read to count it.
  uint32_t Count();
  // Steps to the next row, or says where the reading stands.
  StreamStep Step();
  // Whether the query compiled; when not, there are no rows.
  bool IsValid() const { return rows_.IsValid(); }
  // What compiling the query came to: refused where the source is not open.
  const Outcome& Compiled() const { return compiled_; }
  // Stops reading in short transactions where it stands, ending the one open: the rows left in
  // the current range are not wanted.
  void StopShortReads();
  // Whether the rows are read in short transactions (known once counted).
  bool ReadsInShortTransactions() const { return chunk_.IsValid(); }
  // Whether a query that reads each row of its table on its own (a plain list of its columns)
  // gives the rows in the order of their row ids: the table is an ordinary rowid table and no
  // index holds every column the query reads. From the file's schema; false where it cannot be
  // read. Known once counted, before the rows are read.
  bool InRowIdOrder();
  // The current row's columns, in the query's order; texts are valid until the next Step().
  int ColumnCount() const { return rows_.ColumnCount(); }
  const char* Text(int column) const { return current_->ColumnText(column); }
  // A column of the current row as the engine holds it (Statement::ColumnValue).
  sqlite3_value* Value(int column) const { return current_->ColumnValue(column); }

 private:
  uint32_t CountByReading();
  // The one number `sql` answers, or -1.
  int64_t CountOf(const std::string& sql);
  // The names of the query's columns: for a plain list of a table's columns, the table's own.
  std::vector<std::string> ColumnNames() const;
  // Within the constructor's transaction: compiles the statements that count and read one range
  // of row ids, where the table allows it, notes the ids there are, and ends the transaction.
  // False (and the transaction still open) where the table does not allow it.
  bool PrepareShortReads();
  // The query's rows, counted range by range, each range in a short read transaction, noting
  // where each piece of the table begins (piece_starts_); -1 where a range could not be counted.
  int64_t CountByRanges();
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

  // Declared first, so that it is closed (where it was not handed back) after the statements.
  Connection source_;
  std::string sql_;
  std::string table_;
  std::string table_name_;  // as the schema spells it, without the quotes
  SourceReads reads_;
  // Declared before the statements, which must be finished before it ends.
  std::optional<ReadTransaction> read_;
  Outcome compiled_;
  Statement rows_;
  // The statement that reads the rows whose ids lie in [?1, ?2], and where the reading stands.
  Statement chunk_;
  Statement count_range_;  // how many rows the query has with ids in [?1, ?2]
  Statement next_start_;   // NextStart()
  Statement* current_ = &rows_;
  int64_t next_id_ = 0;  // where the count begins
  int64_t last_id_ = 0;
  // The row id where each piece of the table begins, as counted: a range reads whole pieces.
  std::vector<int64_t> piece_starts_;
  size_t next_piece_ = 0;
  size_t range_first_piece_ = 0;
  int64_t pieces_per_read_ = 0;
  bool in_range_ = false;
  bool ranges_left_ = false;
  bool paused_ = false;  // the pause before the next range has been said
  int busy_starts_ = 0;  // starts of the current range that met another program's lock
  std::chrono::steady_clock::time_point range_began_;
};
