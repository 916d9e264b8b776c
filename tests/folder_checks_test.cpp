// What keeps a run away from a folder's files: a flight log that is one of the files the run
// writes, and another run that is writing the same folder. Either way nothing there changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "app/ImportRun.h"
#include "platform/FileSystem.h"
#include "platform/RunLog.h"
#include "tests/ScriptedDesktop.h"
#include "tests/SourceFixture.h"
#include "tests/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const char kFolderLock[] = ".Zendrik.lock";

std::map<std::string, std::string> FilesIn(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    files[entry.path().filename().string()] = ReadFile(entry.path().string());
  }
  return files;
}

class FolderChecksTest : public ::testing::Test {
 protected:
  FolderChecksTest() {
    fs::create_directory(folder_);
    fs::create_directory(elsewhere_);
    RunSql(source_, kGoldenSourceSql);
    Run(source_);  // the earlier outputs
    Run(source_);  // and their backups
    fs::remove(dir_.File("Zendrik_Log.txt"));
  }

  // A run that chooses `flight_log` and the folder; the desktop's calls after the folder dialog.
  Lines Run(const std::string& flight_log) {
    ScriptedDesktop desktop;
    desktop.AnswerMessage(MessageAnswer::kOk).AnswerFile(flight_log).AnswerFolder(folder_);
    RunImport(desktop);
    Lines calls = desktop.calls();
    const auto folder_dialog =
        std::find_if(calls.begin(), calls.end(),
                     [](const std::string& call) { return call.rfind("DirSelector", 0) == 0; });
    calls.erase(calls.begin(), folder_dialog == calls.end() ? calls.end() : folder_dialog + 1);
    return calls;
  }

  // The log of a run that stopped with `message` once the folder was chosen.
  std::string LogStoppedWith(const std::string& flight_log, const std::string& message) const {
    return "Starting Program\nAgree'd to dialog 1\nFile Given OK: " + flight_log +
           "\nConnected to InFile\nValid db = true\nValid db ok\nFile Outpath OK: " + folder_ +
           "\n" + message + "\nDeleting input handler\n" + kEndLines;
  }

  std::string Out(const std::string& name) const { return folder_ + "/" + name; }

  ScopedWorkDir dir_;
  std::string source_ = dir_.File("flight log.sqb");
  std::string folder_ = dir_.File("display");
  std::string elsewhere_ = dir_.File("elsewhere");
};

// The flight log chosen is one of the four files, under whatever name it is reached.
struct SourceCase {
  const char* name;
  const char* file;  // the file of the folder it turns out to be
  // The name under which the flight log is chosen, made by the case.
  std::string (*choose)(const std::string& folder, const std::string& elsewhere);
};

void PrintTo(const SourceCase& c, std::ostream* out) { *out << c.name; }

const SourceCase kSourceCases[] = {
    {"QarxItself", "Qarx.sqb",
     [](const std::string& folder, const std::string&) { return folder + "/Qarx.sqb"; }},
    {"ABackupToRestoreByHand", "Qarx_Backup.sqb",
     [](const std::string& folder, const std::string&) { return folder + "/Qarx_Backup.sqb"; }},
    {"LorvexThroughALink", "Lorvex.sqb",
     [](const std::string& folder, const std::string& elsewhere) {
       fs::create_symlink(folder + "/Lorvex.sqb", elsewhere + "/aircraft.sqb");
       return elsewhere + "/aircraft.sqb";
     }},
    {"QarxUnderASecondName", "Qarx.sqb",
     [](const std::string& folder, const std::string& elsewhere) {
       fs::create_hard_link(folder + "/Qarx.sqb", elsewhere + "/log.sqb");
       return elsewhere + "/log.sqb";
     }},
    {"LorvexBackupSpelledAnotherWay", "Lorvex_Backup.sqb",
     [](const std::string& folder, const std::string&) {
       const fs::path path(folder);
       return (path / ".." / path.filename() / "." / "Lorvex_Backup.sqb").string();
     }},
};

class SourceIsAnOutputTest : public FolderChecksTest,
                             public ::testing::WithParamInterface<SourceCase> {};

TEST_P(SourceIsAnOutputTest, NothingInTheFolderChangesAndTheUserIsToldWhy) {
  const SourceCase& c = GetParam();
  const std::string flight_log = c.choose(folder_, elsewhere_);
  const auto before = FilesIn(folder_);
  const Lines calls = Run(flight_log);

  const std::string message =
      std::string("The flight log chosen is ") + c.file +
      " in the chosen folder, one of the files this tool writes there, so nothing was changed. "
      "The flight log cannot be one of the files being written: please choose your logging "
      "program's own database file, or another folder, and run again.";
  EXPECT_EQ(calls, Lines{"Message \"Message\" \"" + message + "\" OK|CENTRE"});
  EXPECT_EQ(RunLogText(), LogStoppedWith(flight_log, message));
  EXPECT_TRUE(FilesIn(folder_) == before) << "a file in the folder changed";
}

INSTANTIATE_TEST_SUITE_P(Names, SourceIsAnOutputTest, ::testing::ValuesIn(kSourceCases),
                         [](const ::testing::TestParamInfo<SourceCase>& info) {
                           return info.param.name;
                         });

TEST_F(FolderChecksTest, FlightLogElsewhereWithAnOutputsNameIsConverted) {
  const std::string flight_log = elsewhere_ + "/Qarx.sqb";
  fs::copy_file(source_, flight_log);
  Run(flight_log);
  EXPECT_EQ(RunLogText().find("one of the files"), std::string::npos);
  EXPECT_EQ(Dump(Out("Qarx.sqb"), "select count(*) from Aircraft"), Lines{"integer:3"});
}

// A second run on a folder that another run is writing changes nothing there.
TEST_F(FolderChecksTest, SecondRunOnAFolderInUseChangesNothing) {
  FileSystem files;
  std::unique_ptr<FileLock> first_run;
  ASSERT_EQ(files.TryLock(Out(kFolderLock), first_run), FileSystem::LockResult::kLocked);
  const auto before = FilesIn(folder_);
  const Lines calls = Run(source_);

  const std::string message =
      "Another run of this tool is writing into that folder, so nothing in it was changed. "
      "Please wait until that run has ended and run again.";
  EXPECT_EQ(calls, Lines{"Message \"Message\" \"" + message + "\" OK|CENTRE"});
  EXPECT_EQ(RunLogText(), LogStoppedWith(source_, message));
  EXPECT_TRUE(FilesIn(folder_) == before) << "a file in the folder changed";

  // Once the first run has let go, the folder is free again, and its lock file gone.
  first_run.reset();
  EXPECT_FALSE(fs::exists(Out(kFolderLock)));
  fs::remove(dir_.File("Zendrik_Log.txt"));
  Run(source_);
  EXPECT_TRUE(HasInOrder(RunLogText(), {"Copies backup file Qarx.sqb\n", "Commited data\n"}));
  EXPECT_FALSE(fs::exists(Out(kFolderLock)));
}

}  // namespace
