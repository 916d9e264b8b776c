// Copies every row of one source query into one output table: one stage of the run.
#include "app/TransferTable.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/DatabaseHandler.h"
#include "app/FaultReason.h"
#include "app/ProgressValue.h"
#include "db/ColumnAffinity.h"
#include "db/QueryStream.h"
#include "db/ReadAhead.h"
#include "db/RowBatch.h"
#include "db/ValueText.h"
#include "platform/Desktop.h"
#include "platform/RunLog.h"
#include "schema/TransferStages.h"

namespace {

std::string Format(const char* format, unsigned first, unsigned second = 0) {
  char line[128];
  std::snprintf(line, sizeof line, format, first, second);
  return line;
}

// Where a stage stopped because its output's file failed, how many of the rows it counted were
// not tried, and why.
std::string StoppedLine(const TransferStage& stage, uint32_t rows_tried, uint32_t row_count,
                        FileFault fault) {
  const uint32_t untried = row_count > rows_tried ? row_count - rows_tried : 0;
  const std::string rest = untried == 0 ? "no row came after it"
                           : untried == 1
                               ? "the one row after it was not tried"
                               : "the " + std::to_string(untried) + " rows after it were not tried";
  return std::string("Stopped the ") + stage.output_table + " table at row " +
         std::to_string(rows_tried) + " of " + std::to_string(row_count) + ", because " +
         FaultReason(fault) + ": " + rest + ".\n";
}

// One row of a batch read ahead: texts, integers where they store as their text would, and reals
// whose text the writer makes.
struct BatchRow {
  const RowBatch& batch;
  size_t row;
  int columns;
  int ColumnCount() const { return columns; }
  RowBatch::Kind KindOf(int column) const { return batch.KindOf(row, column); }
  int64_t Integer(int column) const { return batch.Integer(row, column); }
  double Real(int column) const { return batch.Real(row, column); }
  const char* Text(int column) const { return batch.Text(row, column); }
  void BindText(Statement& insert, int parameter, int column) const {
    insert.BindText(parameter, Text(column), batch.TextSize(row, column));
  }
};

// Writes rows into the stage's table, one at a time or (while none fails) a group at a time.
// Inserts go through compiled statements with the rows' texts bound as text, which the column's
// affinity stores exactly as it would the same text quoted in a literal statement (an integer bound
// as it is, only where it stores the same). When that statement cannot be compiled (a table of
// another shape, an output that is not open), each row falls back to its literal statement, so the
// log shows the same failure for every row as it would have.
class RowWriter {
 public:
  // Rows that go in through one statement while none of them fails: each statement run costs
  // the engine a cursor opened on the table and a descent to the row's place, where the rows of
  // one statement share both.
  static constexpr size_t kGroupRows = 32;

  // What came of writing a group of rows.
  enum class Group { kWritten, kWriteOneByOne, kFileFailed };

  // Groups only rows that come `in_key_order` (into their table's end, one after the other): a
  // group of rows that land all over their table has to keep a copy of each page it changes, to
  // undo itself should one of them fail, and costs more than it saves.
  RowWriter(const TransferStage& stage, DatabaseHandler& output, int columns, bool in_key_order)
      : stage_(stage), output_(output), insert_into_(InsertInto(stage)) {
    if (columns == 0) return;  // no query, so no rows to write
    std::string row = "(";
    for (int column = 0; column < columns; ++column) row += column == 0 ? "?" : ",?";
    row += std::string(stage.extra_values) + ")";
    if (!output_.connection().Prepare(insert_into_ + "VALUES" + row + ";", insert_).Done() ||
        !insert_.IsValid()) {
      return;
    }
    if (in_key_order) {
      std::string rows = insert_into_ + "VALUES" + row;
      for (size_t more = 1; more < kGroupRows; ++more) rows += "," + row;
      // Where it cannot be compiled (too many values for the engine's limit, say), rows go in
      // one by one.
      static_cast<void>(output_.connection().Prepare(rows + ";", group_insert_));
    }
    real_texts_.resize(static_cast<size_t>(columns) * kGroupRows);
    const std::vector<Affinity> affinities =
        InsertAffinities(output_.connection(), stage.output_table, stage.column_list);
    // The query's columns come first; the stage's fixed extra values fill the columns after them.
    if (affinities.size() < static_cast<size_t>(columns)) return;
    for (int column = 0; column < columns; ++column) {
      integer_columns_.push_back(IntegerStoresAsItsText(affinities[static_cast<size_t>(column)]));
    }
  }

