// The guided run: confirmation, source, validation, folder, backups, the five output stages.
#include "app/ImportRun.h"

#include <memory>
#include <string>
#include <vector>

#include "app/OutputFiles.h"
#include "app/Preparation.h"
#include "app/ProgressValue.h"
#include "app/TransferTable.h"
#include "db/DatabaseHandler.h"
#include "db/OutputBackup.h"
#include "db/OutputMark.h"
#include "platform/Desktop.h"
#include "platform/FileSystem.h"
#include "platform/RunLog.h"
#include "schema/LorvexSchema.h"
#include "schema/QarxSchema.h"
#include "schema/SourceSchema.h"
#include "schema/TransferStages.h"

namespace {

const char kWelcomeText[] =
    "\tOrvanta Zendrik - V1.1.1 Beta\n\nYou are about to create a *NEW* set of Database files "
    "(Qarx.sqb and Lorveb.sqb) that are compatable with the Tessaline Orvanta 3D from a Tolvane "
    "Database.\n\nThis will backup any existing databases in the given folder.\n\n Please press "
    "ok to select a file or cancel to exit.\n";
const char kFileWildcard[] = "Sqlite files (*.sqb)|*.sqb|All files (*.*)|*.*";
const char kFolderPrompt[] =
    "Select the folder where your files will be created\nThis should be your Orvanta directory to "
    "overwrite the existing\nand use straight away.";
const char kDefaultFolder[] = "C:/Tessaline/Orvanta 3D";

// How long a statement on an output waits for another program (the display, say) that holds the
// file for a moment, before it fails as busy. The source is only read and never waits.
constexpr int kOutputBusyWaitMs = 5000;

void Tell(Desktop& desktop, const std::string& message) {
  desktop.MessageBox(message, "Message", kStyleOk | kStyleCentre);
}

// The source is valid when its integrity check gave a row with at least one column; the text is
// not examined, so a damaged file whose check lists its problems still counts as valid.
bool DecideValidity(const ResultTable& check) {
  if (check.GetCount() == 0) return false;
  const bool valid = !check.Item(0).empty();
  WriteLog(valid ? "Valid db = true\n" : "Valid db = false\n");
  return valid;
}

// One output file of the run and what happened to its earlier content.
struct OutputFile {
  OutputFile(const char* name, const char* backup_name, const char* backed_up_line,
             const char* open_failure_line, const std::string& folder)
      : name(name),
        backup_name(backup_name),
        backed_up_line(backed_up_line),
        open_failure_line(open_failure_line),
        path(OutputPath(folder, name)),
        backup_path(OutputPath(folder, backup_name)) {}

