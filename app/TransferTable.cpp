// Copies every row of one source query into one output table: one stage of the run.
#include "app/TransferTable.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "app/DatabaseHandler.h"
#include "app/FaultReason.h"
#include "app/ProgressValue.h"
#include "app/RowWriter.h"
#include "app/StageGauge.h"
#include "db/QueryStream.h"
#include "db/ReadAhead.h"
#include "db/RowBatch.h"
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

std::string SummaryLine(const TransferStage& stage, uint32_t rows_gone_through) {
  const unsigned last_index = rows_gone_through > 0 ? rows_gone_through - 1 : 0;
  return stage.summary == StageSummary::kRowsAndLastIndex
             ? Format(stage.summary_format, rows_gone_through, last_index)
             : Format(stage.summary_format, rows_gone_through);
}

// Rows that come in no order of their keys land all over the output table, which soon outgrows
// the engine's page cache: nearly every row then needs a page read back from the file and another
// written out to make room for it. A wider cache for the stage keeps more of the table at hand,
// and the stage gives it back when it ends.
class WiderPageCache {
 public:
  WiderPageCache(DatabaseHandler& output, bool wanted) : output_(output), widened_(wanted) {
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
  DatabaseHandler& output_;
  const bool widened_;
};

// Writes the rows the reader hands over, reading ahead on a thread of its own while this one
// writes, until they end or the writer stops. Hands the stream back in `rows`; kStop when the
// writer stopped.
Next CopyRows(std::unique_ptr<QueryStream>& rows, uint32_t row_count, RowWriter& writer,
              StageGauge& gauge) {
  ReadAhead ahead(std::move(rows), row_count, writer.IntegerColumns(), writer.ReadBackColumns());
  Next next = Next::kGoOn;
  while (next == Next::kGoOn) {
    std::unique_ptr<RowBatch> batch = ahead.Next();
    if (!batch) break;
    next = writer.WriteBatch(*batch, gauge);
    ahead.GiveBack(std::move(batch));
  }
  // Stops the reader where it stands: the rows it read ahead go unwritten.
  rows = ahead.Stop();
  return next;
}

}  // namespace

Next TransferTable(const TransferStage& stage, DatabaseHandler& input, DatabaseHandler& output,
                   ProgressDialog& progress, SourceReads reads, RunLog& log) {
  log.Write(stage.opening_line);
  // The stage holds the flight log's connection until its rows are read, and then hands it back.
  std::unique_ptr<QueryStream> rows =
      input.Stream(stage.source_query, std::string("\"") + stage.source_table + "\"", reads);
  // A compiled query has at least one column; one that did not compile has no rows.
  const int columns = rows->ColumnCount();
  const uint32_t row_count = rows->Count();
  // Rows that come in the order of the flight log's row ids go in at the output table's end: its
  // key is the same id (or a number it counts up itself).
  const bool in_row_id_order = rows->InRowIdOrder();
  RowWriter writer(stage, output, columns, in_row_id_order);
  const WiderPageCache cache(output, columns > 0 && !in_row_id_order);
  log.Write(Format("Got %u lines\n", row_count));

  StageGauge gauge(progress, row_count, stage.progress_base);
  const Next next = columns > 0 ? CopyRows(rows, row_count, writer, gauge) : Next::kGoOn;
  input.TakeBack(rows->HandBack());
  // Once the file has failed, every further row would fail the same way, each with its two
  // lines in the log: on a full disk that is the log that fills it next.
  if (next == Next::kStop && output.FirstFileFault() != FileFault::kNone) {
    log.Write(StoppedLine(stage, gauge.RowsGoneThrough(), row_count, output.FirstFileFault()));
  }
  log.Write(SummaryLine(stage, gauge.RowsGoneThrough()));
  log.Write(stage.closing_line);
  return next;
}
