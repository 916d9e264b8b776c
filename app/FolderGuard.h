// What keeps a run away from a folder's files: a flight log that is one of them, and another run
// that is writing the folder.
#pragma once

#include <memory>
#include <string>

class Desktop;
class FileLock;
class FileSystem;
class RunLog;

// The flight log must not be one of the files the run writes: the run would empty it, or copy
// over it while it reads it. Judged by the file itself, not its name, so a link or another
// spelling of the path is caught. Says so (the box and its log line) and answers false when
// it is one of them.
bool SourceIsNotAnOutput(Desktop& desktop, FileSystem& files, RunLog& log,
                         const std::string& source, const std::string& folder);

// Takes the folder for this run alone. While another run is writing the same folder, says so
// and answers false. A folder where no lock can be made (one that cannot be written to) is
// not held up: the run meets its failures there as in any other such folder.
bool TakeFolder(Desktop& desktop, FileSystem& files, RunLog& log, const std::string& folder,
                std::unique_ptr<FileLock>& lock);
