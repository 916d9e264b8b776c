// The guided run: confirmation, source, validation, folder, backups, the five output stages.
#include "app/ImportRun.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "app/DatabaseHandler.h"
#include "app/FaultReason.h"
#include "app/FolderGuard.h"
#include "app/LastCompletePair.h"
#include "app/NameList.h"
#include "app/OutputFile.h"
#include "app/OutputFiles.h"
#include "app/Preparation.h"
#include "app/ProgressValue.h"
#include "app/Tell.h"
#include "app/TransferTable.h"
#include "db/Connection.h"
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
// file for a moment, before it fails as busy.
constexpr int kOutputBusyWaitMs = 5000;
// The same for the flight log, which the logging program may be committing to as it is read: a
// read that met its commit would otherwise fail at once (the check finding the file not valid).
constexpr int kSourceBusyWaitMs = 5000;

// The source is valid when its integrity check gave a row with at least one column; the text is
// not examined, so a damaged file whose check lists its problems still counts as valid.
bool DecideValidity(const ResultTable& check) {
  if (check.GetCount() == 0) return false;
  const bool valid = !check.Item(0).empty();
  WriteLog(valid ? "Valid db = true\n" : "Valid db = false\n");
  return valid;
}

// Copies the output over its backup. A file that is not there has nothing to back up. One that
// an earlier run left half rebuilt is not copied over a backup that holds the last complete
// output. One that is there but could not be copied is kept out of the run, with a box and a log
// line. One that another program holds is noted for the check before the first change.
void BackUp(Desktop& desktop, FileSystem& files, const std::string& folder, OutputFile& output) {
  switch (BackUpOutput({output.path, output.backup_path, folder}, files, kOutputBusyWaitMs)) {
    case BackupOutcome::kCopied:
      output.BackedUp(OutputBackup::kMadeNow);
      WriteLog(output.backed_up_line);
      return;
    case BackupOutcome::kKeptEarlier:
      output.BackedUp(OutputBackup::kKeptFromBefore);
      WriteLog(std::string("Kept ") + output.backup_name + ": " + output.name +
               " was left unfinished by an earlier run\n");
      return;
    case BackupOutcome::kInUse:
      output.HeldElsewhere();
      return;
    case BackupOutcome::kNothingThere:
      return;
    case BackupOutcome::kNotCopied: {
      output.NotBackedUp();
      const std::string reason = std::string("Could not back up ") + output.name +
                                 ", so it was left unchanged and not rebuilt.";
      TellAndLog(desktop, reason);
      return;
    }
  }
}

// Opens the output's handler unless the output is kept out of the run, and finds out whether
// another program holds the file.
void OpenOutput(Desktop& desktop, OutputFile& output) {
  if (output.state() == OutputState::kNotRebuilt) return;
  output.handler = std::make_unique<DatabaseHandler>(desktop);
  output.handler->ConnectToFile(output.path);
  if (!output.handler->IsConnected()) {
    WriteLog(output.open_failure_line);
    return;
  }
  output.handler->connection().WaitWhenBusy(kOutputBusyWaitMs);
  if (output.state() != OutputState::kInUse &&
      output.handler->connection().HeldByAnotherProgram()) {
    output.HeldElsewhere();
  }
}

// Marks the file unfinished until its last stage has committed.
void MarkStarted(OutputFile& output) {
  if (output.handler && output.handler->IsConnected()) {
    output.RebuildBegun(MarkUnfinished(output.handler->connection()));
  }
}

// When another program holds either output, neither is changed: rebuilding one alone would
// leave a pair that does not match. Says so once, naming the files; false then.
bool BothWritable(Desktop& desktop, const OutputFile& qarx, const OutputFile& lorvex) {
  std::string names;
  for (const OutputFile* output : {&qarx, &lorvex}) {
    if (output->state() != OutputState::kInUse) continue;
    names += names.empty() ? "" : " and ";
    names += output->name;
  }
  if (names.empty()) return true;
  const bool both = qarx.state() == OutputState::kInUse && lorvex.state() == OutputState::kInUse;
  const std::string message = names + (both ? " are" : " is") +
                              " in use by another program, so neither file was changed. Please "
                              "close the program that holds " +
                              (both ? "them" : "it") + " and run again.";
  TellAndLog(desktop, message);
  return false;
}

