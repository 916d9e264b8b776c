// Runs an output database's preparation steps: their log lines and statements, in order.
#include "app/Preparation.h"

#include "app/DatabaseHandler.h"
#include "platform/RunLog.h"

Next RunPreparation(const PreparationSequence& sequence, DatabaseHandler& output, RunLog& log) {
  for (size_t i = 0; i < sequence.count; ++i) {
    const PreparationStep& step = sequence.steps[i];
    if (step.kind == PreparationStep::kLog) {
      log.Write(step.text);
    } else if (FileFault fault; !output.Execute(step.text, &fault) && fault != FileFault::kNone) {
      // Every later step would fail the same way, or act on a transaction the engine took back.
      return Next::kStop;
    }
  }
  return Next::kGoOn;
}
