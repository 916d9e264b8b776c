// What the folder holds after an output could not be completed, and what the user is told.
#include "app/LastCompletePair.h"

#include <string>
#include <vector>

#include "app/FaultReason.h"
#include "app/NameList.h"
#include "app/TellAndLog.h"
#include "db/SideFiles.h"
#include "platform/FileSystem.h"

namespace {

const char* WhatToDo(FileFault fault) {
  switch (fault) {
    case FileFault::kDiskFull:
      return "Please make room on the disk and run again.";
    case FileFault::kOutOfMemory:
      return "Please close other programs and run again.";
    case FileFault::kHeldElsewhere:
      return "Please close the program that holds the file and run again.";
    case FileFault::kReadOnly:
      return "Please make sure the files in the folder can be written to and run again.";
    default:
      return "Please check the disk and run again.";
  }
}

// Puts the backup of each output the run changed in the output's place; says which went back
// and which are kept as backups since they could not.
std::string PutBackEach(FileSystem& files, const std::string& folder,
                        const std::vector<OutputFile*>& outputs) {
  std::vector<std::string> put_back, kept;
  for (OutputFile* output : outputs) {
    if (!output->Changed()) continue;
    // A journal or -wal file of the unfinished file would be taken for part of the one put
    // back in its place.
    const bool moved =
        RemoveSideFiles(files, output->path) && files.Rename(output->backup_path, output->path);
    (moved ? put_back : kept).push_back(output->name);
    if (moved) output->PutBack();
  }
  files.SyncFolder(folder);
  if (kept.empty()) {
    return "The last complete " + JoinedNames(put_back) + " from before this run " +
           (put_back.size() == 1 ? "was" : "were") + " put back in the folder in " +
           (put_back.size() == 1 ? "its" : "their") + " place. ";
  }
  std::string said;
  if (!put_back.empty()) {
    said += "The last complete " + JoinedNames(put_back) + " from before this run " +
            (put_back.size() == 1 ? "was" : "were") + " put back; ";
  }
  return said + "the last complete " + JoinedNames(kept) + (kept.size() == 1 ? " is" : " are") +
         " kept in the folder as " + (kept.size() == 1 ? "its backup" : "their backups") +
         ", since " + (kept.size() == 1 ? "it" : "they") + " could not be put back. ";
}

// Where there is no complete earlier pair: the unfinished files stay, and any backup is named.
std::string LeftUnfinished(const std::vector<std::string>& unfinished,
                           const std::vector<OutputFile*>& outputs) {
  std::string said = std::string("There was no complete earlier pair to put back, so ") +
                     (unfinished.size() == 1 ? "it stays" : "they stay") +
                     " in the folder unfinished, marked so that no later run takes " +
                     (unfinished.size() == 1 ? "it" : "them") + " for a complete file. ";
  for (const OutputFile* output : outputs) {
    if (output->state() == OutputState::kUnfinished && output->backup() != BackupState::kNone) {
      said += std::string("The last complete ") + output->name + " is kept as " +
              output->backup_name + ". ";
    }
  }
  return said;
}

}  // namespace

void PutBackLastCompletePair(Desktop& desktop, FileSystem& files, RunLog& log,
                             const std::string& folder, const std::vector<OutputFile*>& outputs) {
  std::vector<std::string> unfinished;
  FileFault first_fault = FileFault::kNone;
  bool all_backed_up = true;
  for (const OutputFile* output : outputs) {
    if (output->state() == OutputState::kUnfinished) {
      unfinished.push_back(output->name);
      if (first_fault == FileFault::kNone) first_fault = output->fault();
    }
    if (output->Changed() && output->backup() == BackupState::kNone) all_backed_up = false;
  }
  if (unfinished.empty()) return;
  const std::string what_now =
      all_backed_up ? PutBackEach(files, folder, outputs) : LeftUnfinished(unfinished, outputs);
  TellAndLog(desktop, log,
             JoinedNames(unfinished) + " could not be completed because " +
                 FaultReason(first_fault, unfinished.size() > 1) + ". " + what_now +
                 WhatToDo(first_fault));
}
