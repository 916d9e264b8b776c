// Copies every row of one source query into one output table: one stage of the run.
#pragma once

#include "app/Next.h"
#include "db/QueryStream.h"

class DatabaseHandler;
class ProgressDialog;
class RunLog;
struct TransferStage;

// Runs `stage` inside the write transaction its caller holds open on `output`: the source
// query on `input`, the rows into `output` (rows in the source's row-id order a group to an insert
// while none fails, rows in another order with a wider page cache for the output while the stage
// lasts; the rows read ahead on a thread of their own as `reads` allows: in short read
// transactions only from a source known to be sound, where each short read would otherwise go on
// past a damaged page into the rows beyond it), the log lines, the progress gauge through the
// stage's quarter, up to the stage's closing line. Failures of rows are logged by the handlers and
// the stage goes on with the next row, until the output's file fails or the run log is lost:
// then no further row is tried, and the answer is kStop.
Next TransferTable(const TransferStage& stage, DatabaseHandler& input, DatabaseHandler& output,
                   ProgressDialog& progress, SourceReads reads, RunLog& log);
