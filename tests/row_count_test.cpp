// A stage copies every row its query returns and says how many, also where an index of the
// source holds fewer or more entries than its table (a damage the quick check does not look for).
#include <gtest/gtest.h>

#include "app/DatabaseHandler.h"
#include "app/TransferTable.h"
#include "platform/FileSystem.h"
#include "platform/RunLog.h"
#include "schema/TransferStages.h"
#include "tests/ScriptedDesktop.h"
#include "tests/TestSupport.h"

namespace {

using Lines = std::vector<std::string>;

std::string InsertSessions(int from, int to) {
  return Numbered(from, to, "INSERT INTO Sessions SELECT i, 'start ' || i, 'end ' || i FROM c;");
}

// Sessions with rows 1 to `index_rows` and an index on StartTime, taken out of the schema so that
// the engine does not keep it up to date while the table is changed; kPutIndexBack puts it back
// with the same root page.
std::string MismatchedSessions(int index_rows) {
  return "CREATE TABLE Sessions (SessionID INTEGER PRIMARY KEY, StartTime TEXT, EndTime TEXT);"
         "CREATE INDEX SessionsByStart ON Sessions(StartTime);" +
         InsertSessions(1, index_rows) +
         "CREATE TABLE Saved AS SELECT * FROM sqlite_master WHERE name = 'SessionsByStart';"
         "PRAGMA writable_schema = ON;"
         "DELETE FROM sqlite_master WHERE name = 'SessionsByStart';";
}

std::string ChangeTableBehindTheIndex(int table_rows, int index_rows) {
  return table_rows > index_rows
             ? InsertSessions(index_rows + 1, table_rows)
             : "DELETE FROM Sessions WHERE SessionID > " + std::to_string(table_rows) + ";";
}

const char kPutIndexBack[] =
    "PRAGMA writable_schema = ON;"
    "INSERT INTO sqlite_master SELECT * FROM Saved;"
    "PRAGMA writable_schema = OFF;"
    "DROP TABLE Saved;";

struct RowCountCase {
  const char* name;
  int table_rows;
  int index_rows;
  SourceReads copy;
};

void PrintTo(const RowCountCase& c, std::ostream* out) { *out << c.name; }

class RowCountTest : public ::testing::TestWithParam<RowCountCase> {
 protected:
  ScopedWorkDir dir_;
  ScriptedDesktop desktop_;
  FileSystem files_;
  RunLog log_{files_, desktop_};
  std::string source_ = dir_.File("source.sqb");
  std::string output_path_ = dir_.File("Qarx.sqb");
};

TEST_P(RowCountTest, EveryRowTheQueryReturnsIsCountedAndCopied) {
  const RowCountCase& c = GetParam();
  // Each step on a connection of its own, so that the schema is read afresh.
  RunSql(source_, MismatchedSessions(c.index_rows));
  RunSql(source_, ChangeTableBehindTheIndex(c.table_rows, c.index_rows));
  RunSql(source_, kPutIndexBack);
  ASSERT_EQ(Dump(source_, "PRAGMA quick_check"), Lines{"text:ok"});
  ASSERT_EQ(Dump(source_, "select count(*) from Sessions"),
            Lines{"integer:" + std::to_string(c.index_rows)})
      << "the engine counts the index, as the damage needs";
  RunSql(output_path_, OutputTableSql("Sessions"));

  DatabaseHandler input(desktop_, log_);
  DatabaseHandler output(desktop_, log_);
  ASSERT_TRUE(input.ConnectToFile(source_));
  ASSERT_TRUE(output.ConnectToFile(output_path_));
  {
    auto progress = desktop_.OpenProgress({"Creating database", "", 100});
    RunStage(kTransferStages[kSessionsStage], input, output, *progress, c.copy, log_);
  }

  const std::string rows = std::to_string(c.table_rows);
  EXPECT_EQ(RunLogText(), "Begin Transaction\n\nCreating Sessions table\nGot " + rows +
                              " lines\nWrote " + rows +
                              " lines\nEnd of Sessions table\nCommited data\n");
  EXPECT_EQ(Dump(output_path_, "select count(*), min(SessionId), max(SessionId) from Sessions"),
            Lines{"integer:" + rows + "|integer:1|integer:" + rows});
  // The gauge still ends where the stage's quarter does.
  EXPECT_EQ(desktop_.CallsStartingWith("Update").back(), "Update 99");
}

INSTANTIATE_TEST_SUITE_P(DamagedIndex, RowCountTest,
                         ::testing::Values(RowCountCase{"IndexShortOfTheTableShortTransactions",
                                                        300, 200, SourceReads::kShortTransactions},
                                           RowCountCase{"IndexShortOfTheTableOneTransaction", 300,
                                                        200, SourceReads::kOneTransaction},
                                           RowCountCase{"IndexBeyondTheTableShortTransactions", 200,
                                                        300, SourceReads::kShortTransactions},
                                           RowCountCase{"IndexBeyondTheTableOneTransaction", 200,
                                                        300, SourceReads::kOneTransaction}),
                         [](const ::testing::TestParamInfo<RowCountCase>& info) {
                           return info.param.name;
                         });

}  // namespace
