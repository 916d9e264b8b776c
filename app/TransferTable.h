// Copies every row of one source query into one output table: one stage of the run.
#pragma once

class DatabaseHandler;
class Desktop;
class ProgressDialog;
struct TransferStage;

// How a stage may read the source. Reading it through the output connection (to copy inside the
// engine), or ahead in short transactions, is only safe for a source known to be sound: a damaged
// page read there would spoil the output's open transaction, or be read past into the rows
// beyond it, where the row-by-row copy just ends its rows at that page.
enum class SourceCopy {
  // Read on a thread of its own, in short read transactions, while this one writes.
  kReadAhead,
  kInEngineWherePossible,
  kRowByRow,
};

// Runs `stage`: its transaction (unless the preparation opened it), the source query on `input`,
// the rows into `output` (inside the engine where `copy` allows and the engine can store exactly
// what one insert per row would, else one insert per row), the log lines, the progress gauge
// through the stage's quarter, and the COMMIT. Reports nothing to the caller: failures are logged
// by the handlers and the stage goes on with the next row.
void TransferTable(const TransferStage& stage, DatabaseHandler& input, DatabaseHandler& output,
                   ProgressDialog& progress, Desktop& desktop, SourceCopy copy);
