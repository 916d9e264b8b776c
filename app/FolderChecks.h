// The checks that keep a run away from a folder's files: a flight log that is one of them, and
// another run that is writing the folder.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/Next.h"

class Desktop;
class FileLock;
class FileSystem;
class RunLog;

// The flight log must not be one of the files the run writes: the run would empty it, or copy
// over it while it reads it. Judged by the file itself, not its name, so a link or another
// spelling of the path is caught. Says so (the box and its log line) and answers kStop when it
// is one of them.
Next CheckSourceIsNotAnOutput(Desktop& desktop, FileSystem& files, RunLog& log,
                              const std::string& source, const std::string& folder);

// The folder, held for this run alone until this goes out of scope. `lock` is null where the
// folder could take no lock (one that cannot be written to): such a folder is not held up, and
// the run meets its failures there as in any other.
struct FolderHold {
  std::unique_ptr<FileLock> lock;
};

// Takes the folder for this run alone. While another run is writing the same folder, says so
// and answers nothing.
std::optional<FolderHold> HoldFolder(Desktop& desktop, FileSystem& files, RunLog& log,
                                     const std::string& folder);
