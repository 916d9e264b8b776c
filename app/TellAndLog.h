// A box the user must acknowledge, with the same text as a line of the run log.
#pragma once

#include <string>

#include "platform/Desktop.h"
#include "platform/RunLog.h"

// The line first, then the box; no box once the log is lost (the run is ending, and the user has
// been told why).
inline void TellAndLog(Desktop& desktop, RunLog& log, const std::string& message) {
  log.Write(message + "\n");
  if (!log.Lost()) Tell(desktop, message);
}
