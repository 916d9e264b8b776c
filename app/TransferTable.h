// Copies every row of one source query into one output table: one stage of the run.
#pragma once

class DatabaseHandler;
class Desktop;
class ProgressDialog;
struct TransferStage;

// How a stage may read the source. Reading it ahead in short transactions is only safe for a
// source known to be sound: each short read would go on past a damaged page into the rows beyond
// it, where reading it in one goes ends the rows at that page.
enum class SourceCopy {
  // On a thread of its own, in short read transactions, while the stage writes.
  kReadAhead,
  // Row after row on the stage's thread, in one read transaction.
  kRowByRow,
};

// Runs `stage`: its transaction (unless the preparation opened it), the source query on `input`,
// the rows into `output` (one insert per row, the rows read ahead where `copy` allows), the log
// lines, the progress gauge through the stage's quarter, and the COMMIT. Reports nothing to the
// caller: failures are logged by the handlers and the stage goes on with the next row.
void TransferTable(const TransferStage& stage, DatabaseHandler& input, DatabaseHandler& output,
                   ProgressDialog& progress, Desktop& desktop, SourceCopy copy);
