// The run log: appends raw bytes with one open, write and close per call.
#include "platform/RunLog.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "platform/Desktop.h"

#ifndef O_BINARY
#define O_BINARY 0
#endif

const char kRunLogName[] = "Zendrik_Log.txt";

namespace {
Desktop* log_desktop = nullptr;
}  // namespace

void SetLogDesktop(Desktop* desktop) { log_desktop = desktop; }

void WriteLog(const std::string& text) {
  const int fd = ::open(kRunLogName, O_WRONLY | O_APPEND | O_CREAT | O_BINARY, 0666);
  if (fd < 0) {
    // Deliberately no clean-up: the log is the run's record, and without it the run stops here.
    if (log_desktop != nullptr) {
      Tell(*log_desktop, "Could not create log file, please run from the orvanta directory.");
      log_desktop->EndProcess();
    }
    std::exit(0);
  }
  const size_t length = std::strlen(text.c_str());
  if (length > 0) {
    [[maybe_unused]] const auto written = ::write(fd, text.data(), length);
  }
  ::close(fd);
}
