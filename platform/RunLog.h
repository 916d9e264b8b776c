// The run log: "Zendrik_Log.txt" in the current working directory, one append per text.
#pragma once

#include <string>

class Desktop;

// The name of the run log, resolved against the working directory at each call.
extern const char kRunLogName[];

// Appends `text` byte for byte (up to its first zero byte) to the run log, creating the file when
// it is missing; nothing is added and no line end is translated. The file is opened and closed on
// every call, so what was written survives whatever happens next. When the file cannot be opened,
// shows the "Could not create log file" box through the installed desktop and has it end the
// process with status 0 (Desktop::EndProcess). A failed or short write is ignored.
void WriteLog(const std::string& text);

// Installs the desktop that WriteLog shows its box on; the application installs the real one
// before the first log call, on the thread that logs. `desktop` must outlive every later WriteLog
// call, or be reset.
void SetLogDesktop(Desktop* desktop);
