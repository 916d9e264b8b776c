// The run log: one open, append and close of the file per text.
#include "platform/RunLog.h"

#include <cstring>
#include <memory>

#include "platform/Desktop.h"
#include "platform/FileSystem.h"

const char kRunLogName[] = "Zendrik_Log.txt";

RunLog::RunLog(FileSystem& files, Desktop& desktop) : files_(files), desktop_(desktop) {}

void RunLog::Write(const std::string& text) {
  if (lost_) return;
  const std::unique_ptr<WritableFile> file = files_.OpenToAppend(kRunLogName);
  if (!file) {
    // The log is the run's record: without it the run goes no further, and cleans nothing up.
    lost_ = true;
    Tell(desktop_, "Could not create log file, please run from the orvanta directory.");
    return;
  }
  const size_t length = std::strlen(text.c_str());
  if (length > 0) static_cast<void>(file->Append(text.data(), length));
}
