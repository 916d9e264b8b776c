// A write transaction on one output file, with its log lines: rolled back unless committed.
#pragma once

#include "db/FileFault.h"

class DatabaseHandler;
class RunLog;

// Logs "Begin Transaction" and begins on construction; going out of scope without a commit takes
// back whatever the transaction wrote, without a word in the log (a run that stops part-way
// leaves the output as a killed run would). A BEGIN or a COMMIT that fails is logged by the
// handler, as every statement is. It lives and ends in the scope that began it. The handler and
// the log must outlive the transaction.
class WriteTransaction {
 public:
  WriteTransaction(DatabaseHandler& output, RunLog& log);
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;
  ~WriteTransaction();

  // Sends the COMMIT, whatever came before, and logs "Commited data" unless the COMMIT failed
  // because of the file: a full disk, say, at the commit itself. Only then did the transaction's
  // rows not reach the file, and saying it committed would tell the log's reader the opposite of
  // what the run then reports (an unfinished output). A COMMIT that failed for another reason
  // (the engine had already ended the transaction on a fault of a row) is followed by the line,
  // as a commit that found nothing to commit. Answers the file's fault where there was one (kNone
  // otherwise).
  FileFault Commit();

 private:
  DatabaseHandler& output_;
  RunLog& log_;
  bool committed_ = false;
};
