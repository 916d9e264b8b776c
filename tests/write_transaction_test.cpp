// The write transaction: what the run log says after its COMMIT, and that a transaction left
// without one is taken back.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>

#include "app/DatabaseHandler.h"
#include "app/WriteTransaction.h"
#include "platform/FileSystem.h"
#include "platform/RunLog.h"
#include "tests/FileLayer.h"
#include "tests/ScriptedDesktop.h"
#include "tests/TestSupport.h"

namespace {

// Fails every write to the database file itself (not its journal) once armed, as a disk that
// has just filled up: the COMMIT meets it when it writes the transaction's pages in place.
class FullDiskAtCommit : public FileLayer {
 public:
  FullDiskAtCommit() : FileLayer("full-disk-at-commit") {}
  bool armed = false;

 protected:
  int Write(sqlite3_file* file, const void* data, int amount, long long offset) override {
    const char* path = PathOf(file);
    const bool database = path != nullptr && std::strstr(path, "-journal") == nullptr;
    if (armed && database) return SQLITE_FULL;
    return FileLayer::Write(file, data, amount, offset);
  }
};

struct CommitCase {
  const char* name;
  // What happens inside the transaction before its COMMIT.
  enum { kRowWritten, kEngineEndedIt, kDiskFullAtCommit } before;
  FileFault fault;
  const char* log;
};

const CommitCase kCommitCases[] = {
    {"GoesThrough", CommitCase::kRowWritten, FileFault::kNone,
     "Begin Transaction\nCommited data\n"},
    // Nothing was left to commit (the engine had ended the transaction): the file holds what it
    // should, and the line follows as after any commit.
    {"FindsNoTransaction", CommitCase::kEngineEndedIt, FileFault::kNone,
     "Begin Transaction\nFrom: COMMIT;\nSQL Warning: cannot commit - no transaction is active\n"
     "Commited data\n"},
    // The rows never reached the file: the log must not say they were committed.
    {"MeetsAFullDisk", CommitCase::kDiskFullAtCommit, FileFault::kDiskFull,
     "Begin Transaction\nFrom: COMMIT;\nSQL Warning: database or disk is full\n"},
};

// A table in an output, a handler connected to it and the run log, in a fresh folder.
class OutputFixture {
 protected:
  OutputFixture() { RunSql(path_, "CREATE TABLE t (x);"); }

  ScopedWorkDir dir_;
  const std::string path_ = dir_.File("Qarx.sqb");
  ScriptedDesktop desktop_;
  FileSystem files_;
  RunLog log_{files_, desktop_};
};

class CommitTest : public OutputFixture, public ::testing::TestWithParam<CommitCase> {};

TEST_P(CommitTest, CommittedLineOnlyWhereTheFileDidNotFail) {
  const CommitCase& test = GetParam();
  FullDiskAtCommit layer;
  {
    DatabaseHandler output(desktop_, log_);
    ASSERT_TRUE(output.ConnectToFile(path_));
    WriteTransaction transaction(output, log_);
    ASSERT_TRUE(output.Execute("INSERT INTO t VALUES (1);"));
    if (test.before == CommitCase::kEngineEndedIt) {
      ASSERT_TRUE(output.Execute("ROLLBACK;"));
    }
    layer.armed = test.before == CommitCase::kDiskFullAtCommit;
    EXPECT_EQ(transaction.Commit(), test.fault);
    layer.armed = false;
  }
  EXPECT_EQ(RunLogText(), test.log);
  // What the file holds afterwards: the row where the COMMIT went through, nothing otherwise.
  EXPECT_EQ(Dump(path_, "SELECT x FROM t;"),
            test.before == CommitCase::kRowWritten ? std::vector<std::string>{"integer:1"}
                                                   : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Commits, CommitTest, ::testing::ValuesIn(kCommitCases),
                         [](const ::testing::TestParamInfo<CommitCase>& info) {
                           return std::string(info.param.name);
                         });

class WriteTransactionTest : public OutputFixture, public ::testing::Test {};

TEST_F(WriteTransactionTest, LeftWithoutACommitItIsTakenBackWithoutAWord) {
  {
    DatabaseHandler output(desktop_, log_);
    ASSERT_TRUE(output.ConnectToFile(path_));
    WriteTransaction transaction(output, log_);
    ASSERT_TRUE(output.Execute("INSERT INTO t VALUES (1);"));
  }
  EXPECT_EQ(RunLogText(), "Begin Transaction\n");
  EXPECT_EQ(Dump(path_, "SELECT x FROM t;"), std::vector<std::string>{});
}

}  // namespace
