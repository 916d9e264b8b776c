// The guided run: confirmation, source, validation, folder, backups, the five output stages.
#include "app/ImportRun.h"

#include <initializer_list>
#include <memory>
#include <optional>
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
#include "app/TellAndLog.h"
#include "app/TransferTable.h"
#include "app/WriteTransaction.h"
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

// One run, step by step. Every step first asks whether the run log is still there: once it is
// lost, the run goes no further (no box, no dialog, no change to a file), and what it holds is
// let go as a killed run's would be.
class ImportRun {
 public:
  ImportRun(Desktop& desktop, FileSystem& files, RunLog& log)
      : desktop_(desktop), files_(files), log_(log) {}

  void Go();

 private:
  bool Going() const { return !log_.Lost(); }
  void WithSource(const std::string& source);
  SourceCheck CheckSource(DatabaseHandler& input);
  void IntoFolder(DatabaseHandler& input, const std::string& source, SourceReads reads);
  bool HoldsFlightLogTables(DatabaseHandler& input);
  void RebuildOutputs(DatabaseHandler& input, const std::string& folder, SourceReads reads);
  void BackUp(const std::string& folder, OutputFile& output, const OutputFile& partner);
  void OpenOutput(OutputFile& output);
  bool BothWritable(const OutputFile& qarx, const OutputFile& lorvex);
  void LogSourceColumns(DatabaseHandler& input);
  void Fill(DatabaseHandler& input, OutputFile& output, const OutputPreparation& preparation,
            std::initializer_list<size_t> stages, ProgressDialog& progress, SourceReads reads);
  void Prepare(DatabaseHandler& output, const OutputPreparation& preparation,
               std::optional<WriteTransaction>& transaction);
  void MarkComplete(OutputFile& output);

  Desktop& desktop_;
  FileSystem& files_;
  RunLog& log_;
};

void ImportRun::Go() {
  log_.Write("Starting Program\n");
  if (Going() && desktop_.MessageBox(kWelcomeText, "Database Converter", kStyleOk | kStyleCancel) ==
                     MessageAnswer::kOk) {
    log_.Write("Agree'd to dialog 1\n");
    const std::string source =
        Going() ? desktop_.FileSelector("Choose a Database file to open", kFileWildcard) : "";
    if (!source.empty()) {
      log_.Write("File Given OK: " + source + "\n");
      if (Going()) WithSource(source);
    }
  }
  log_.Write("End of program\n--------------------------\n\n");
}

// The part of the run that has the flight log open.
void ImportRun::WithSource(const std::string& source) {
  DatabaseHandler input(desktop_, log_);
  // Never created: a name typed with a mistake in it is no flight log.
  if (!input.ConnectToFile(source, Connection::Access::kReadWrite)) {
    log_.Write("No file chosen.\n");
    if (Going()) Tell(desktop_, "No file chosen");
    return;
  }
  log_.Write("Connected to InFile\n");
  input.LeaveWriteAheadLogOnClose();  // the source is only read
  input.WaitWhenBusy(kSourceBusyWaitMs);
  const SourceCheck check = Going() ? CheckSource(input) : SourceCheck::kNoAnswer;
  if (!Going()) return;
  if (check == SourceCheck::kNoAnswer || check == SourceCheck::kNotValid) {
    // This path ends without the "Deleting input handler" line.
    log_.Write("The database is not valid.\n");
    if (Going()) Tell(desktop_, "The database is not valid.");
    return;
  }
  log_.Write("Valid db ok\n");
  // Short read transactions only from a sound file: each would otherwise go on past a damaged
  // page into the rows beyond it.
  if (Going()) {
    IntoFolder(input, source,
               check == SourceCheck::kSound ? SourceReads::kShortTransactions
                                            : SourceReads::kOneTransaction);
  }
  log_.Write("Deleting input handler\n");
}

// The integrity check, under its own progress dialog and the busy cursor; logs its verdict.
SourceCheck ImportRun::CheckSource(DatabaseHandler& input) {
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
  return check;
}

void ImportRun::IntoFolder(DatabaseHandler& input, const std::string& source, SourceReads reads) {
  const std::string folder = desktop_.DirSelector(kFolderPrompt, kDefaultFolder);
  if (folder.empty()) return;
  log_.Write("File Outpath OK: " + folder + "\n");
  std::unique_ptr<FileLock> folder_lock;  // held until the run is over
  if (!Going() || !SourceIsNotAnOutput(desktop_, files_, log_, source, folder) ||
      !HoldsFlightLogTables(input) || !TakeFolder(desktop_, files_, log_, folder, folder_lock)) {
    return;
  }
  RebuildOutputs(input, folder, reads);
}

