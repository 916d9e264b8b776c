// The database handler: connecting, the three statement operations, and how each reports failure.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/DatabaseHandler.h"
#include "platform/FileSystem.h"
#include "platform/RunLog.h"
#include "tests/ScriptedDesktop.h"
#include "tests/TestSupport.h"

namespace {

// Puts a handler on real database files in a work folder and checks what comes back to the caller,
// which boxes the scripted desktop recorded and what the run log holds. A failed or missing
// connection shows up as a box and leaves no log file, while a statement that fails on an open
// file goes to the log. ConnectTo has to run before the statement calls, since an unconnected
// handler refuses them. Writes are read back from the file with Dump rather than through the
// handler.
const char kUninitialisedBox[] =
    "Message \"Message\" \"Uninitilised, please use ConnectToFile()\" OK|CENTRE";

class DatabaseHandlerTest : public ::testing::Test {
 protected:
  // A connected handler on a database holding `sql`'s tables.
  void ConnectTo(const std::string& sql) {
    RunSql(dir_.File("source.sqb"), sql);
    // A failed ASSERT leaves only this helper, so the calling test would still go on, with its
    // failure recorded.
    ASSERT_TRUE(handler_.ConnectToFile(dir_.File("source.sqb")));
  }

  // Members are built in this order and destroyed in reverse: the log needs the files and the
  // desktop, and the handler needs the desktop and the log, so the handler must stay last.
  ScopedWorkDir dir_;
  ScriptedDesktop desktop_;
  FileSystem files_;
  RunLog log_{files_, desktop_};
  DatabaseHandler handler_{desktop_, log_};
};

std::vector<std::vector<std::string>> Rows(const ResultTable& table) {
  std::vector<std::vector<std::string>> rows;
  for (size_t i = 0; i < table.GetCount(); ++i) rows.push_back(table.Item(i));
  return rows;
}

using Rows_t = std::vector<std::vector<std::string>>;

TEST_F(DatabaseHandlerTest, ConnectingToAMissingFileCreatesAnEmptyDatabase) {
  const std::string path = dir_.File("new.sqb");
  EXPECT_TRUE(handler_.ConnectToFile(path));
  EXPECT_TRUE(handler_.IsConnected());
  // The file is there before any statement has run on it.
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_TRUE(desktop_.calls().empty());
  EXPECT_FALSE(std::filesystem::exists("Zendrik_Log.txt"));
}

TEST_F(DatabaseHandlerTest, FailedOpenShowsItsBoxLogsNothingAndLeavesTheHandlerUnconnected) {
  // The engine creates a missing file but not missing folders, so this path cannot be opened.
  EXPECT_FALSE(handler_.ConnectToFile(dir_.File("no/such/folder/x.sqb")));
  EXPECT_FALSE(handler_.IsConnected());
  EXPECT_EQ(desktop_.calls(),
            std::vector<std::string>{"Message \"Message\" \"Cannot Open Database\" OK|CENTRE"});
  EXPECT_FALSE(std::filesystem::exists("Zendrik_Log.txt"));
  // The handle the engine returned is closed by the handler's destructor; the sanitizer build
  // reports it as a leak otherwise.
}

TEST_F(DatabaseHandlerTest, UnconnectedHandlerRefusesEveryOperationWithOneBoxInAll) {
  DatabaseHandler failed(desktop_, log_);
  failed.ConnectToFile(dir_.File("no/such/folder/x.sqb"));
  // One handler was never asked to connect, the other tried and failed; both must refuse alike.
  for (DatabaseHandler* handler : {&handler_, &failed}) {
    EXPECT_EQ(handler->Query("select 1").GetCount(), 0u);
    EXPECT_FALSE(handler->Execute("create table t(a)"));
    EXPECT_TRUE(handler->GetTableColumns("Aircraft").empty());
    EXPECT_FALSE(handler->Execute("create table t(a)"));
  }
  // Eight refused calls give two boxes, one for each handler at its first refusal; the box before
  // them comes from the failed connect.
  EXPECT_EQ(desktop_.calls(),
            (std::vector<std::string>{"Message \"Message\" \"Cannot Open Database\" OK|CENTRE",
                                      kUninitialisedBox, kUninitialisedBox}));
  EXPECT_FALSE(std::filesystem::exists("Zendrik_Log.txt"));
}

TEST_F(DatabaseHandlerTest, QueryGivesEveryValueInTheEngineTextForm) {
  ConnectTo(
      "create table t(i integer, r real, s text, n text, b blob);"
      "insert into t values(42, 51.47749999999999, 'O''Hare', null, x'41004200');"
      "insert into t values(-7, 3.0, cast(x'C3A9FF2700' as text) || 'tail', '', x'');");
  const ResultTable rows = handler_.Query("select * from t");
  // Reals are cut to 15 significant digits, so 51.47749999999999 reads 51.4775. Text and blobs end
  // at their first zero byte: x'41004200' gives "A", and 'tail' is lost. The invalid byte FF
  // passes unchanged, and null cannot be told from an empty text.
  EXPECT_EQ(Rows(rows),
            (Rows_t{{"42", "51.4775", "O'Hare", "", "A"}, {"-7", "3.0", "\xC3\xA9\xFF'", "", ""}}));
  EXPECT_EQ(RunLogText(), "");
}

TEST_F(DatabaseHandlerTest, QueryRunsOnlyTheFirstStatementOfItsText) {
  ConnectTo("create table t(a);");
  EXPECT_EQ(Rows(handler_.Query("select 1; create table u(b);")), (Rows_t{{"1"}}));
  // No columns for u shows that the create table after the semicolon never ran.
  EXPECT_EQ(handler_.GetTableColumns("u"), std::vector<std::string>{});
}

TEST_F(DatabaseHandlerTest, QueryWithoutRowsOrWithoutAStatementIsEmptyAndQuiet) {
  ConnectTo("create table t(a);");
  // Blank or comment-only text compiles to no statement without an error, so there is nothing to
  // log.
  for (const char* sql : {"select * from t", "", "   ", "-- only a comment", "/* c */"}) {
    EXPECT_EQ(handler_.Query(sql).GetCount(), 0u) << sql;
  }
  EXPECT_EQ(RunLogText(), "");
}

TEST_F(DatabaseHandlerTest, QueryThatCannotBeCompiledLogsATableProblem) {
  ConnectTo("create table t(a);");
  EXPECT_EQ(handler_.Query("selec a from t").GetCount(), 0u);
  EXPECT_EQ(handler_.Query("select HadSPI from t").GetCount(), 0u);
  EXPECT_EQ(RunLogText(), "Table problem: selec a from t\nTable problem: select HadSPI from t\n");
}

TEST_F(DatabaseHandlerTest, QueryOnAFileThatIsNotADatabaseFailsAtCompiling) {
  WriteFile(dir_.File("notes.sqb"), std::string(4096, 'x'));
  // Connecting succeeds because the engine does not read the file's header until a statement needs
  // it.
  ASSERT_TRUE(handler_.ConnectToFile(dir_.File("notes.sqb")));
  EXPECT_EQ(handler_.Query("PRAGMA quick_check;").GetCount(), 0u);
  EXPECT_EQ(RunLogText(), "Table problem: PRAGMA quick_check;\n");
}

TEST_F(DatabaseHandlerTest, FailedExecuteLogsTheStatementThenTheEngineMessage) {
  ConnectTo("create table t(a integer primary key);");
  // This one compiles and fails when run, as 'x' cannot become an integer key; the next fails at
  // compiling. Both log the same pair of lines.
  EXPECT_FALSE(handler_.Execute("insert into t values('x');"));
  EXPECT_FALSE(handler_.Execute("delete from AircraftData;"));
  EXPECT_TRUE(handler_.Execute("insert into t values(1);"));
  EXPECT_EQ(RunLogText(),
            "From: insert into t values('x');\nSQL Warning: datatype mismatch\n"
            "From: delete from AircraftData;\nSQL Warning: no such table: AircraftData\n");
  EXPECT_EQ(Dump(dir_.File("source.sqb"), "select a from t"),
            std::vector<std::string>{"integer:1"});
}

TEST_F(DatabaseHandlerTest, ExecuteRunsEveryStatementOfItsText) {
  ConnectTo("create table t(a);");
  EXPECT_TRUE(handler_.Execute("insert into t values(1); insert into t values(2);"));
  EXPECT_EQ(Dump(dir_.File("source.sqb"), "select a from t"),
            (std::vector<std::string>{"integer:1", "integer:2"}));
}

TEST_F(DatabaseHandlerTest, TableColumnsComeInOrderAfterTheLoggedPragma) {
  ConnectTo(
      "create table Aircraft(AircraftID integer primary key, ModeS text, \"N\xE9\xFF\" int);");
  EXPECT_EQ(handler_.GetTableColumns("Aircraft"),
            (std::vector<std::string>{"AircraftID", "ModeS", "N\xE9\xFF"}));
  EXPECT_TRUE(handler_.GetTableColumns("Sessions").empty());
  EXPECT_EQ(RunLogText(), "PRAGMA table_info(\"Aircraft\");PRAGMA table_info(\"Sessions\");");
}

TEST_F(DatabaseHandlerTest, TableColumnsOfAFileThatIsNotADatabaseLeaveOnlyThePragmaLine) {
  WriteFile(dir_.File("notes.sqb"), std::string(4096, 'x'));
  ASSERT_TRUE(handler_.ConnectToFile(dir_.File("notes.sqb")));
  EXPECT_TRUE(handler_.GetTableColumns("Flights").empty());
  // An empty list is the caller's only sign here; unlike Query, no "Table problem" line follows.
  EXPECT_EQ(RunLogText(), "PRAGMA table_info(\"Flights\");");
}

}  // namespace
