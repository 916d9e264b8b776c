// Copies every row of one source query into one output table: one stage of the run.
#include "app/TransferTable.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "app/Desktop.h"
#include "app/ProgressValue.h"
#include "app/RunLog.h"
#include "db/DatabaseHandler.h"
#include "db/QueryStream.h"
#include "schema/TransferStages.h"

namespace {

// The stage yields to the desktop on every row whose index is a multiple of this.
constexpr uint32_t kRowsPerYield = 5000;

std::string Format(const char* format, unsigned first, unsigned second = 0) {
  char line[128];
  std::snprintf(line, sizeof line, format, first, second);
  return line;
}

// Writes one row at a time into the stage's table. Inserts go through one compiled statement
// with the row's texts bound as text, which the column's affinity stores exactly as it would the
// same text quoted in a literal statement. When that statement cannot be compiled (a table of
// another shape, an output that is not open), each row falls back to its literal statement, so
// the log shows the same failure for every row as it would have.
class RowWriter {
 public:
  RowWriter(const TransferStage& stage, DatabaseHandler& output, int columns)
      : stage_(stage), output_(output) {
    if (columns == 0) return;  // no rows to write
    std::string sql = stage.statement_prefix;
    for (int column = 0; column < columns; ++column) sql += column == 0 ? "?" : ",?";
    sql += stage.statement_suffix;
    output_.Prepare(sql, insert_);
  }

  void Write(const QueryStream& row) {
    const int columns = row.ColumnCount();
    if (!insert_.IsValid()) {
      output_.Execute(LiteralStatement(row));
      return;
    }
    for (int column = 0; column < columns; ++column) insert_.BindText(column + 1, row.Text(column));
    if (insert_.Step() != SQLITE_DONE) {
      const std::string message = output_.ErrorMessage();
      DatabaseHandler::LogFailedStatement(LiteralStatement(row), message.c_str());
    }
    insert_.Reset();
  }

 private:
  // The row's statement as a literal: every value quoted, every apostrophe in it doubled.
  std::string LiteralStatement(const QueryStream& row) const {
    std::string sql = stage_.statement_prefix;
    for (int column = 0; column < row.ColumnCount(); ++column) {
      sql += column == 0 ? "'" : ",'";
      for (const char* c = row.Text(column); *c != '\0'; ++c) {
        if (*c == '\'') sql += '\'';
        sql += *c;
      }
      sql += '\'';
    }
    return sql + stage_.statement_suffix;
  }

  const TransferStage& stage_;
  DatabaseHandler& output_;
  Statement insert_;
};

}  // namespace

void TransferTable(const TransferStage& stage, DatabaseHandler& input, DatabaseHandler& output,
                   ProgressDialog& progress, Desktop& desktop) {
  if (stage.opens_transaction) {
    WriteLog("Begin Transaction\n");
    output.Execute("BEGIN TRANSACTION;");
  }
  WriteLog(stage.opening_line);

  uint32_t rows_gone_through = 0;
  {
    QueryStream rows(input, stage.source_query);
    const uint32_t row_count = rows.Count();
    WriteLog(Format("Got %u lines\n", row_count));

    RowWriter writer(stage, output, row_count > 0 ? rows.ColumnCount() : 0);
    int shown = -1;
    for (uint32_t row = 0; row < row_count && rows.Next(); ++row) {
      // The dialog repaints on every update, so it is handed a value only when the value moves.
      const int value = ProgressValue(row, row_count, stage.progress_base);
      if (value != shown) {
        progress.Update(value);
        shown = value;
      }
      ++rows_gone_through;
      if (row % kRowsPerYield == 0) {
        desktop.SafeYield();
        desktop.AppYield();
      }
      if (rows.ColumnCount() == 0) {
        WriteLog("No columns\n");
        continue;
      }
      if (stage.yields_every_row) desktop.AppYield();
      writer.Write(rows);
    }
  }

  const unsigned last_index = rows_gone_through > 0 ? rows_gone_through - 1 : 0;
  WriteLog(stage.summary_names_last_index
               ? Format(stage.summary_format, rows_gone_through, last_index)
               : Format(stage.summary_format, rows_gone_through));
  WriteLog(stage.closing_line);
  output.Execute("COMMIT;");
  WriteLog("Commited data\n");
}
