// Outputs that another program has open while the run writes them: a reader that holds a file,
// one that looks in short bursts, one that keeps a write-ahead log open, and writers caught in
// the middle of a transaction while the run backs the file up.
#include <gtest/gtest.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "app/ImportRun.h"
#include "platform/RunLog.h"
#include "tests/ScriptedDesktop.h"
#include "tests/SourceFixture.h"
#include "tests/StandInGuiThread.h"
#include "tests/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Another program with one of the outputs open, as a child process: it does what its kind says
// to the file, tells the parent once it holds what it holds, and goes on until the parent lets
// it go.
class OtherProgram {
 public:
  enum Kind {
    kHoldsAReadTransaction,
    kReadsInShortBursts,       // a read transaction of 10 ms every 20 ms
    kKeepsAWriteAheadLogOpen,  // with committed changes that are only in the -wal file
    // Mid-transaction with a change not yet committed: in rollback-journal mode holding the
    // write lock that still lets readers in, or the one that keeps them out; in write-ahead-log
    // mode.
    kWritesInARollbackJournalTransaction,
    kWritesInAnExclusiveTransaction,
    kWritesInAWriteAheadLogTransaction,
  };

  OtherProgram(const std::string& path, Kind kind) {
    int ready[2];
    int stop[2];
    if (pipe(ready) != 0 || pipe(stop) != 0) {
      ADD_FAILURE() << "no pipe";
      return;
    }
    child_ = fork();
    if (child_ == 0) {
      close(ready[0]);
      close(stop[1]);
      _exit(Act(path, kind, ready[1], stop[0]));
    }
    close(ready[1]);
    close(stop[0]);
    stop_ = stop[1];
    char byte = 0;
    EXPECT_EQ(read(ready[0], &byte, 1), 1) << "the other program did not get going";
    close(ready[0]);
  }

  // Lets the program go and tells whether it did all it was to do.
  bool Finish() {
    if (child_ <= 0) return false;
    close(stop_);
    int status = 0;
    waitpid(child_, &status, 0);
    child_ = 0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  ~OtherProgram() {
    if (child_ > 0) Finish();
  }

 private:
  static int Run(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : 1;
  }

  // The child's whole life; its exit status.
  static int Act(const std::string& path, Kind kind, int ready, int stop) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return 2;
    int failed = 0;
    if (kind == kHoldsAReadTransaction) {
      failed |= Run(db, "BEGIN; SELECT count(*) FROM sqlite_master;");
    } else if (kind == kKeepsAWriteAheadLogOpen) {
      failed |= Run(db,
                    "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                    "CREATE TABLE Extra (Note TEXT); INSERT INTO Extra VALUES('kept');"
                    "UPDATE Config SET VersionNo = 99;");
    } else if (kind == kWritesInARollbackJournalTransaction) {
      failed |= Run(db, "BEGIN IMMEDIATE; UPDATE Config SET VersionNo = 77;");
    } else if (kind == kWritesInAnExclusiveTransaction) {
      failed |= Run(db, "BEGIN EXCLUSIVE; UPDATE Config SET VersionNo = 77;");
    } else if (kind == kWritesInAWriteAheadLogTransaction) {
      failed |=
          Run(db, "PRAGMA journal_mode=WAL; BEGIN IMMEDIATE; UPDATE Config SET VersionNo = 77;");
    }
    failed |= write(ready, "r", 1) == 1 ? 0 : 4;
    pollfd until_stopped{stop, POLLIN, 0};
    if (kind == kReadsInShortBursts) {
      while (poll(&until_stopped, 1, 10) == 0) {
        // A burst may meet the run's own write lock; that is no failure of the run's.
        if (Run(db, "BEGIN; SELECT count(*) FROM sqlite_master;") == 0) {
          poll(nullptr, 0, 10);
          Run(db, "COMMIT;");
        }
      }
    } else {
      poll(&until_stopped, 1, -1);
    }
    sqlite3_close(db);
    return failed;
  }

  pid_t child_ = 0;
  int stop_ = -1;
};

class OutputLockTest : public ::testing::Test {
 protected:
  OutputLockTest() {
    fs::create_directory(folder_);
    RunSql(source_, kGoldenSourceSql);
    Run();  // the earlier outputs
    fs::remove(dir_.File("Zendrik_Log.txt"));
  }

  // A whole run; with `on_worker`, on a worker thread as in the program, noting how often the
  // stand-in GUI thread had passed through its loop when each box came.
  void Run(bool on_worker = false) {
    ScriptedDesktop desktop;
    desktop.AnswerMessage(MessageAnswer::kOk).AnswerFile(source_).AnswerFolder(folder_);
    if (on_worker) {
      StandInGuiThread gui;
      GuiSideDesktop shown(desktop, gui);
      gui.RunImport(shown);
      passes_at_boxes_ = shown.passes_at_boxes();
    } else {
      RunImport(desktop);
    }
    boxes_ = desktop.CallsStartingWith("Message \"Message\"");
  }

