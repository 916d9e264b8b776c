// The boxes of the run that the user must acknowledge.
#pragma once

#include <string>

#include "platform/Desktop.h"
#include "platform/RunLog.h"

// A box with no parent window, the caption "Message", OK and centred; its answer is not read.
inline void Tell(Desktop& desktop, const std::string& message) {
  desktop.MessageBox(message, "Message", kStyleOk | kStyleCentre);
}

// The same text as a line of the run log, then in a box.
inline void TellAndLog(Desktop& desktop, const std::string& message) {
  WriteLog(message + "\n");
  Tell(desktop, message);
}
