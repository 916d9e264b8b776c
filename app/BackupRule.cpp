// When an output is backed up, and when the backup beside it is kept.
#include "app/BackupRule.h"

BackupChoice ChooseBackup(OutputHolds output, bool backup_there,
                          const std::function<bool()>& partner_unfinished) {
  switch (output) {
    case OutputHolds::kNoFile:
    case OutputHolds::kNoTable:
      return BackupChoice::kNothingToKeep;
    case OutputHolds::kHeldElsewhere:
      return BackupChoice::kHeldElsewhere;
    case OutputHolds::kUnfinished:
      return backup_there ? BackupChoice::kKeepEarlier : BackupChoice::kNoneOfUnfinished;
    case OutputHolds::kNoDatabase:
      return BackupChoice::kCopy;
    case OutputHolds::kComplete:
      break;
  }
  return backup_there && partner_unfinished() ? BackupChoice::kKeepForPair : BackupChoice::kCopy;
}
