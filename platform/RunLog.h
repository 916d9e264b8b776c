// The run log: "Zendrik_Log.txt" in the current working directory, one append per text.
#pragma once

#include <string>

class Desktop;
class FileSystem;

// The name of the run log, resolved against the working directory at each write.
extern const char kRunLogName[];

// The run's record of what it did. Each Write opens the file, appends and closes it again, so what
// was written survives whatever happens next, and other programs may read, copy or delete the log
// between two writes. When the file cannot be opened, the log is lost: the user is told once in
// the "Could not create log file" box on `desktop`, nothing more is written, and the run must end
// where it stands (it asks Lost() after its steps). `files` and `desktop` must outlive the log.
class RunLog {
 public:
  RunLog(FileSystem& files, Desktop& desktop);
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  // Appends `text` byte for byte, up to its first zero byte, creating the file when it is
  // missing; nothing is added and no line end is translated. A failed or short write is ignored:
  // only a file that cannot be opened loses the log.
  void Write(const std::string& text);
  bool Lost() const { return lost_; }

 private:
  FileSystem& files_;
  Desktop& desktop_;
  bool lost_ = false;
};
