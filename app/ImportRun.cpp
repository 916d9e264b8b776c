// The guided run: confirmation, source, validation, folder, backups, the two outputs' fills.
#include "app/ImportRun.h"

#include <memory>
#include <optional>
#include <string>

#include "app/BackupRule.h"
#include "app/DatabaseHandler.h"
#include "app/FolderChecks.h"
#include "app/LastCompletePair.h"
#include "app/Next.h"
#include "app/OutputFile.h"
#include "app/OutputFill.h"
#include "app/OutputNames.h"
#include "app/ProgressValue.h"
#include "app/TellAndLog.h"
#include "db/Connection.h"
#include "db/OutputBackup.h"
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

// What the flight log's integrity check said, read once.
enum class SourceCheck {
  kNoAnswer,  // no row: not valid, and nothing to say of it
  kNotValid,  // a row without a column
  kDamaged,   // it lists the damage: valid still, but read in one transaction
  kSound,     // one row "ok"
};

SourceCheck ReadCheck(const ResultTable& check) {
  if (check.GetCount() == 0) return SourceCheck::kNoAnswer;
  // Only a row without a column fails it: a damaged file whose check lists its problems still
  // counts as valid.
  if (check.Item(0).empty()) return SourceCheck::kNotValid;
  return check.GetCount() == 1 && check.Item(0) == ResultRow{"ok"} ? SourceCheck::kSound
                                                                   : SourceCheck::kDamaged;
}

// One run, step by step. Each step answers whether the run goes on (Next), and each caller
// passes that on through GoesOn, which also ends the run once the log is lost: then the run goes
// no further (no box, no dialog, no change to a file), and what it holds is let go as a killed
// run's would be.
class GuidedRun {
 public:
  GuidedRun(Desktop& desktop, FileSystem& files, RunLog& log)
      : desktop_(desktop), files_(files), log_(log) {}

  void Go();

 private:
  bool GoesOn(Next said) const { return ::GoesOn(said, log_); }
  Next Welcome();
  Next ChooseSource();
  Next WithSource(const std::string& source);
  Next CheckSource(DatabaseHandler& input, SourceReads& reads);
  Next IntoFolder(DatabaseHandler& input, const std::string& source, SourceReads reads);
  Next CheckHoldsFlightLogTables(DatabaseHandler& input);
  Next RebuildOutputs(DatabaseHandler& input, const std::string& folder, SourceReads reads);
  Next FillBoth(DatabaseHandler& input, OutputFile& qarx, OutputFile& lorvex,
                ProgressDialog& progress, SourceReads reads);
  Next BackUp(const std::string& folder, OutputFile& output, const OutputFile& partner);
  Next OpenOutput(OutputFile& output);
  Next CheckBothWritable(const OutputFile& qarx, const OutputFile& lorvex);
  void LogSourceColumns(DatabaseHandler& input);

  Desktop& desktop_;
  FileSystem& files_;
  RunLog& log_;
};

void GuidedRun::Go() {
  log_.Write("Starting Program\n");
  if (GoesOn(Next::kGoOn) && GoesOn(Welcome())) static_cast<void>(ChooseSource());
  log_.Write("End of program\n--------------------------\n\n");
}

Next GuidedRun::Welcome() {
  if (desktop_.MessageBox(kWelcomeText, "Database Converter", kStyleOk | kStyleCancel) !=
      MessageAnswer::kOk) {
    return Next::kStop;
  }
  log_.Write("Agree'd to dialog 1\n");
  return Next::kGoOn;
}

Next GuidedRun::ChooseSource() {
  const std::string source = desktop_.FileSelector("Choose a Database file to open", kFileWildcard);
  if (source.empty()) return Next::kStop;
  log_.Write("File Given OK: " + source + "\n");
  return GoesOn(Next::kGoOn) ? WithSource(source) : Next::kStop;
}

// The part of the run that has the flight log open.
Next GuidedRun::WithSource(const std::string& source) {
  DatabaseHandler input(desktop_, log_);
  // Never created: a name typed with a mistake in it is no flight log. Opened for writing too,
  // though the run only reads it: a log whose program was cut off mid-write is rolled back by the
  // engine on the first read, as the logging program itself would on its next start, and only
  // a connection that may write can do that.
  if (!input.ConnectToFile(source, Connection::Access::kMustExist)) {
    log_.Write("No file chosen.\n");
    if (GoesOn(Next::kGoOn)) Tell(desktop_, "No file chosen");
    return Next::kStop;
  }
  log_.Write("Connected to InFile\n");
  input.LeaveWriteAheadLogOnClose();  // the source is only read
  input.WaitWhenBusy(kSourceBusyWaitMs);
  SourceReads reads = SourceReads::kOneTransaction;
  if (!GoesOn(Next::kGoOn) || !GoesOn(CheckSource(input, reads))) return Next::kStop;
  const Next next = IntoFolder(input, source, reads);
  log_.Write("Deleting input handler\n");
  return next;
}

