// The engine's long work keeps the windows alive: statements and page reads and writes call the
// desktop's keep-alive while they run, also inside one step that walks a whole table.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "db/DatabaseHandler.h"
#include "db/EngineHeartbeat.h"
#include "tests/ScriptedDesktop.h"
#include "tests/TestSupport.h"

namespace {

struct LongWorkCase {
  const char* name;
  // Fills the database before the handler connects, so that its page cache starts empty.
  const char* setup;
  const char* statement;
  // Whether the run's file layer is installed; without it only statement steps call.
  bool file_layer;
};

// 2000 rows of 4 KB each take some 2000 pages (the page cache holds 500), but the integrity
// check reads them in one engine step and the count in another: only page reads come between.
const char kWideTable[] =
    "CREATE TABLE Flights (FlightID integer PRIMARY KEY, Notes text);"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
    "INSERT INTO Flights SELECT i, hex(randomblob(2000)) FROM n;";

void PrintTo(const LongWorkCase& work, std::ostream* out) { *out << work.name; }

class LongWorkTest : public ::testing::TestWithParam<LongWorkCase> {};

TEST_P(LongWorkTest, CallsTheDesktopsKeepAliveWhileItRuns) {
  ScopedWorkDir dir;
  const std::string path = dir.File("log.sqb");
  RunSql(path, GetParam().setup);
  ScriptedDesktop desktop;
  std::unique_ptr<IoHeartbeat> file_layer;
  if (GetParam().file_layer) file_layer = std::make_unique<IoHeartbeat>(desktop);
  {
    DatabaseHandler handler(desktop);
    ASSERT_TRUE(handler.ConnectToFile(path));
    const int before = desktop.keep_alives();
    const ResultTable result = handler.Query(GetParam().statement);
    ASSERT_EQ(result.GetCount(), 1u);
    // Dozens at the least: each is a chance for the windows to be repainted.
    EXPECT_GE(desktop.keep_alives() - before, 20) << "result " << result.Item(0)[0];
  }
  // None of it shows among the desktop's recorded calls, which stay those of the run itself.
  EXPECT_TRUE(desktop.calls().empty());
}

INSTANTIATE_TEST_SUITE_P(
    EngineWork, LongWorkTest,
    ::testing::Values(
        // Steps of one statement, all in memory: the engine's progress callback.
        LongWorkCase{"StatementSteps", "CREATE TABLE t(a);",
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                     "WHERE i < 100000) SELECT sum(i) FROM n;",
                     false},
        LongWorkCase{"IntegrityCheck", kWideTable, "PRAGMA quick_check;", true},
        LongWorkCase{"CountOfATable", kWideTable, "SELECT count(*) FROM Flights;", true}),
    [](const ::testing::TestParamInfo<LongWorkCase>& info) { return info.param.name; });

}  // namespace
