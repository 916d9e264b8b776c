// A stage copied inside the engine: when it may be, what it stores, where it stops, and that the
// source file is never touched.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "db/Connection.h"
#include "db/EngineCopy.h"
#include "platform/RunLog.h"
#include "tests/ScriptedDesktop.h"
#include "tests/TestSupport.h"

namespace {

using Lines = std::vector<std::string>;

const char kQuery[] = "select SessionID,StartTime,EndTime from Sessions";

std::string Sessions(int rows) {
  return "CREATE TABLE Sessions(SessionID, StartTime, EndTime);"
         "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c LIMIT " +
         std::to_string(rows) + ") INSERT INTO Sessions SELECT i, 's' || i, 'e' FROM c;";
}

class EngineCopyTest : public ::testing::Test {
 protected:
  EngineCopyTest() { SetLogDesktop(&desktop_); }
  ~EngineCopyTest() override { SetLogDesktop(nullptr); }

  // Opens both files and the output's transaction, as a stage has them.
  void Connect() {
    ASSERT_TRUE(source_.Open(source_path_).Done());
    ASSERT_TRUE(output_.Open(output_path_).Done());
    ASSERT_TRUE(output_.Execute("BEGIN TRANSACTION;").Done());
  }
  // Copies the sessions with `rows` expected, recording the rows the callback saw.
  EngineCopyResult CopySessions(EngineCopy& copy, uint32_t rows) {
    return copy.Copy(3, rows, "INSERT INTO Sessions ", ",''",
                     [this](uint32_t row) { visited_.push_back(row); });
  }
  // Copies all `rows` sessions as a stage does, through to its COMMIT.
  void CopyAllSessions(uint32_t rows) {
    RunSql(output_path_, OutputTableSql("Sessions"));
    Connect();
    EngineCopy copy(output_, source_, "Sessions", kQuery);
    ASSERT_TRUE(copy.IsReady());
    EXPECT_TRUE(CopySessions(copy, rows).copied);
    Commit();
  }
  // Ends the stage's transaction, which must come before the copy lets go of the source.
  void Commit() { ASSERT_TRUE(output_.Execute("COMMIT;").Done()); }
  Lines Output(const std::string& query) { return Dump(output_path_, query); }
  // How many databases the output's connection has open: 1 once the source is let go.
  int64_t OpenDatabases() {
    Statement databases;
    if (!output_.Prepare("SELECT count(*) FROM pragma_database_list;", databases).Done() ||
        databases.Step() != SQLITE_ROW) {
      return -1;
    }
    return databases.ColumnInt64(0);
  }