  std::string Out(const std::string& name) const { return folder_ + "/" + name; }

  // What the run must have put into Qarx.sqb and Lorvex.sqb from the golden source.
  void ExpectOutputsRebuilt() {
    EXPECT_EQ(Dump(Out("Qarx.sqb"), "select count(*) from Aircraft"), Lines{"integer:3"});
    EXPECT_EQ(Dump(Out("Qarx.sqb"), "select FlightId from Flights order by 1"),
              (Lines{"integer:1", "integer:3"}));
    EXPECT_EQ(Dump(Out("Qarx.sqb"), "select count(*) from Sessions"), Lines{"integer:2"});
    EXPECT_EQ(Dump(Out("Qarx.sqb"), "select * from Config"), Lines{"integer:2"});
    EXPECT_EQ(Dump(Out("Lorvex.sqb"), "select count(*) from AircraftData"), Lines{"integer:3"});
  }

  ScopedWorkDir dir_;
  std::string source_ = dir_.File("flight log.sqb");
  std::string folder_ = dir_.File("display");
  Lines boxes_;
  std::vector<int> passes_at_boxes_;
};

// A reader that holds either output for the whole run: neither output changes, one box names
// the file, and the log says the same.
struct HeldFileCase {
  const char* file;
  const char* message;
};

class HeldOutputTest : public OutputLockTest, public ::testing::WithParamInterface<HeldFileCase> {};

TEST_P(HeldOutputTest, NeitherOutputChangesAndTheUserIsToldWhichFileIsInUse) {
  const std::string qarx_before = ReadFile(Out("Qarx.sqb"));
  const std::string lorvex_before = ReadFile(Out("Lorvex.sqb"));
  OtherProgram reader(Out(GetParam().file), OtherProgram::kHoldsAReadTransaction);
  Run(/*on_worker=*/true);
  EXPECT_TRUE(reader.Finish());
  // Between the backups' box and this one the run waits five seconds for the file, on its
  // worker: the GUI thread, passing every few milliseconds, goes on passing all the while.
  ASSERT_EQ(passes_at_boxes_.size(), 3u) << "the welcome box and the two above";
  EXPECT_GE(passes_at_boxes_[2] - passes_at_boxes_[1], 10)
      << "the windows were left without events while the run waited";

  EXPECT_TRUE(ReadFile(Out("Qarx.sqb")) == qarx_before) << "Qarx.sqb changed";
  EXPECT_TRUE(ReadFile(Out("Lorvex.sqb")) == lorvex_before) << "Lorvex.sqb changed";
  const std::string message = GetParam().message;
  EXPECT_EQ(boxes_, (Lines{"Message \"Message\" \"Previous files found, backed up and renamed with "
                           "_Backup.sql added to the end of the filename.\" OK|CENTRE",
                           "Message \"Message\" \"" + message + "\" OK|CENTRE"}));
  const std::string log = RunLogText();
  const std::string tail = "Copies backup file Qarx.sqb\nCopied backup file Lorvex.sqb\n" +
                           message + "\nDeleting output handler\nDeleting input handler\n" +
                           kEndLines;
  ASSERT_GE(log.size(), tail.size());
  EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
  // The backups that were made stay: they hold the outputs as they were.
  EXPECT_TRUE(ReadFile(Out("Qarx_Backup.sqb")) == qarx_before);
  EXPECT_TRUE(ReadFile(Out("Lorvex_Backup.sqb")) == lorvex_before);
}

INSTANTIATE_TEST_SUITE_P(
    EitherFile, HeldOutputTest,
    ::testing::Values(
        HeldFileCase{"Qarx.sqb",
                     "Qarx.sqb is in use by another program, so neither file was changed. Please "
                     "close the program that holds it and run again."},
        HeldFileCase{"Lorvex.sqb",
                     "Lorvex.sqb is in use by another program, so neither file was changed. "
                     "Please close the program that holds it and run again."}),
    [](const ::testing::TestParamInfo<HeldFileCase>& info) {
      return std::string(info.param.file).substr(0, std::string(info.param.file).find('.'));
    });

TEST_F(OutputLockTest, ReaderInShortBurstsIsWaitedForAndEveryTableIsFilled) {
  // Today's outputs are emptied first, so the test sees only what this run writes.
  RunSql(Out("Qarx.sqb"), "DELETE FROM Aircraft; DELETE FROM Flights; DELETE FROM Sessions;");
  OtherProgram reader(Out("Qarx.sqb"), OtherProgram::kReadsInShortBursts);
  Run();
  EXPECT_TRUE(reader.Finish());

  const std::string log = RunLogText();
  EXPECT_EQ(log.find("database is locked"), std::string::npos) << log;
  EXPECT_EQ(log.find("in use by another program"), std::string::npos) << log;
  ExpectOutputsRebuilt();
}