// The integrity check, under its own progress dialog and the busy cursor; logs its verdict and,
// for a valid file, how its tables are to be read into `reads`. kStop for a file that is not
// valid (that path ends without the "Deleting input handler" line).
Next GuidedRun::CheckSource(DatabaseHandler& input, SourceReads& reads) {
  ResultTable answer;
  {
    auto validating = desktop_.OpenProgress({"Validating", "Validating file", kProgressMaximum});
    desktop_.BeginBusyCursor();
    answer = input.Query(kIntegrityCheck);
  }
  const SourceCheck check = ReadCheck(answer);
  if (check != SourceCheck::kNoAnswer) {
    log_.Write(check == SourceCheck::kNotValid ? "Valid db = false\n" : "Valid db = true\n");
  }
  desktop_.EndBusyCursor();
  if (!GoesOn(Next::kGoOn)) return Next::kStop;
  if (check == SourceCheck::kNoAnswer || check == SourceCheck::kNotValid) {
    log_.Write("The database is not valid.\n");
    if (GoesOn(Next::kGoOn)) Tell(desktop_, "The database is not valid.");
    return Next::kStop;
  }
  log_.Write("Valid db ok\n");
  // Short read transactions only from a sound file: each would otherwise go on past a damaged
  // page into the rows beyond it.
  reads =
      check == SourceCheck::kSound ? SourceReads::kShortTransactions : SourceReads::kOneTransaction;
  return Next::kGoOn;
}

Next GuidedRun::IntoFolder(DatabaseHandler& input, const std::string& source, SourceReads reads) {
  const std::string folder = desktop_.DirSelector(kFolderPrompt, kDefaultFolder);
  if (folder.empty()) return Next::kStop;
  log_.Write("File Outpath OK: " + folder + "\n");
  if (!GoesOn(Next::kGoOn) ||
      !GoesOn(CheckSourceIsNotAnOutput(desktop_, files_, log_, source, folder)) ||
      !GoesOn(CheckHoldsFlightLogTables(input))) {
    return Next::kStop;
  }
  const std::optional<FolderHold> hold = HoldFolder(desktop_, files_, log_, folder);
  if (!hold || !GoesOn(Next::kGoOn)) return Next::kStop;
  return RebuildOutputs(input, folder, reads);  // the folder is held until it returns
}

// Whether the file holds at least one of a flight log's tables. One that holds none (an empty
// file, another program's database) is no flight log: converting it would empty the display's
// files, so the user is told and nothing changes. A file that cannot tell is taken for one.
Next GuidedRun::CheckHoldsFlightLogTables(DatabaseHandler& input) {
  if (input.FirstValue(kSourceTablesPresent) != "0") return Next::kGoOn;
  TellAndLog(desktop_, log_,
             "The chosen file holds none of a flight log's tables (Aircraft, Flights and "
             "Sessions), so nothing was changed. Please choose the logging program's own "
             "database file and run again.");
  return Next::kStop;
}

// Backs up both outputs, opens them, and fills them unless another program holds one; then gives
// the folder back its last complete pair where an output could not be completed.
Next GuidedRun::RebuildOutputs(DatabaseHandler& input, const std::string& folder,
                               SourceReads reads) {
  const std::unique_ptr<ProgressDialog> progress = desktop_.OpenProgress(
      {"Creating database", "Currently modifying records and inserting them into new database",
       kProgressMaximum});
  desktop_.BeginBusyCursor();
  OutputFile qarx{kQarxName, kQarxBackupName, "Copies backup file Qarx.sqb\n",
                  "Couldnt open Qarx Outputfile\n", folder};
  OutputFile lorvex{kLorvexName, kLorvexBackupName, "Copied backup file Lorvex.sqb\n",
                    "Couldnt open Lorvex Outputfile\n", folder};
  Next next = Next::kGoOn;
  if (GoesOn(BackUp(folder, qarx, lorvex)) && GoesOn(BackUp(folder, lorvex, qarx))) {
    next = FillBoth(input, qarx, lorvex, *progress, reads);
  }
  desktop_.EndBusyCursor();
  log_.Write("Deleting output handler\n");
  qarx.handler.reset();
  lorvex.handler.reset();
  if (!GoesOn(next)) return Next::kStop;
  // The engine commits by removing a journal, a change of the folder's names it does not flush:
  // without this, a power cut after the run could bring back the last journal, and with it the
  // unfinished mark of a complete output.
  if (qarx.Changed() || lorvex.Changed()) files_.SyncFolder(folder);
  PutBackLastCompletePair(desktop_, files_, log_, folder, {&qarx, &lorvex});
  return Next::kGoOn;
}