  const char* name;
  const char* backup_name;
  const char* backed_up_line;
  const char* open_failure_line;
  std::string path;
  std::string backup_path;
  bool backed_up = false;
  // The backup beside the output holds the output's last complete version: made by this run,
  // or kept from before because the output itself was left unfinished.
  bool complete_backup = false;
  // An existing file whose backup failed is left as it is: rebuilding it would lose its content.
  bool rebuild = true;
  // Another program held the file for longer than the wait, so it could not be written.
  bool in_use = false;
  // The run began to change the file: it carries the unfinished mark.
  bool changed = false;
  // Why the output could not be completed, where a statement on it failed because of the file or
  // its disk; such an output keeps its unfinished mark.
  FileFault fault = FileFault::kNone;
  std::unique_ptr<DatabaseHandler> handler;
  // The header value the unfinished mark replaced, put back when the output is complete.
  int earlier_mark = 0;
};

// Copies the output over its backup. A file that is not there has nothing to back up. One that
// an earlier run left half rebuilt is not copied over a backup that holds the last complete
// output. One that is there but could not be copied is kept out of the run, with a box and a log
// line. One that another program holds is noted for the check before the first change.
void BackUp(Desktop& desktop, FileSystem& files, const std::string& folder, OutputFile& output) {
  switch (BackUpOutput({output.path, output.backup_path, folder}, files, kOutputBusyWaitMs)) {
    case BackupOutcome::kCopied:
      output.backed_up = output.complete_backup = true;
      WriteLog(output.backed_up_line);
      return;
    case BackupOutcome::kKeptEarlier:
      output.complete_backup = true;
      WriteLog(std::string("Kept ") + output.backup_name + ": " + output.name +
               " was left unfinished by an earlier run\n");
      return;
    case BackupOutcome::kInUse:
      output.in_use = true;
      return;
    case BackupOutcome::kNothingThere:
      return;
    case BackupOutcome::kNotCopied: {
      output.rebuild = false;
      const std::string reason = std::string("Could not back up ") + output.name +
                                 ", so it was left unchanged and not rebuilt.";
      WriteLog(reason + "\n");
      Tell(desktop, reason);
      return;
    }
  }
}

// Opens the output's handler unless the output is kept out of the run, and finds out whether
// another program holds the file.
void OpenOutput(Desktop& desktop, OutputFile& output) {
  if (!output.rebuild) return;
  output.handler = std::make_unique<DatabaseHandler>(desktop);
  output.handler->ConnectToFile(output.path);
  if (!output.handler->IsConnected()) {
    WriteLog(output.open_failure_line);
    return;
  }
  output.handler->WaitWhenBusy(kOutputBusyWaitMs);
  if (!output.in_use) output.in_use = output.handler->HeldByAnotherProgram();
}

// Marks the file unfinished until its last stage has committed.
void MarkStarted(OutputFile& output) {
  if (output.handler && output.handler->IsConnected()) {
    output.earlier_mark = MarkUnfinished(*output.handler);
    output.changed = true;
  }
}

// When another program holds either output, neither is changed: rebuilding one alone would
// leave a pair that does not match. Says so once, naming the files; false then.
bool BothWritable(Desktop& desktop, const OutputFile& qarx, const OutputFile& lorvex) {
  std::string names;
  for (const OutputFile* output : {&qarx, &lorvex}) {
    if (!output->in_use) continue;
    names += names.empty() ? "" : " and ";
    names += output->name;
  }
  if (names.empty()) return true;
  const bool both = qarx.in_use && lorvex.in_use;
  const std::string message = names + (both ? " are" : " is") +
                              " in use by another program, so neither file was changed. Please "
                              "close the program that holds " +
                              (both ? "them" : "it") + " and run again.";
  WriteLog(message + "\n");
  Tell(desktop, message);
  return false;
}

// Marks the output complete, unless a statement on it failed because of its file or its disk:
// such an output keeps its unfinished mark, so that no later run takes it for a complete one.
void MarkComplete(OutputFile& output) {
  if (!output.handler->IsConnected()) return;
  if (output.handler->FirstFileFault() == FileFault::kNone) {
    MarkFinished(*output.handler, output.earlier_mark);
  }
  output.fault = output.handler->FirstFileFault();
}

// The fault in the words of a user who looks at the folder; `several` when it struck more than
// one file.
std::string Why(FileFault fault, bool several) {
  const std::string files = several ? "the files" : "the file";
  switch (fault) {
    case FileFault::kDiskFull:
      return "the disk is full";
    case FileFault::kDiskError:
      return "the disk reported an error";
    case FileFault::kReadOnly:
      return files + " could not be written to";
    case FileFault::kUnreadable:
      return files + " could not be read";
    case FileFault::kOutOfMemory:
      return "the computer ran out of memory";
    case FileFault::kHeldElsewhere:
      return std::string("another program held ") + (several ? "them" : "it");
    case FileFault::kNone:
      break;
  }
  return "";
}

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

std::string Joined(const std::vector<std::string>& names) {
  std::string joined;
  for (size_t i = 0; i < names.size(); ++i) {
    joined += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  }
  return joined;
}

// After an output could not be completed, gives the folder back the last complete pair: where
// each output the run changed has a backup of its last complete version, the backups take the
// outputs' places (a rename needs no room on the disk). Where one has none (the first run into
// the folder), the unfinished files stay, marked. Says once, in a box and the log, which file
// could not be completed, why, and what the folder holds now. Both handlers must be closed.
void PutBackLastCompletePair(Desktop& desktop, FileSystem& files, const std::string& folder,
                             const std::vector<OutputFile*>& outputs) {
  std::vector<std::string> unfinished;
  FileFault first_fault = FileFault::kNone;
  bool all_backed_up = true;
  for (const OutputFile* output : outputs) {
    if (output->fault != FileFault::kNone) {
      unfinished.push_back(output->name);
      if (first_fault == FileFault::kNone) first_fault = output->fault;
    }
    if (output->changed && !output->complete_backup) all_backed_up = false;
  }
  if (unfinished.empty()) return;

  std::string message = Joined(unfinished) + " could not be completed because " +
                        Why(first_fault, unfinished.size() > 1) + ". ";
  if (all_backed_up) {
    std::vector<std::string> put_back, kept;
    for (const OutputFile* output : outputs) {
      if (!output->changed) continue;
      // A journal or -wal file of the unfinished file would be taken for part of the one put
      // back in its place.
      bool moved = true;
      for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        moved = files.Remove(output->path + suffix) && moved;
      }
      moved = moved && files.Rename(output->backup_path, output->path);
      (moved ? put_back : kept).push_back(output->name);
    }
    files.SyncFolder(folder);
    if (kept.empty()) {
      message += "The last complete " + Joined(put_back) +
                 " from before this run " + (put_back.size() == 1 ? "was" : "were") +
                 " put back in the folder in " + (put_back.size() == 1 ? "its" : "their") +
                 " place. ";
    } else {
      if (!put_back.empty()) {
        message += "The last complete " + Joined(put_back) + " from before this run " +
                   (put_back.size() == 1 ? "was" : "were") + " put back; ";
      }
      message += "the last complete " + Joined(kept) + (kept.size() == 1 ? " is" : " are") +
                 " kept in the folder as " + (kept.size() == 1 ? "its backup" : "their backups") +
                 ", since " + (kept.size() == 1 ? "it" : "they") + " could not be put back. ";
    }
  } else {
    message += std::string("There was no complete earlier pair to put back, so ") +
               (unfinished.size() == 1 ? "it stays" : "they stay") +
               " in the folder unfinished, marked so that no later run takes " +
               (unfinished.size() == 1 ? "it" : "them") + " for a complete file. ";
    for (const OutputFile* output : outputs) {
      if (output->fault != FileFault::kNone && output->complete_backup) {
        message += std::string("The last complete ") + output->name + " is kept as " +
                   output->backup_name + ". ";
      }
    }
  }
  message += WhatToDo(first_fault);
  WriteLog(message + "\n");
  Tell(desktop, message);
}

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
    WriteLog(message + "\n");
    Tell(desktop, message);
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
  WriteLog(message + "\n");
  Tell(desktop, message);
  return false;
}