TEST_F(OutputLockTest, OutputInWriteAheadLogModeIsBackedUpWithItsCommittedChanges) {
  OtherProgram writer(Out("Qarx.sqb"), OtherProgram::kKeepsAWriteAheadLogOpen);
  ASSERT_TRUE(fs::exists(Out("Qarx.sqb-wal")));
  Run();

  {
    // The backup on its own, without any -wal beside it, holds what the other program committed.
    const std::string backup = dir_.File("backup alone/Qarx_Backup.sqb");
    fs::create_directory(dir_.File("backup alone"));
    fs::copy_file(Out("Qarx_Backup.sqb"), backup);
    EXPECT_EQ(Dump(backup, "PRAGMA integrity_check"), Lines{"text:ok"});
    EXPECT_EQ(Dump(backup, "select * from Extra"), Lines{"text:kept"});
    EXPECT_EQ(Dump(backup, "select * from Config"), Lines{"integer:99"});
    EXPECT_EQ(Dump(backup, "select count(*) from Flights"), Lines{"integer:2"});
  }

  EXPECT_TRUE(writer.Finish());
  const std::string log = RunLogText();
  EXPECT_EQ(log.find("database is locked"), std::string::npos) << log;
  EXPECT_NE(log.find("Copies backup file Qarx.sqb\n"), std::string::npos);
  ExpectOutputsRebuilt();
  // The run leaves tables it does not know as they are, also one only the -wal held.
  EXPECT_EQ(Dump(Out("Qarx.sqb"), "select * from Extra"), Lines{"text:kept"});
}

// A writer in the middle of a transaction while the run backs the file up: the backup, where one
// can be made, holds what the writer had committed and nothing of what it had not; neither
// output changes, and the user is told which file is in use.
struct WriterCase {
  const char* name;
  OtherProgram::Kind kind;
  // Whether the writer still lets readers in, so that the backup can be made.
  bool backed_up;
};

class WriterDuringBackupTest : public OutputLockTest,
                               public ::testing::WithParamInterface<WriterCase> {};

TEST_P(WriterDuringBackupTest, BackupHoldsOnlyWhatWasCommittedAndNeitherOutputChanges) {
  const WriterCase& c = GetParam();
  const std::string qarx_before = ReadFile(Out("Qarx.sqb"));
  const std::string lorvex_before = ReadFile(Out("Lorvex.sqb"));
  OtherProgram writer(Out("Qarx.sqb"), c.kind);
  Run();
  EXPECT_TRUE(writer.Finish());

  const std::string in_use =
      "Qarx.sqb is in use by another program, so neither file was changed. Please close the "
      "program that holds it and run again.";
  EXPECT_EQ(boxes_, (Lines{"Message \"Message\" \"Previous files found, backed up and renamed with "
                           "_Backup.sql added to the end of the filename.\" OK|CENTRE",
                           "Message \"Message\" \"" + in_use + "\" OK|CENTRE"}));
  EXPECT_TRUE(HasInOrder(
      RunLogText(), {std::string(c.backed_up ? "Copies backup file Qarx.sqb\n" : "") +
                     "Copied backup file Lorvex.sqb\n" + in_use + "\nDeleting output handler\n"}));
  EXPECT_TRUE(ReadFile(Out("Lorvex_Backup.sqb")) == lorvex_before);
  EXPECT_TRUE(ReadFile(Out("Lorvex.sqb")) == lorvex_before) << "Lorvex.sqb changed";
  // What the writer committed, and nothing of its open transaction, also once it has let go.
  EXPECT_EQ(Dump(Out("Qarx.sqb"), "select * from Config"), Lines{"integer:2"});
  EXPECT_EQ(Dump(Out("Qarx.sqb"), "select count(*) from Flights"), Lines{"integer:2"});
  if (c.backed_up) {
    EXPECT_EQ(Dump(Out("Qarx_Backup.sqb"), "PRAGMA integrity_check"), Lines{"text:ok"});
    EXPECT_EQ(Dump(Out("Qarx_Backup.sqb"), "select * from Config"), Lines{"integer:2"});
  } else {
    EXPECT_FALSE(fs::exists(Out("Qarx_Backup.sqb")));
    EXPECT_TRUE(ReadFile(Out("Qarx.sqb")) == qarx_before) << "Qarx.sqb changed";
  }
  for (const char* left : {"Qarx_Backup.sqb.partial", "Qarx_Backup.sqb.partial-journal"}) {
    EXPECT_FALSE(fs::exists(Out(left))) << left;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Writers, WriterDuringBackupTest,
    ::testing::Values(WriterCase{"RollbackJournalWriterMidTransaction",
                                 OtherProgram::kWritesInARollbackJournalTransaction, true},
                      WriterCase{"RollbackJournalWriterHoldingTheFileAlone",
                                 OtherProgram::kWritesInAnExclusiveTransaction, false},
                      WriterCase{"WriteAheadLogWriterMidTransaction",
                                 OtherProgram::kWritesInAWriteAheadLogTransaction, true}),
    [](const ::testing::TestParamInfo<WriterCase>& info) { return info.param.name; });

}  // namespace
