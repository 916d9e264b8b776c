// The rows of one query, streamed: counted first, then read one by one.
#include "db/QueryStream.h"

#include <sqlite3.h>

#include <utility>
#include <vector>

#include "db/Connection.h"
#include "db/ShortReads.h"
#include "db/TableSchema.h"

namespace {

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
  // Inside a transaction the caller opened, that one already keeps both passes on the same rows.
  if (source_.IsOpen() && !source_.InTransaction()) read_.emplace(source_);
  // A query that does not compile, or a source that is not open, leaves no statement to step.
  (void)source_.Prepare(sql, rows_);
}

QueryStream::~QueryStream() = default;

Connection QueryStream::HandBack() {
  // The statements first: the transaction cannot end while one still reads within it.
  current_ = &rows_;
  short_reads_.reset();
  rows_ = Statement();
  read_.reset();
  return std::move(source_);
}

uint32_t QueryStream::Count() {
  if (!rows_.IsValid()) return 0;
  if (StartShortReads()) {
    // Counted range by range as it will be read, so that a table of any size keeps no other
    // program's commit out for long; the rows there are then those of the table itself.
    const int64_t rows = short_reads_->Count();
    if (rows >= 0 && rows <= UINT32_MAX) return static_cast<uint32_t>(rows);
    // Another program held the file on and on: counted and read in one transaction after all.
    current_ = &rows_;
    short_reads_.reset();
    read_.emplace(source_);
  }
  return CountInOneTransaction();
}

bool QueryStream::StartShortReads() {
  // The caller states that the query reads each row of the table on its own, in the order of
  // their row ids when the table is scanned; the file must agree, and leave the row id a name.
  if (reads_ != SourceReads::kShortTransactions || !read_ || !InRowIdOrder()) return false;
  const std::string row_id = TableSchema(source_, table_name_).FreeRowIdName();
  if (row_id.empty()) return false;
  short_reads_ = ShortReads::Plan(source_, sql_, table_, row_id, rows_.ColumnCount());
  if (!short_reads_) return false;
  // From here on the source is counted and read range by range.
  current_ = &short_reads_->Rows();
  read_.reset();
  return true;
}

uint32_t QueryStream::CountInOneTransaction() {
  // The query has no WHERE and no ORDER BY, so the engine folds this into a count of the entries
  // of the table or of its smallest index, several times cheaper than stepping through rows of
  // up to 26 columns. The query itself reads the table.
  const int64_t rows = CountOf("SELECT count(*) FROM (" + sql_ + ")");
  if (rows < 0 || rows > UINT32_MAX || table_.empty()) return CountByReading();
  // A damaged index may hold fewer or more entries than the table.
  if (TableSchema(source_, table_name_).HasIndex() &&
      CountOf("SELECT count(*) FROM " + table_ + " NOT INDEXED") != rows) {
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

uint32_t QueryStream::CountByReading() {
  uint32_t count = 0;
  while (rows_.Step() == SQLITE_ROW) ++count;
  rows_.Reset();
  return count;
}

bool QueryStream::InRowIdOrder() {
  if (!in_row_id_order_) {
    // A scan of an ordinary rowid table (not a view, a virtual table or one without row ids)
    // reads it in the order of its row ids, unless an index holds every column the query reads:
    // the engine then scans that index instead, in its own order.
    bool in_order = rows_.IsValid() && !table_name_.empty();
    if (in_order) {
      const TableSchema table(source_, table_name_);
      in_order = table.IsRowIdTable() && !table.HasIndexHolding(ColumnNames());
    }
    in_row_id_order_ = in_order;
  }
  return *in_row_id_order_;
}

std::vector<std::string> QueryStream::ColumnNames() const {
  std::vector<std::string> names;
  for (int column = 0; column < rows_.ColumnCount(); ++column) {
    names.emplace_back(rows_.ColumnName(column));
  }
  return names;
}

StreamStep QueryStream::Step() {
  if (short_reads_) return short_reads_->Step();
  return rows_.Step() == SQLITE_ROW ? StreamStep::kRow : StreamStep::kEnd;
}

void QueryStream::StopShortReads() {
  if (short_reads_) short_reads_->Stop();
}
