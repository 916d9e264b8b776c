// The checks that keep a run away from a folder's files.
#include "app/FolderChecks.h"

#include "app/OutputNames.h"
#include "app/TellAndLog.h"
#include "platform/FileSystem.h"

// Two gates passed before anything in the folder changes: the first compares the source with the
// four output and backup files, the second takes the folder's lock. Each explains a refusal to the
// user and the log, then hands the caller a value that ends the run.
Next CheckSourceIsNotAnOutput(Desktop& desktop, FileSystem& files, RunLog& log,
                              const std::string& source, const std::string& folder) {
  for (const char* name : {kQarxName, kLorvexName, kQarxBackupName, kLorvexBackupName}) {
    // The backups count too, since copying an output over its backup would overwrite a source
    // chosen there.
    if (!files.SameFile(source, OutputPath(folder, name))) continue;
    const std::string message =
        std::string("The flight log chosen is ") + name +
        " in the chosen folder, one of the files this tool writes there, so nothing was "
        "changed. The flight log cannot be one of the files being written: please choose your "
        "logging program's own database file, or another folder, and run again.";
    TellAndLog(desktop, log, message);
    return Next::kStop;
  }
  return Next::kGoOn;
}

std::optional<FolderHold> HoldFolder(Desktop& desktop, FileSystem& files, RunLog& log,
                                     const std::string& folder) {
  FolderHold hold;
  // Only kHeldElsewhere refuses. Any other result returns a hold, possibly with a null lock, so
  // callers test the optional and not the lock inside.
  if (files.TryLock(OutputPath(folder, kRunLockName), hold.lock) !=
      FileSystem::LockResult::kHeldElsewhere) {
    return hold;
  }
  const std::string message =
      "Another run of this tool is writing into that folder, so nothing in it was changed. "
      "Please wait until that run has ended and run again.";
  TellAndLog(desktop, log, message);
  return std::nullopt;
}