// Marks the output complete, unless a statement on it failed because of its file or its disk:
// such an output keeps its unfinished mark, so that no later run takes it for a complete one.
void MarkComplete(OutputFile& output) {
  if (!output.handler->IsConnected()) return;
  Connection& connection = output.handler->connection();
  if (connection.FirstFileFault() == FileFault::kNone) {
    MarkFinished(connection, output.earlier_mark());
  }
  output.RebuildEnded(connection.FirstFileFault());
}

// Whether the file holds at least one of a flight log's tables. One that holds none (an empty
// file, another program's database) is no flight log: converting it would empty the display's
// files, so the user is told and nothing changes. A file that cannot tell is taken for one.
bool HoldsFlightLogTables(Desktop& desktop, DatabaseHandler& input) {
  std::string present;
  if (!input.connection().Run(kSourceTablesPresent, &present).Done() || present != "0") {
    return true;
  }
  TellAndLog(desktop,
             "The chosen file holds none of a flight log's tables (Aircraft, Flights and "
             "Sessions), so nothing was changed. Please choose the logging program's own "
             "database file and run again.");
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

// Whether a statement on the output failed because of its file or its disk.
bool FileFailed(const OutputFile& output) {
  return output.handler->IsConnected() &&
         output.handler->connection().FirstFileFault() != FileFault::kNone;
}

// Runs the output's preparation and then its stages in order, until its file fails: the stages
// after that are not begun, since each of their rows would fail the same way. Says once which.
void FillOutput(DatabaseHandler& input, OutputFile& output, const PreparationSequence& preparation,
                std::initializer_list<size_t> stages, ProgressDialog& progress, SourceReads reads) {
  RunPreparation(preparation, *output.handler);
  std::vector<std::string> not_begun;
  for (size_t stage : stages) {
    if (FileFailed(output)) {
      not_begun.push_back(kTransferStages[stage].output_table);
      continue;
    }
    TransferTable(kTransferStages[stage], input, *output.handler, progress, reads);
  }
  if (!not_begun.empty()) {
    WriteLog("The " + JoinedNames(not_begun) +
             (not_begun.size() == 1 ? " table of " : " tables of ") + output.name +
             (not_begun.size() == 1 ? " was" : " were") + " not begun, because " +
             FaultReason(output.handler->connection().FirstFileFault()) + ".\n");
  }
  MarkComplete(output);
}

// Fills both outputs: Lorvex first (its preparation opens the transaction that its stage
// commits), then Qarx's preparation and its three stages.
void RunOutputStages(DatabaseHandler& input, OutputFile& qarx, OutputFile& lorvex,
                     ProgressDialog& progress, SourceReads reads) {
  if (lorvex.handler) {
    FillOutput(input, lorvex, kLorvexPreparation, {kAircraftDataStage}, progress, reads);
  }
  if (qarx.handler) {
    FillOutput(input, qarx, kQarxPreparation, {kAircraftStage, kFlightsStage, kSessionsStage},
               progress, reads);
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
  const SourceReads reads = check.GetCount() == 1 && check.Item(0) == ResultRow{"ok"}
                                ? SourceReads::kShortTransactions
                                : SourceReads::kOneTransaction;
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
      !HoldsFlightLogTables(desktop, input) || !TakeFolder(desktop, files, folder, folder_lock)) {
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
  if (qarx.backup() == OutputBackup::kMadeNow || lorvex.backup() == OutputBackup::kMadeNow) {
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
    RunOutputStages(input, qarx, lorvex, *progress, reads);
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
  SetUpEngineForThisProcess();
  WriteLog("Starting Program\n");
  if (desktop.MessageBox(kWelcomeText, "Database Converter", kStyleOk | kStyleCancel) ==
      MessageAnswer::kOk) {
    WriteLog("Agree'd to dialog 1\n");
    const std::string source =
        desktop.FileSelector("Choose a Database file to open", kFileWildcard);
    if (!source.empty()) {
      WriteLog("File Given OK: " + source + "\n");
      DatabaseHandler input(desktop);
      // Never created: a name typed with a mistake in it is no flight log.
      if (!input.ConnectToFile(source, Connection::Access::kReadWrite)) {
        WriteLog("No file chosen.\n");
        Tell(desktop, "No file chosen");
      } else {
        WriteLog("Connected to InFile\n");
        input.connection().LeaveWriteAheadLogOnClose();  // the source is only read
        input.connection().WaitWhenBusy(kSourceBusyWaitMs);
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
