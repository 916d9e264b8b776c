// One output file of the run: its names, its handler while open, and where it stands.
#pragma once

#include <memory>
#include <string>

#include "app/DatabaseHandler.h"
#include "app/OutputNames.h"
#include "db/FileFault.h"

// Where an output stands in the run; it moves on only as OutputFile's events say.
enum class OutputState {
  kUntouched,      // as the run found it (or not there at all)
  kNotRebuilt,     // there, but it could not be backed up: left as it is, out of the run
  kHeldElsewhere,  // another program holds it past the wait: neither output is changed
  kBeingRebuilt,   // carries the unfinished mark while its preparation and stages fill it
  kComplete,       // its last stage has committed, and the mark is gone again
  kUnfinished,     // a statement on it met a fault of its file: it keeps the mark
  kPutBack,        // was unfinished; the backup of its last complete version took its place
};

// What the backup beside the output holds for this run (the choice is BackupRule's).
enum class BackupState {
  kNone,            // no backup of it from this run, nor a complete one kept
  kMadeNow,         // this run copied the output over its backup
  kKeptFromBefore,  // it or its partner was left unfinished by an earlier run: its backup is kept
};

class OutputFile {
 public:
  OutputFile(const char* name, const char* backup_name, const char* backed_up_line,
             const char* open_failure_line, const std::string& folder)
      : name(name),
        backup_name(backup_name),
        backed_up_line(backed_up_line),
        open_failure_line(open_failure_line),
        path(OutputPath(folder, name)),
        backup_path(OutputPath(folder, backup_name)) {}

  const char* const name;
  const char* const backup_name;
  const char* const backed_up_line;
  const char* const open_failure_line;
  const std::string path;
  const std::string backup_path;
  // Open from the outputs' opening until the run closes both.
  std::unique_ptr<DatabaseHandler> handler;

  // The run's events, each moving the output on from where it stands.
  void BackedUp(BackupState backup) { backup_ = backup; }
  void NotBackedUp() { MoveTo(OutputState::kNotRebuilt); }
  void HeldElsewhere() { MoveTo(OutputState::kHeldElsewhere); }
  // `earlier_mark` is the header value the unfinished mark replaced.
  void RebuildBegun(int earlier_mark) {
    if (MoveTo(OutputState::kBeingRebuilt)) earlier_mark_ = earlier_mark;
  }
  // Its last stage is over: complete, or unfinished for `fault`.
  void RebuildEnded(FileFault fault) {
    if (MoveTo(fault == FileFault::kNone ? OutputState::kComplete : OutputState::kUnfinished)) {
      fault_ = fault;
    }
  }
  void PutBack() { MoveTo(OutputState::kPutBack); }

  OutputState state() const { return state_; }
  BackupState backup() const { return backup_; }
  // Why it is unfinished; kNone otherwise.
  FileFault fault() const { return fault_; }
  int earlier_mark() const { return earlier_mark_; }
  // Whether the run changed the file (it carried the unfinished mark at some point).
  bool Changed() const {
    return state_ == OutputState::kBeingRebuilt || state_ == OutputState::kComplete ||
           state_ == OutputState::kUnfinished || state_ == OutputState::kPutBack;
  }

 private:
  // The one place the state changes; a move the run never makes leaves it where it stands
  // (false then).
  bool MoveTo(OutputState next);

  OutputState state_ = OutputState::kUntouched;
  BackupState backup_ = BackupState::kNone;
  FileFault fault_ = FileFault::kNone;
  int earlier_mark_ = 0;
};
