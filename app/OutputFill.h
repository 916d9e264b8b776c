// One output's fill, read top to bottom: emptied, built and copied, each write transaction begun
// and ended in one scope, then marked complete or left unfinished.
#pragma once

#include "app/Next.h"
#include "db/QueryStream.h"

class DatabaseHandler;
class OutputFile;
class ProgressDialog;
class RunLog;
struct OutputPlan;

// Fills `output` (its handler open and its file marked unfinished) as `plan` says, from `input`:
// empties its tables, then runs each of its write transactions in turn. Once its file has failed,
// the transactions after are not begun (one line names their tables, and why), and the output
// keeps its unfinished mark; otherwise the mark goes once the last has committed. kStop once the
// run log is lost: then at once, leaving the open transaction to be taken back and the mark in
// place, as a killed run would.
Next FillOutput(DatabaseHandler& input, OutputFile& output, const OutputPlan& plan,
                ProgressDialog& progress, SourceReads reads, RunLog& log);