void LogSourceColumns(DatabaseHandler& input) {
  WriteLog("\nDisplaying the input table headers\n");
  for (const SourceTable& table : kSourceTables) {
    std::string listing;
    for (const std::string& column : input.GetTableColumns(table.name)) listing += column + ", ";
    WriteLog(table.label + listing + "\n");
  }
}

// Fills both outputs: Lorvex first (its preparation opens the transaction that its stage
// commits), then Qarx's preparation and its three stages.
void RunOutputStages(Desktop& desktop, DatabaseHandler& input, OutputFile& qarx, OutputFile& lorvex,
                     ProgressDialog& progress, SourceCopy copy) {
  if (lorvex.handler) {
    RunPreparation(kLorvexPreparation, *lorvex.handler);
    TransferTable(kTransferStages[kAircraftDataStage], input, *lorvex.handler, progress, desktop,
                  copy);
    MarkComplete(lorvex);
  }
  if (qarx.handler) {
    RunPreparation(kQarxPreparation, *qarx.handler);
    for (size_t stage : {kAircraftStage, kFlightsStage, kSessionsStage}) {
      TransferTable(kTransferStages[stage], input, *qarx.handler, progress, desktop, copy);
    }
    MarkComplete(qarx);
  }
}

// The part of the run that has a source open. False when the source was not valid: that path
// ends without the "Deleting input handler" line.
bool RunWithSource(Desktop& desktop, FileSystem& files, const std::string& source,
                   DatabaseHandler& input) {
  ResultTable check;
  {
    auto validating = desktop.OpenProgress({"Validating", "Validating file", kProgressMaximum});
    desktop.BeginBusyCursor();
    check = input.Query(kIntegrityCheck);
  }
  const bool valid = DecideValidity(check);
  // The check answers one row "ok" for a sound file, and lists the damage otherwise.
  const SourceCopy copy = check.GetCount() == 1 && check.Item(0) == ResultRow{"ok"}
                              ? SourceCopy::kInEngineWherePossible
                              : SourceCopy::kRowByRow;
  desktop.EndBusyCursor();
  if (!valid) {
    WriteLog("The database is not valid.\n");
    Tell(desktop, "The database is not valid.");
    return false;
  }
  WriteLog("Valid db ok\n");

  const std::string folder = desktop.DirSelector(kFolderPrompt, kDefaultFolder);
  if (folder.empty()) return true;
  WriteLog("File Outpath OK: " + folder + "\n");
  std::unique_ptr<FileLock> folder_lock;  // held until the run is over
  if (!SourceIsNotAnOutput(desktop, files, source, folder) ||
      !TakeFolder(desktop, files, folder, folder_lock)) {
    return true;
  }

  auto progress = desktop.OpenProgress(
      {"Creating database", "Currently modifying records and inserting them into new database",
       kProgressMaximum});
  desktop.BeginBusyCursor();

  OutputFile qarx{kQarxName, kQarxBackupName, "Copies backup file Qarx.sqb\n",
                  "Couldnt open Qarx Outputfile\n", folder};
  OutputFile lorvex{kLorvexName, kLorvexBackupName, "Copied backup file Lorvex.sqb\n",
                    "Couldnt open Lorvex Outputfile\n", folder};
  BackUp(desktop, files, folder, qarx);
  BackUp(desktop, files, folder, lorvex);
  if (qarx.backed_up || lorvex.backed_up) {
    Tell(desktop,
         "Previous files found, backed up and renamed with _Backup.sql added to the end of the "
         "filename.");
  }

  OpenOutput(desktop, qarx);
  OpenOutput(desktop, lorvex);
  if (BothWritable(desktop, qarx, lorvex)) {
    MarkStarted(qarx);
    MarkStarted(lorvex);
    LogSourceColumns(input);
    RunOutputStages(desktop, input, qarx, lorvex, *progress, copy);
  }

  desktop.EndBusyCursor();
  WriteLog("Deleting output handler\n");
  qarx.handler.reset();
  lorvex.handler.reset();
  PutBackLastCompletePair(desktop, files, folder, {&qarx, &lorvex});
  progress.reset();
  return true;
}

}  // namespace

void RunImport(Desktop& desktop, FileSystem& files) {
  WriteLog("Starting Program\n");
  if (desktop.MessageBox(kWelcomeText, "Database Converter", kStyleOk | kStyleCancel) ==
      MessageAnswer::kOk) {
    WriteLog("Agree'd to dialog 1\n");
    const std::string source =
        desktop.FileSelector("Choose a Database file to open", kFileWildcard);
    if (!source.empty()) {
      WriteLog("File Given OK: " + source + "\n");
      DatabaseHandler input(desktop);
      if (!input.ConnectToFile(source)) {
        WriteLog("No file chosen.\n");
        Tell(desktop, "No file chosen");
      } else {
        WriteLog("Connected to InFile\n");
        input.LeaveWriteAheadLogOnClose();  // the source is only read
        if (RunWithSource(desktop, files, source, input)) WriteLog("Deleting input handler\n");
      }
    }
  }
  WriteLog("End of program\n--------------------------\n\n");
}

void RunImport(Desktop& desktop) {
  FileSystem files;
  RunImport(desktop, files);
}