  // Which columns take an integer as it is.
  const std::vector<bool>& IntegerColumns() const { return integer_columns_; }

  // Writes `row`. False when the output's file failed (a full disk, say): the row is logged as
  // any failed one, and no further row can go in. A row that fails on its own data is no such
  // failure.
  bool Write(const BatchRow& row) {
    if (!insert_.IsValid()) {
      return output_.Execute(LiteralStatement(row)) || !FileFailed();
    }
    Bind(insert_, row, 0);
    const bool done = insert_.StepToDone();
    if (!done) LogFailed(row);
    insert_.Reset();
    return done || !FileFailed();
  }

  // Whether `rows` rows can go in as one group.
  bool TakesGroupOf(size_t rows) const { return group_insert_.IsValid() && rows >= kGroupRows; }

  // Writes the kGroupRows rows of `batch` from `first` in one statement: all of them go in, or
  // none. Where one of them fails on its own data, the caller writes them one by one, as it
  // would have, each failing row with its lines in the log. Where the output's file failed, the
  // group's first row is logged as the row that met the fault, and no further row can go in.
  Group WriteGroup(const RowBatch& batch, size_t first, int columns) {
    for (size_t row = 0; row < kGroupRows; ++row) {
      Bind(group_insert_, BatchRow{batch, first + row, columns}, row);
    }
    const bool done = group_insert_.StepToDone();
    group_insert_.Reset();
    if (done) return Group::kWritten;
    if (!FileFailed()) return Group::kWriteOneByOne;
    LogFailed(BatchRow{batch, first, columns});
    return Group::kFileFailed;
  }

  // The fault of the output's file, where one of its statements met one.
  FileFault Fault() const {
    return output_.IsConnected() ? output_.connection().FirstFileFault() : FileFault::kNone;
  }
  bool FileFailed() const { return Fault() != FileFault::kNone; }

 private:
  // Binds `row` to the parameters of the `nth` row of `insert`, counted from 0.
  void Bind(Statement& insert, const BatchRow& row, size_t nth) {
    const int columns = row.ColumnCount();
    const int first = static_cast<int>(nth) * columns + 1;
    RealText* real_texts = &real_texts_[nth * static_cast<size_t>(columns)];
    for (int column = 0; column < columns; ++column) {
      switch (row.KindOf(column)) {
        case RowBatch::Kind::kInteger:
          insert.BindInt64(first + column, row.Integer(column));
          break;
        case RowBatch::Kind::kReal: {
          RealText& text = real_texts[column];
          RealAsText(row.Real(column), text.chars);
          insert.BindText(first + column, text.chars);
          break;
        }
        case RowBatch::Kind::kText:
          row.BindText(insert, first + column, column);
          break;
      }
    }
  }

  void LogFailed(const BatchRow& row) const {
    DatabaseHandler::LogFailedStatement(LiteralStatement(row), output_.connection().ErrorMessage());
  }

  // The row's statement as a literal: every value quoted, every apostrophe in it doubled.
  std::string LiteralStatement(const BatchRow& row) const {
    std::string sql = insert_into_ + "VALUES(";
    for (int column = 0; column < row.ColumnCount(); ++column) {
      sql += column == 0 ? "'" : ",'";
      for (const char c : AsText(row, column)) {
        if (c == '\'') sql += '\'';
        sql += c;
      }
      sql += '\'';
    }
    return sql + stage_.extra_values + ");";
  }

  static std::string AsText(const BatchRow& row, int column) {
    switch (row.KindOf(column)) {
      case RowBatch::Kind::kInteger:
        return std::to_string(row.Integer(column));  // as the engine writes one
      case RowBatch::Kind::kReal: {
        RealText text;
        RealAsText(row.Real(column), text.chars);
        return text.chars;
      }
      case RowBatch::Kind::kText:
        break;
    }
    return row.Text(column);
  }

  // The text of a real, bound without a copy: it stays put until the row has gone in.
  struct RealText {
    char chars[kRealTextSize];
  };

  const TransferStage& stage_;
  DatabaseHandler& output_;
  // Built once: the literal statement is made again for every row that takes it.
  const std::string insert_into_;
  Statement insert_;
  Statement group_insert_;
  std::vector<bool> integer_columns_;
  std::vector<RealText> real_texts_;
};

// Rows that come in no order of their keys land all over the output table, which soon outgrows
// the engine's page cache: nearly every row then needs a page read back from the file and another
// written out to make room for it. A wider cache for the stage keeps more of the table at hand,
// and the stage gives it back when it ends.
class WiderPageCache {
 public:
  WiderPageCache(Connection& output, bool wanted) : output_(output), widened_(wanted) {
    if (widened_) output_.KeepPagesInMemory(kWideKiB);
  }
  WiderPageCache(const WiderPageCache&) = delete;
  WiderPageCache& operator=(const WiderPageCache&) = delete;
  ~WiderPageCache() {
    if (widened_) output_.KeepPagesInMemory(Connection::kDefaultPageCacheKiB);
  }

