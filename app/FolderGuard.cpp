// What keeps a run away from a folder's files: a flight log that is one of them, and another run
// that is writing the folder.
#include "app/FolderGuard.h"

#include "app/OutputFiles.h"
#include "app/TellAndLog.h"
#include "platform/FileSystem.h"

// Answers in plain booleans whether a run may use a folder: the source must differ from the four
// files written there, and no other run may hold the folder's lock. A refusal is told and logged
// here, so the caller only has to stop.
bool SourceIsNotAnOutput(Desktop& desktop, FileSystem& files, RunLog& log,
                         const std::string& source, const std::string& folder) {
  for (const char* name : {kQarxName, kLorvexName, kQarxBackupName, kLorvexBackupName}) {
    // Stops at the first match, so the message names one file even if several names lead to the
    // source.
    if (!files.SameFile(source, OutputPath(folder, name))) continue;
    const std::string message =
        std::string("The flight log chosen is ") + name +
        " in the chosen folder, one of the files this tool writes there, so nothing was "
        "changed. The flight log cannot be one of the files being written: please choose your "
        "logging program's own database file, or another folder, and run again.";
    TellAndLog(desktop, log, message);
    return false;
  }
  return true;
}

bool TakeFolder(Desktop& desktop, FileSystem& files, RunLog& log, const std::string& folder,
                std::unique_ptr<FileLock>& lock) {
  // The lock goes into the caller's pointer, whose lifetime decides how long the folder is held.
  // True does not prove that a lock exists, only that no other run was found holding one.
  if (files.TryLock(OutputPath(folder, kRunLockName), lock) !=
      FileSystem::LockResult::kHeldElsewhere) {
    return true;
  }
  const std::string message =
      "Another run of this tool is writing into that folder, so nothing in it was changed. "
      "Please wait until that run has ended and run again.";
  TellAndLog(desktop, log, message);
  return false;
}
