// One output's fill, read top to bottom.
#include "app/OutputFill.h"

#include <string>
#include <vector>

#include "app/DatabaseHandler.h"
#include "app/FaultReason.h"
#include "app/NameList.h"
#include "app/OutputFile.h"
#include "app/Preparation.h"
#include "app/TransferTable.h"
#include "app/WriteTransaction.h"
#include "platform/RunLog.h"
#include "schema/OutputPlan.h"
#include "schema/TransferStages.h"

namespace {

bool FileFailed(const DatabaseHandler& output) {
  return output.FirstFileFault() != FileFault::kNone;
}

// One write transaction, begun and ended here: its tables built, then its stage's rows copied,
// then the commit. A stage is begun only while no statement on the file has met a fault of it
// (the mark, a delete, the building, a COMMIT): each of its rows would fail the same way. Where
// its stage is not begun (named in `not_begun`), or the building itself met a fault, the
// transaction is taken back. A stage that stopped at a fault commits the rows written before it,
// as every stage ends in its commit.
Next InOneTransaction(DatabaseHandler& input, DatabaseHandler& output,
                      const PlannedTransaction& planned, ProgressDialog& progress,
                      SourceReads reads, RunLog& log, std::vector<std::string>& not_begun) {
  WriteTransaction transaction(output, log);
  Next next = Next::kGoOn;
  if (planned.building != nullptr) next = RunPreparation(*planned.building, output, log);
  if (planned.has_stage && (next == Next::kStop || FileFailed(output))) {
    not_begun.push_back(kTransferStages[planned.stage].output_table);
    return Next::kStop;
  }
  if (next == Next::kStop) return next;
  if (planned.has_stage) {
    next = TransferTable(kTransferStages[planned.stage], input, output, progress, reads, log);
  }
  static_cast<void>(transaction.Commit());
  return next;
}

// The line that names the tables of `output` not begun after its file failed for `fault`.
std::string NotBegunLine(const std::vector<std::string>& not_begun, const char* output,
                         FileFault fault) {
  const bool one = not_begun.size() == 1;
  return "The " + JoinedNames(not_begun) + (one ? " table of " : " tables of ") + output +
         (one ? " was" : " were") + " not begun, because " + FaultReason(fault) + ".\n";
}

}  // namespace

Next FillOutput(DatabaseHandler& input, OutputFile& output, const OutputPlan& plan,
                ProgressDialog& progress, SourceReads reads, RunLog& log) {
  DatabaseHandler& handler = *output.handler;
  // The file's first fault is kept by its connection, whichever statement met it: a stop for it
  // ends this output's fill, and names what was not begun; any other stop (the run log lost)
  // ends the run.
  const auto ends_run = [&](Next said) { return !GoesOn(said, log) && !FileFailed(handler); };
  Next next = RunPreparation(plan.emptying, handler, log);
  std::vector<std::string> not_begun;
  for (size_t i = 0; i < plan.transaction_count && !ends_run(next); ++i) {
    const PlannedTransaction& planned = plan.transactions[i];
    // The building is tried after an emptying that went through, whatever met the file before.
    const bool begun = planned.building != nullptr ? next == Next::kGoOn : !FileFailed(handler);
    if (begun) {
      next = InOneTransaction(input, handler, planned, progress, reads, log, not_begun);
    } else if (planned.has_stage) {
      not_begun.push_back(kTransferStages[planned.stage].output_table);
    }
  }
  if (ends_run(next)) return Next::kStop;
  if (!not_begun.empty()) log.Write(NotBegunLine(not_begun, output.name, handler.FirstFileFault()));
  if (!GoesOn(Next::kGoOn, log)) return Next::kStop;
  // Only an output none of whose statements met a fault of its file loses its unfinished mark.
  if (!handler.IsConnected()) return Next::kGoOn;
  if (!FileFailed(handler)) handler.MarkFinished(output.earlier_mark());
  output.RebuildEnded(handler.FirstFileFault());
  return Next::kGoOn;
}
