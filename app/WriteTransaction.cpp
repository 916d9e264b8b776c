// A write transaction on one output file, with its log lines: rolled back unless committed.
#include "app/WriteTransaction.h"

#include "app/DatabaseHandler.h"
#include "platform/RunLog.h"

WriteTransaction::WriteTransaction(DatabaseHandler& output, RunLog& log)
    : output_(output), log_(log) {
  log_.Write("Begin Transaction\n");
  output_.Execute("BEGIN TRANSACTION;");
}

WriteTransaction::~WriteTransaction() {
  if (!committed_) output_.RollBack();
}

FileFault WriteTransaction::Commit() {
  FileFault fault = FileFault::kNone;
  committed_ = output_.Execute("COMMIT;", &fault);
  if (fault == FileFault::kNone) log_.Write("Commited data\n");
  return fault;
}