// After the backups: says so where one was made, opens both outputs and, unless another program
// holds one, marks each unfinished and fills Lorvex.sqb, then Qarx.sqb. kStop only where the run
// ends (the log lost); an output held elsewhere or one that failed is the run's ordinary end.
Next GuidedRun::FillBoth(DatabaseHandler& input, OutputFile& qarx, OutputFile& lorvex,
                         ProgressDialog& progress, SourceReads reads) {
  if (qarx.backup() == BackupState::kMadeNow || lorvex.backup() == BackupState::kMadeNow) {
    Tell(desktop_,
         "Previous files found, backed up and renamed with _Backup.sql added to the end of the "
         "filename.");
  }
  if (!GoesOn(OpenOutput(qarx)) || !GoesOn(OpenOutput(lorvex))) return Next::kStop;
  if (CheckBothWritable(qarx, lorvex) == Next::kStop) return Next::kGoOn;
  for (OutputFile* output : {&qarx, &lorvex}) {
    // Marked unfinished until its last stage has committed.
    if (output->handler && output->handler->IsConnected()) {
      output->RebuildBegun(output->handler->MarkUnfinished());
    }
  }
  LogSourceColumns(input);
  if (!GoesOn(Next::kGoOn)) return Next::kStop;
  if (lorvex.handler && !GoesOn(FillOutput(input, lorvex, kLorvexPlan, progress, reads, log_))) {
    return Next::kStop;
  }
  if (qarx.handler && !GoesOn(FillOutput(input, qarx, kQarxPlan, progress, reads, log_))) {
    return Next::kStop;
  }
  return Next::kGoOn;
}

// Backs up the output as the backup rule chooses, and notes the outcome on the output. One that
// could not be copied is kept out of the run, with a box and a log line. One that another program
// holds is noted for the check before the first change.
Next GuidedRun::BackUp(const std::string& folder, OutputFile& output, const OutputFile& partner) {
  OutputForBackup found(output.path, output.backup_path, files_, kOutputBusyWaitMs);
  const BackupChoice choice = ChooseBackup(found.Holds(), files_.Exists(output.backup_path), [&] {
    return LeftUnfinished(partner.path, files_, kOutputBusyWaitMs);
  });
  switch (choice) {
    case BackupChoice::kCopy:
      break;
    case BackupChoice::kKeepEarlier:
    case BackupChoice::kKeepForPair:
      output.BackedUp(BackupState::kKeptFromBefore);
      log_.Write(std::string("Kept ") + output.backup_name + ": " +
                 (choice == BackupChoice::kKeepEarlier ? output.name : partner.name) +
                 " was left unfinished by an earlier run\n");
      return Next::kGoOn;
    case BackupChoice::kHeldElsewhere:
      output.HeldElsewhere();
      return Next::kGoOn;
    case BackupChoice::kNothingToKeep:
    case BackupChoice::kNoneOfUnfinished:
      return Next::kGoOn;
  }
  switch (found.CopyOver(folder)) {
    case BackupCopy::kCopied:
      output.BackedUp(BackupState::kMadeNow);
      log_.Write(output.backed_up_line);
      break;
    case BackupCopy::kHeldElsewhere:
      output.HeldElsewhere();
      break;
    case BackupCopy::kNotCopied:
      output.NotBackedUp();
      TellAndLog(desktop_, log_,
                 std::string("Could not back up ") + output.name +
                     ", so it was left unchanged and not rebuilt.");
      break;
  }
  return Next::kGoOn;
}

// Opens the output's handler unless the output is kept out of the run, and finds out whether
// another program holds the file.
Next GuidedRun::OpenOutput(OutputFile& output) {
  if (output.state() == OutputState::kNotRebuilt) return Next::kGoOn;
  output.handler = std::make_unique<DatabaseHandler>(desktop_, log_);
  output.handler->ConnectToFile(output.path);
  if (!output.handler->IsConnected()) {
    log_.Write(output.open_failure_line);
    return Next::kGoOn;
  }
  output.handler->WaitWhenBusy(kOutputBusyWaitMs);
  output.handler->FreePagesWithoutErasing();
  if (output.state() != OutputState::kHeldElsewhere && output.handler->HeldElsewhere()) {
    output.HeldElsewhere();
  }
  return Next::kGoOn;
}

// When another program holds either output, neither is changed: rebuilding one alone would
// leave a pair that does not match. Says so once, naming the files; kStop then.
Next GuidedRun::CheckBothWritable(const OutputFile& qarx, const OutputFile& lorvex) {
  std::string names;
  for (const OutputFile* output : {&qarx, &lorvex}) {
    if (output->state() != OutputState::kHeldElsewhere) continue;
    names += names.empty() ? "" : " and ";
    names += output->name;
  }
  if (names.empty()) return Next::kGoOn;
  const bool both =
      qarx.state() == OutputState::kHeldElsewhere && lorvex.state() == OutputState::kHeldElsewhere;
  TellAndLog(desktop_, log_,
             names + (both ? " are" : " is") +
                 " in use by another program, so neither file was changed. Please close the "
                 "program that holds " +
                 (both ? "them" : "it") + " and run again.");
  return Next::kStop;
}

void GuidedRun::LogSourceColumns(DatabaseHandler& input) {
  log_.Write("\nDisplaying the input table headers\n");
  for (const SourceTable& table : kSourceTables) {
    std::string listing;
    for (const std::string& column : input.GetTableColumns(table.name)) listing += column + ", ";
    log_.Write(table.label + listing + "\n");
  }
}

}  // namespace

void RunImport(Desktop& desktop, FileSystem& files) {
  SetUpEngineForThisProcess();
  RunLog log(files, desktop);
  GuidedRun(desktop, files, log).Go();
}

void RunImport(Desktop& desktop) {
  FileSystem files;
  RunImport(desktop, files);
}