 private:
  // With the rest of a stage (its batches of rows of the usual sizes, the flight log's own
  // cache), a run on a log of any size then holds some 30 MB more than on a small one.
  static constexpr int kWideKiB = 24000;
  Connection& output_;
  const bool widened_;
};

}  // namespace

void TransferTable(const TransferStage& stage, DatabaseHandler& input, DatabaseHandler& output,
                   ProgressDialog& progress, SourceReads reads) {
  if (stage.begin != nullptr) {
    WriteLog(stage.begin_line);
    output.Execute(stage.begin);
  }
  WriteLog(stage.opening_line);

  uint32_t rows_gone_through = 0;
  const bool refused = input.RefuseIfNotConnected();
  // The stage holds the flight log's connection until its rows are read, and then hands it back.
  auto rows = std::make_unique<QueryStream>(
      input.Lend(), stage.source_query, std::string("\"") + stage.source_table + "\"",
      stage.reads_rows_on_their_own ? reads : SourceReads::kOneTransaction);
  if (!refused && !rows->IsValid()) {
    WriteLog(std::string("Table problem: ") + stage.source_query + "\n");
  }
  // A compiled query has at least one column; one that did not compile has no rows.
  const int columns = rows->ColumnCount();
  const uint32_t row_count = rows->Count();
  // Rows that come in the order of the flight log's row ids go in at the output table's end: its
  // key is the same id (or a number it counts up itself).
  const bool in_row_id_order = stage.reads_rows_on_their_own && rows->InRowIdOrder();
  RowWriter writer(stage, output, columns, in_row_id_order);
  const WiderPageCache cache(output.connection(), columns > 0 && !in_row_id_order);
  WriteLog(Format("Got %u lines\n", row_count));

  bool stopped = false;  // the output's file failed
  if (columns > 0) {
    int shown = -1;
    // The dialog repaints on every update, so it is handed a value only when the value moves.
    const auto show = [&] {
      const int value = ProgressValue(rows_gone_through++, row_count, stage.progress_base);
      if (value != shown) {
        progress.Update(value);
        shown = value;
      }
    };
    // Read ahead on a thread of its own while this one writes, in short read transactions or
    // (a source that is not known to be sound) in one.
    ReadAhead ahead(std::move(rows), row_count, writer.IntegerColumns());
    while (!stopped) {
      std::unique_ptr<RowBatch> batch = ahead.Next();
      if (!batch) break;
      size_t one_by_one_until = 0;  // after a group that did not go in, its rows one by one
      for (size_t in_batch = 0; !stopped && in_batch < batch->Rows();) {
        if (in_batch >= one_by_one_until && writer.TakesGroupOf(batch->Rows() - in_batch)) {
          const RowWriter::Group group = writer.WriteGroup(*batch, in_batch, columns);
          if (group == RowWriter::Group::kWritten) {
            for (size_t row = 0; row < RowWriter::kGroupRows; ++row) show();
            in_batch += RowWriter::kGroupRows;
            continue;
          }
          if (group == RowWriter::Group::kFileFailed) {
            show();
            stopped = true;
            break;
          }
          one_by_one_until = in_batch + RowWriter::kGroupRows;
        }
        show();
        stopped = !writer.Write(BatchRow{*batch, in_batch, columns});
        ++in_batch;
      }
      ahead.GiveBack(std::move(batch));
    }
    // Stops the reader where it stands: the rows it read ahead go unwritten.
    rows = ahead.Stop();
  }
  input.TakeBack(rows->HandBack());
  // Once the file has failed, every further row would fail the same way, each with its two
  // lines in the log: on a full disk that is the log that fills it next.
  if (stopped) WriteLog(StoppedLine(stage, rows_gone_through, row_count, writer.Fault()));

  const unsigned last_index = rows_gone_through > 0 ? rows_gone_through - 1 : 0;
  WriteLog(stage.summary == StageSummary::kRowsAndLastIndex
               ? Format(stage.summary_format, rows_gone_through, last_index)
               : Format(stage.summary_format, rows_gone_through));
  WriteLog(stage.closing_line);
  output.Execute(stage.commit);
  WriteLog("Commited data\n");
}