// Whether the file holds at least one of a flight log's tables. One that holds none (an empty
// file, another program's database) is no flight log: converting it would empty the display's
// files, so the user is told and nothing changes. A file that cannot tell is taken for one.
bool ImportRun::HoldsFlightLogTables(DatabaseHandler& input) {
  if (input.FirstValue(kSourceTablesPresent) != "0") return true;
  TellAndLog(desktop_, log_,
             "The chosen file holds none of a flight log's tables (Aircraft, Flights and "
             "Sessions), so nothing was changed. Please choose the logging program's own "
             "database file and run again.");
  return false;
}

// Backs up both outputs, opens them, and fills them unless another program holds one; then gives
// the folder back its last complete pair where an output could not be completed.
void ImportRun::RebuildOutputs(DatabaseHandler& input, const std::string& folder,
                               SourceReads reads) {
  auto progress = desktop_.OpenProgress(
      {"Creating database", "Currently modifying records and inserting them into new database",
       kProgressMaximum});
  desktop_.BeginBusyCursor();
  OutputFile qarx{kQarxName, kQarxBackupName, "Copies backup file Qarx.sqb\n",
                  "Couldnt open Qarx Outputfile\n", folder};
  OutputFile lorvex{kLorvexName, kLorvexBackupName, "Copied backup file Lorvex.sqb\n",
                    "Couldnt open Lorvex Outputfile\n", folder};
  for (OutputFile* output : {&qarx, &lorvex}) {
    if (Going()) BackUp(folder, *output, output == &qarx ? lorvex : qarx);
  }
  if (Going() &&
      (qarx.backup() == OutputBackup::kMadeNow || lorvex.backup() == OutputBackup::kMadeNow)) {
    Tell(desktop_,
         "Previous files found, backed up and renamed with _Backup.sql added to the end of the "
         "filename.");
  }
  for (OutputFile* output : {&qarx, &lorvex}) {
    if (Going()) OpenOutput(*output);
  }
  if (Going() && BothWritable(qarx, lorvex)) {
    for (OutputFile* output : {&qarx, &lorvex}) {
      // Marked unfinished until its last stage has committed.
      if (Going() && output->handler && output->handler->IsConnected()) {
        output->RebuildBegun(output->handler->MarkUnfinished());
      }
    }
    LogSourceColumns(input);
    if (Going() && lorvex.handler) {
      Fill(input, lorvex, kLorvexPreparation, {kAircraftDataStage}, *progress, reads);
    }
    if (Going() && qarx.handler) {
      Fill(input, qarx, kQarxPreparation, {kAircraftStage, kFlightsStage, kSessionsStage},
           *progress, reads);
    }
  }
  desktop_.EndBusyCursor();
  log_.Write("Deleting output handler\n");
  qarx.handler.reset();
  lorvex.handler.reset();
  if (!Going()) return;
  // The engine commits by removing a journal, a change of the folder's names it does not flush:
  // without this, a power cut after the run could bring back the last journal, and with it the
  // unfinished mark of a complete output.
  if (qarx.Changed() || lorvex.Changed()) files_.SyncFolder(folder);
  PutBackLastCompletePair(desktop_, files_, log_, folder, {&qarx, &lorvex});
}

// Copies the output over its backup. A file that is not there has nothing to back up. One that
// an earlier run left half rebuilt is not copied over a backup that holds the last complete
// output, nor is its `partner`, so that the backups stay the last complete pair. One that is there
// but could not be copied is kept out of the run, with a box and a log line. One that another
// program holds is noted for the check before the first change.
void ImportRun::BackUp(const std::string& folder, OutputFile& output, const OutputFile& partner) {
  const BackupOutcome outcome = BackUpOutput(
      {output.path, output.backup_path, folder, partner.path}, files_, kOutputBusyWaitMs);
  switch (outcome) {
    case BackupOutcome::kCopied:
      output.BackedUp(OutputBackup::kMadeNow);
      log_.Write(output.backed_up_line);
      return;
    case BackupOutcome::kKeptEarlier:
    case BackupOutcome::kKeptForPair:
      output.BackedUp(OutputBackup::kKeptFromBefore);
      log_.Write(std::string("Kept ") + output.backup_name + ": " +
                 (outcome == BackupOutcome::kKeptEarlier ? output.name : partner.name) +
                 " was left unfinished by an earlier run\n");
      return;
    case BackupOutcome::kHeldElsewhere:
      output.HeldElsewhere();
      return;
    case BackupOutcome::kNothingThere:
      return;
    case BackupOutcome::kNotCopied:
      output.NotBackedUp();
      TellAndLog(desktop_, log_,
                 std::string("Could not back up ") + output.name +
                     ", so it was left unchanged and not rebuilt.");
      return;
  }
}

