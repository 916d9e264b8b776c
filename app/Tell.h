// The boxes of the run that the user must acknowledge.
#pragma once

#include <string>

#include "platform/Desktop.h"
#include "platform/RunLog.h"

// The same text as a line of the run log, then in a box.
inline void TellAndLog(Desktop& desktop, const std::string& message) {
  WriteLog(message + "\n");
  Tell(desktop, message);
}
