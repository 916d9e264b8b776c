// A write transaction on one output file, with its log lines: rolled back unless committed.
#pragma once

#include "db/FileFault.h"

// What the run log says after a COMMIT.
constexpr char kCommittedLine[] = "Commited data\n";

class DatabaseHandler;
class RunLog;

// Logs "Begin Transaction" and begins on construction; going out of scope without a commit takes
// back whatever the transaction wrote, without a word in the log (a run that stops part-way
// leaves the output as a killed run would). A BEGIN or a COMMIT that fails is logged by the
// handler, as every statement is. The handler and the log must outlive the transaction.
class WriteTransaction {
 public:
  WriteTransaction(DatabaseHandler& output, RunLog& log);
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;
  ~WriteTransaction();

  // Sends the COMMIT whatever came before; the fault of the file where it failed because of it
  // (kNone otherwise). The caller logs kCommittedLine where the run says so.
  FileFault Commit();

 private:
  DatabaseHandler& output_;
  RunLog& log_;
  bool committed_ = false;
};
