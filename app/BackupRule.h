// When an output is backed up, and when the backup beside it is kept: the rule that keeps the
// backups the last complete pair.
#pragma once

#include <functional>

#include "db/OutputBackup.h"

// What the run does with an output before it changes it.
enum class BackupChoice {
  kCopy,              // copy the output over its backup
  kNothingToKeep,     // no file, or a database without a single table: nothing is backed up
  kKeepEarlier,       // the output is unfinished: the backup there is its last complete version
  kKeepForPair,       // its partner is unfinished: the backup there stays, the backups a pair
  kNoneOfUnfinished,  // the output is unfinished and has no backup: none is made of it
  kHeldElsewhere,     // another program holds it: neither output will change
};

// The rule, decided here and nowhere else. A half-rebuilt output (one that carries the unfinished
// mark) is never copied: its backup would pass for the last complete output, and be put back as
// one. Where one output is unfinished, the other is not copied over a backup that is already
// there either: the interrupted run may have completed it (Lorvex.sqb is filled first), and the
// backups must stay the last complete pair. A file without a single table is no output: a run
// that was cut after the engine created it and before its mark went in leaves it so. A file the
// engine cannot read as a database is copied as it is. `partner_unfinished` is asked only where
// the answer matters, since opening the partner may wait for another program that holds it.
BackupChoice ChooseBackup(OutputHolds output, bool backup_there,
                          const std::function<bool()>& partner_unfinished);