// Opens the output's handler unless the output is kept out of the run, and finds out whether
// another program holds the file.
void ImportRun::OpenOutput(OutputFile& output) {
  if (output.state() == OutputState::kNotRebuilt) return;
  output.handler = std::make_unique<DatabaseHandler>(desktop_, log_);
  output.handler->ConnectToFile(output.path);
  if (!output.handler->IsConnected()) {
    log_.Write(output.open_failure_line);
    return;
  }
  output.handler->WaitWhenBusy(kOutputBusyWaitMs);
  output.handler->FreePagesWithoutErasing();
  if (output.state() != OutputState::kHeldElsewhere && output.handler->HeldElsewhere()) {
    output.HeldElsewhere();
  }
}

// When another program holds either output, neither is changed: rebuilding one alone would
// leave a pair that does not match. Says so once, naming the files; false then.
bool ImportRun::BothWritable(const OutputFile& qarx, const OutputFile& lorvex) {
  std::string names;
  for (const OutputFile* output : {&qarx, &lorvex}) {
    if (output->state() != OutputState::kHeldElsewhere) continue;
    names += names.empty() ? "" : " and ";
    names += output->name;
  }
  if (names.empty()) return true;
  const bool both =
      qarx.state() == OutputState::kHeldElsewhere && lorvex.state() == OutputState::kHeldElsewhere;
  TellAndLog(desktop_, log_,
             names + (both ? " are" : " is") +
                 " in use by another program, so neither file was changed. Please close the "
                 "program that holds " +
                 (both ? "them" : "it") + " and run again.");
  return false;
}

void ImportRun::LogSourceColumns(DatabaseHandler& input) {
  log_.Write("\nDisplaying the input table headers\n");
  for (const SourceTable& table : kSourceTables) {
    std::string listing;
    for (const std::string& column : input.GetTableColumns(table.name)) listing += column + ", ";
    log_.Write(table.label + listing + "\n");
  }
}

// Runs the output's preparation and then its stages in order, each in a write transaction, until
// its file fails: the stages after that are not begun, since each of their rows would fail the
// same way. Says once which.
void ImportRun::Fill(DatabaseHandler& input, OutputFile& output,
                     const OutputPreparation& preparation, std::initializer_list<size_t> stages,
                     ProgressDialog& progress, SourceReads reads) {
  DatabaseHandler& handler = *output.handler;
  std::optional<WriteTransaction> transaction;
  Prepare(handler, preparation, transaction);
  std::vector<std::string> not_begun;
  for (size_t stage : stages) {
    if (!Going()) return;
    if (handler.FirstFileFault() != FileFault::kNone) {
      not_begun.push_back(kTransferStages[stage].output_table);
      continue;
    }
    if (!transaction) transaction.emplace(handler, log_);
    TransferTable(kTransferStages[stage], input, handler, *transaction, progress, reads, log_);
    transaction.reset();
  }
  if (!not_begun.empty()) {
    log_.Write("The " + JoinedNames(not_begun) +
               (not_begun.size() == 1 ? " table of " : " tables of ") + output.name +
               (not_begun.size() == 1 ? " was" : " were") + " not begun, because " +
               FaultReason(handler.FirstFileFault()) + ".\n");
  }
  if (Going()) MarkComplete(output);
}

// Empties the output, then builds its tables and fixed rows in `transaction`: committed here, or
// left open for the output's first stage to go on in. Stops where the file fails.
void ImportRun::Prepare(DatabaseHandler& output, const OutputPreparation& preparation,
                        std::optional<WriteTransaction>& transaction) {
  if (!RunPreparation(preparation.emptying, output, log_) || !Going()) return;
  transaction.emplace(output, log_);
  if (RunPreparation(preparation.building, output, log_) && preparation.committed_when_built) {
    if (transaction->Commit() == FileFault::kNone) log_.Write(kCommittedLine);
    transaction.reset();
  }
}

// Marks the output complete, unless a statement on it failed because of its file or its disk:
// such an output keeps its unfinished mark, so that no later run takes it for a complete one.
void ImportRun::MarkComplete(OutputFile& output) {
  if (!output.handler->IsConnected()) return;
  const FileFault fault = output.handler->FirstFileFault();
  if (fault == FileFault::kNone) output.handler->MarkFinished(output.earlier_mark());
  output.RebuildEnded(output.handler->FirstFileFault());
}

}  // namespace

void RunImport(Desktop& desktop, FileSystem& files) {
  SetUpEngineForThisProcess();
  RunLog log(files, desktop);
  ImportRun(desktop, files, log).Go();
}

void RunImport(Desktop& desktop) {
  FileSystem files;
  RunImport(desktop, files);
}
