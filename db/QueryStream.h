// The rows of one query, streamed: counted first, then read one by one, both passes seeing the
// same rows, so a table of any size is copied in constant memory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/Connection.h"
#include "db/ReadTransaction.h"
#include "db/Statement.h"
#include "db/StreamStep.h"

class ShortReads;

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

// A query that cannot be compiled (or a source that is not open) has no rows; a step that fails
// part-way ends the rows there. The stream holds the source's connection from its construction
// until HandBack(): nothing else can use it meanwhile, on any thread.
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
  // Stops reading in short transactions where it stands, ending the one open: the rows left in
  // the current range are not wanted.
  void StopShortReads();
  // Whether the rows are read in short transactions (known once counted).
  bool ReadsInShortTransactions() const { return short_reads_ != nullptr; }
  // Whether a query that reads each row of its table on its own (a plain list of its columns)
  // gives the rows in the order of their row ids: the table is an ordinary rowid table and no
  // index holds every column the query reads. From the file's schema; false where it cannot be
  // read. Asked of the file once, in the transaction it is first asked in.
  bool InRowIdOrder();
  // The query's columns; none where it did not compile.
  int ColumnCount() const { return rows_.ColumnCount(); }
  // A column of the current row, in the query's order, as the engine holds it
  // (Statement::ColumnValue): valid until the next Step(). Inline: the reader asks it of every
  // value it copies.
  sqlite3_value* Value(int column) const { return current_->ColumnValue(column); }

 private:
  // Where the caller states so and the file allows it: plans the short reads within the
  // constructor's transaction, and ends it. False (and the transaction still open) where not.
  bool StartShortReads();
  // Counted by the engine within the one read transaction, checked against the table.
  uint32_t CountInOneTransaction();
  uint32_t CountByReading();
  // The one number `sql` answers, or -1.
  int64_t CountOf(const std::string& sql);
  // The names of the query's columns: for a plain list of a table's columns, the table's own.
  std::vector<std::string> ColumnNames() const;

  // Declared first, so that it is closed (where it was not handed back) after the statements.
  Connection source_;
  std::string sql_;
  std::string table_;
  std::string table_name_;  // as the schema spells it, without the quotes
  SourceReads reads_;
  // The one read transaction; declared before the statements, which must be finished before it
  // ends.
  std::optional<ReadTransaction> read_;
  Statement rows_;
  // Read in short transactions: their plan, and the statements that count and read a range.
  std::unique_ptr<ShortReads> short_reads_;
  std::optional<bool> in_row_id_order_;  // InRowIdOrder(), once asked
  // The statement whose rows Step() comes to: `rows_`, or the short reads' (which stay put on
  // the heap until they are ended).
  const Statement* current_ = &rows_;
};
