// The rows of one query, streamed: counted first, then read one by one, both passes seeing the
// same rows, so a table of any size is copied in constant memory.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "db/Outcome.h"
#include "db/Statement.h"
#include "db/Transaction.h"

class Connection;

// Holds a read transaction on the source from construction to destruction (or reads within the
// one its connection already has open), so that rows another program adds in between are seen by
// neither pass. A query that cannot be compiled has no rows (Compiled() says why); a step that
// fails part-way ends the rows there. `source` must outlive the stream.
class QueryStream {
 public:
  // `table` names the one table that `sql` reads, as SQL (quoted, qualified where needed), so
  // that the count can be checked against the table itself; empty when there is none to name.
  // `while_counting` is called for every row read to count it, where the rows must be read.
  QueryStream(Connection& source, const std::string& sql, const std::string& table = "",
              std::function<void()> while_counting = {});
  QueryStream(const QueryStream&) = delete;
  QueryStream& operator=(const QueryStream&) = delete;
  ~QueryStream();

  // The number of rows the query returns. The engine counts them without decoding them, and
  // where it counted an index, checks that count against the table's; where they differ (a
  // damaged index, which the quick check does not look for), no table is named, or the engine
  // cannot count (a damaged table), every row is read to count it.
  uint32_t Count();
  // Steps to the next row; false at the end or at a failure.
  bool Next();
  // Whether the query compiled; when not, there are no rows.
  bool IsValid() const { return rows_.IsValid(); }
  // What compiling the query came to: refused where the source is not open.
  const Outcome& Compiled() const { return compiled_; }
  // The current row's columns, in the query's order; texts are valid until the next Next().
  int ColumnCount() const { return rows_.ColumnCount(); }
  const char* Text(int column) const { return rows_.ColumnText(column); }

 private:
  uint32_t CountByReading();
  // The one number `sql` answers, or -1.
  int64_t CountOf(const std::string& sql);
  bool CountsAnIndex(const std::string& sql);

  Connection& source_;
  std::string sql_;
  std::string table_;
  std::function<void()> while_counting_;
  // Declared before the rows, which must be finished before it ends.
  std::optional<Transaction> read_;
  Outcome compiled_;
  Statement rows_;
};
