// What keeps a run away from a folder's files: a flight log that is one of them, and another run
// that is writing the folder.
#include "app/FolderGuard.h"

#include "app/OutputFiles.h"
#include "app/Tell.h"
#include "platform/FileSystem.h"

// The flight log must not be one of the files the run writes: the run would empty it, or copy
// over it while it reads it. Judged by the file itself, not its name, so a link or another
// spelling of the path is caught. Says so and answers false when it is one of them.
bool SourceIsNotAnOutput(Desktop& desktop, FileSystem& files, const std::string& source,
                         const std::string& folder) {
  for (const char* name : {kQarxName, kLorvexName, kQarxBackupName, kLorvexBackupName}) {
    if (!files.SameFile(source, OutputPath(folder, name))) continue;
    const std::string message =
        std::string("The flight log chosen is ") + name +
        " in the chosen folder, one of the files this tool writes there, so nothing was "
        "changed. The flight log cannot be one of the files being written: please choose your "
        "logging program's own database file, or another folder, and run again.";
    TellAndLog(desktop, message);
    return false;
  }
  return true;
}

// Takes the folder for this run alone. While another run is writing the same folder, says so
// and answers false. A folder where no lock can be made (one that cannot be written to) is
// not held up: the run meets its failures there as before.
bool TakeFolder(Desktop& desktop, FileSystem& files, const std::string& folder,
                std::unique_ptr<FileLock>& lock) {
  if (files.TryLock(OutputPath(folder, kRunLockName), lock) !=
      FileSystem::LockResult::kHeldElsewhere) {
    return true;
  }
  const std::string message =
      "Another run of this tool is writing into that folder, so nothing in it was changed. "
      "Please wait until that run has ended and run again.";
  TellAndLog(desktop, message);
  return false;
}
