// Copies every row of one source query into one output table: one stage of the run.
#pragma once

class DatabaseHandler;
class Desktop;
class ProgressDialog;
struct TransferStage;

// Runs `stage`: its transaction (unless the preparation opened it), the source query on `input`,
// one insert per row on `output`, the log lines, the progress gauge through the stage's quarter,
// and the COMMIT. Reports nothing to the caller: failures are logged by the handlers and the
// stage goes on with the next row.
void TransferTable(const TransferStage& stage, DatabaseHandler& input, DatabaseHandler& output,
                   ProgressDialog& progress, Desktop& desktop);
