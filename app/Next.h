// What a step of the run answers: whether what it is part of goes on after it.
#pragma once

#include "platform/RunLog.h"

// kStop where a step ends the run (the user cancelled, the file is no flight log, another run
// holds the folder) or, within one output's fill, where the output's file failed. A caller cannot
// drop the answer, and turns it into its own only through GoesOn.
enum class [[nodiscard]] Next{kGoOn, kStop};

// Whether what a step is part of goes on after it answered `said`: never once the run log is
// lost, whatever the step answered. The one place where a step's answer meets the log's loss,
// so that a lost log ends the run the same way as every other end: a step that lost it need not
// know, and none can forget to ask. After the loss nothing more is shown, written or put back;
// what the run was writing is left as a killed run would leave it.
inline bool GoesOn(Next said, const RunLog& log) { return said == Next::kGoOn && !log.Lost(); }