  ScopedWorkDir dir_;
  ScriptedDesktop desktop_;
  std::string source_path_ = dir_.File("source.sqb");
  std::string output_path_ = dir_.File("Qarx.sqb");
  Connection source_;
  Connection output_;
  std::vector<uint32_t> visited_;
};

TEST_F(EngineCopyTest, CopiesEveryRowAsTextAfterShowingItToTheCallbackInOrder) {
  RunSql(source_path_, Sessions(3) + "INSERT INTO Sessions VALUES(4, 1.5, NULL);");
  RunSql(output_path_, OutputTableSql("Sessions"));
  Connect();
  {
    EngineCopy copy(output_, source_, "Sessions", kQuery);
    ASSERT_TRUE(copy.IsReady());
    const EngineCopyResult result = CopySessions(copy, 4);
    EXPECT_TRUE(result.copied);
    EXPECT_EQ(result.rows_visited, 4u);
    EXPECT_EQ(result.engine_failure, "");
    Commit();
  }
  EXPECT_EQ(OpenDatabases(), 1);
  EXPECT_EQ(visited_, (std::vector<uint32_t>{0, 1, 2, 3}));
  // The values cross as text: datetime affinity keeps "1.5" a real, a NULL arrives as "".
  EXPECT_EQ(Output("select * from Sessions"),
            (Lines{"integer:1|text:s1|text:e|text:", "integer:2|text:s2|text:e|text:",
                   "integer:3|text:s3|text:e|text:", "integer:4|real:1.5|text:|text:"}));
  EXPECT_EQ(RunLogText(), "");
}

// Every way a copy stops part-way leaves the output as it was, and says how far the callback got.
struct StopCase {
  const char* name;
  const char* extra_source_sql;  // after 10 plain sessions
  uint32_t rows_expected;
  uint32_t rows_visited;
  const char* engine_failure;  // where the engine itself stopped the copy
};
void PrintTo(const StopCase& test, std::ostream* out) { *out << test.name; }

class EngineCopyStopTest : public EngineCopyTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(EngineCopyStopTest, TakesBackEveryRowItInserted) {
  RunSql(source_path_, Sessions(10) + GetParam().extra_source_sql);
  RunSql(output_path_,
         OutputTableSql("Sessions") + "INSERT INTO Sessions VALUES(100,'x','y','z');");
  Connect();
  {
    EngineCopy copy(output_, source_, "Sessions", kQuery);
    ASSERT_TRUE(copy.IsReady());
    const EngineCopyResult result = CopySessions(copy, GetParam().rows_expected);
    EXPECT_FALSE(result.copied);
    EXPECT_EQ(result.rows_visited, GetParam().rows_visited);
    EXPECT_EQ(result.engine_failure, GetParam().engine_failure);
    EXPECT_FALSE(result.lost_transaction);
    EXPECT_TRUE(output_.InTransaction());
    Commit();
  }
  EXPECT_EQ(visited_.size(), GetParam().rows_visited);
  EXPECT_EQ(OpenDatabases(), 1);
  EXPECT_EQ(Output("select * from Sessions"), Lines{"integer:100|text:x|text:y|text:z"});
}

INSTANTIATE_TEST_SUITE_P(
    Stops, EngineCopyStopTest,
    ::testing::Values(
        // Read as a C string the text ends at its zero byte: that row is left to the row copy.
        StopCase{"ZeroByteInAText", "INSERT INTO Sessions VALUES(11, 'a' || char(0) || 'b', 'e');",
                 11, 10, ""},
        StopCase{"ZeroByteInABlob", "INSERT INTO Sessions VALUES(11, 's', x'610062');", 11, 10,
                 ""},
        // The row is shown, then refused by the table.
        StopCase{"RowThatFailsToGoIn", "INSERT INTO Sessions VALUES(100, 's', 'e');", 11, 11,
                 "UNIQUE constraint failed: Sessions.SessionId"},
        StopCase{"MoreRowsThanCounted", "", 9, 9, ""},
        StopCase{"FewerRowsThanCounted", "", 12, 10, ""}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

// Where the copy could store something else than the row-by-row copy, it is not even tried.
struct NotReadyCase {
  const char* name;
  const char* source_sql;
  std::string output_sql;
  const char* query;
};
void PrintTo(const NotReadyCase& test, std::ostream* out) { *out << test.name; }

class EngineCopyNotReadyTest : public EngineCopyTest,
                               public ::testing::WithParamInterface<NotReadyCase> {};

TEST_P(EngineCopyNotReadyTest, LeavesTheStageToTheRowCopyAndDetaches) {
  RunSql(source_path_, GetParam().source_sql);
  RunSql(output_path_, GetParam().output_sql);
  Connect();
  {
    EngineCopy copy(output_, source_, "Sessions", GetParam().query);
    EXPECT_FALSE(copy.IsReady());
    EXPECT_FALSE(CopySessions(copy, 1).copied);
    Commit();
  }
  EXPECT_TRUE(visited_.empty());
  EXPECT_EQ(OpenDatabases(), 1);
  EXPECT_EQ(RunLogText(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineCopyNotReadyTest,
    ::testing::Values(
        // A view's unqualified tables would be looked up in the output first.
        NotReadyCase{"SourceTableIsAView",
                     "CREATE TABLE S(SessionID, StartTime, EndTime); INSERT INTO S VALUES(1,2,3);"
                     "CREATE VIEW Sessions AS SELECT * FROM S;",
                     OutputTableSql("Sessions"), kQuery},
        // Texts change encoding on their way through the row copy.
        NotReadyCase{"SourceInUtf16",
                     "PRAGMA encoding='UTF-16le'; CREATE TABLE Sessions(SessionID, StartTime, "
                     "EndTime); INSERT INTO Sessions VALUES(1,'a','b');",
                     OutputTableSql("Sessions"), kQuery},
        NotReadyCase{"OutputInUtf16", "CREATE TABLE Sessions(SessionID, StartTime, EndTime);",
                     "PRAGMA encoding='UTF-16le';" + OutputTableSql("Sessions"), kQuery},
        NotReadyCase{"QueryThatDoesNotCompile", "CREATE TABLE Sessions(SessionID, StartTime);",
                     OutputTableSql("Sessions"), kQuery}),
    [](const ::testing::TestParamInfo<NotReadyCase>& info) { return info.param.name; });

TEST_F(EngineCopyTest, SourceThatIsTheOutputsOwnFileIsNotAttached) {
  RunSql(output_path_, Sessions(2));
  const std::string link = dir_.File("link to output.sqb");
  std::filesystem::create_symlink(output_path_, link);
  source_path_ = link;
  output_path_ = dir_.File("Qarx.sqb");
  Connect();
  EngineCopy copy(output_, source_, "Sessions", kQuery);
  EXPECT_FALSE(copy.IsReady());
}

// The file is named in a URI: characters that mean something there must reach the file system as
// they are.
TEST_F(EngineCopyTest, SourceWhoseNameHoldsUriCharactersIsAttached) {
  std::filesystem::create_directory(dir_.File("a%20b?c=d#e f'g\xC3\xA9"));
  source_path_ = dir_.File("a%20b?c=d#e f'g\xC3\xA9/log %41&mode=rw.sqb");
  RunSql(source_path_, Sessions(2));
  CopyAllSessions(2);
  EXPECT_EQ(Output("select count(*) from Sessions"), Lines{"integer:2"});
}

// Attached read-only: the source and its write-ahead log stay byte for byte as they were, even
// when the output's connection is the last to let go of them (a read-write one would fold the
// -wal into the file then).
TEST_F(EngineCopyTest, SourceAndItsWriteAheadLogAreLeftAsTheyWere) {
  RunSql(source_path_, "PRAGMA journal_mode=WAL;" + Sessions(5));
  const pid_t writer = fork();
  if (writer == 0) {
    sqlite3* log = nullptr;
    sqlite3_open(source_path_.c_str(), &log);
    // Ends without closing, as a logging program that was killed: the row stays in the -wal.
    _exit(sqlite3_exec(log, "PRAGMA wal_autocheckpoint=0; INSERT INTO Sessions VALUES(6,'w','x');",
                       nullptr, nullptr, nullptr));
  }
  int status = -1;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string source_bytes = ReadFile(source_path_);
  const std::string wal_bytes = ReadFile(source_path_ + "-wal");
  ASSERT_GT(wal_bytes.size(), 32u);
  CopyAllSessions(6);
  EXPECT_EQ(ReadFile(source_path_), source_bytes);
  EXPECT_EQ(ReadFile(source_path_ + "-wal"), wal_bytes);
  EXPECT_EQ(Dump(output_path_, "select count(*) from Sessions"), Lines{"integer:6"});
}

}  // namespace
