// A full disk or an I/O error part-way through a stage that the engine copies: it must end with
// the same log and the same output as the row-by-row copy that meets the same fault.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/TransferTable.h"
#include "db/DatabaseHandler.h"
#include "platform/RunLog.h"
#include "schema/TransferStages.h"
#include "tests/ScriptedDesktop.h"
#include "tests/SourceFixture.h"
#include "tests/TestSupport.h"
#include "tests/reliability/FaultyVfs.h"
#include "tests/reliability/ReliabilitySupport.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// 3000 flights of some 200 bytes each: over half a megabyte, many times the output's page cache.
const char kFlights[] =
    "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c LIMIT 3000) "
    "INSERT INTO Flights (FlightID, SessionID, AircraftID, Callsign, FirstLat, UserNotes) "
    "SELECT i, 1 + i % 20, 1 + i % 300, 'CS' || i, 51.5 + i / 10000.0, printf('%0150d', i) "
    "FROM c;";

struct EngineFaultCase {
  const char* name;
  long long budget_bytes;
  DiskFault::Kind kind;
  int error;
};

void PrintTo(const EngineFaultCase& c, std::ostream* out) { *out << c.name; }

// What one way of copying left behind.
struct Outcome {
  std::string log;
  Lines rows;
  std::string integrity;
  int failures = 0;
  bool copied_in_engine = false;
};

class EngineFaultTest : public ::testing::TestWithParam<EngineFaultCase> {
 protected:
  EngineFaultTest() { RunSql(source_, std::string(kFlightLogSchema) + kFlights); }

  Outcome CopyFlights(SourceCopy copy, const std::string& folder_name) {
    const std::string folder = dir_.File(folder_name);
    fs::create_directory(folder);
    const std::string output_path = folder + "/Qarx.sqb";
    RunSql(output_path, OutputTableSql("Flights"));

    const EngineFaultCase& c = GetParam();
    Outcome outcome;
    ScriptedDesktop desktop;
    desktop.RecordYields(false);
    SetLogDesktop(&desktop);
    {
      FaultyVfs disk({{output_path}, c.budget_bytes, c.kind, c.error});
      DatabaseHandler input(desktop);
      DatabaseHandler output(desktop);
      EXPECT_TRUE(input.ConnectToFile(source_));
      EXPECT_TRUE(output.ConnectToFile(output_path));
      // A small page cache, so that the copy spills pages into the file well before its commit.
      EXPECT_TRUE(output.ExecuteQuietly("PRAGMA cache_size = 20;"));
      // Whether the engine's statement is running when the first yield comes.
      desktop.OnNextSafeYield([&] {
        outcome.copied_in_engine = output.InTransaction() && DatabaseListsSource(output);
      });
      auto progress = desktop.OpenProgress({"Creating database", "", 100});
      TransferTable(kTransferStages[kFlightsStage], input, output, *progress, desktop, copy);
      outcome.failures = disk.failures();
    }
    SetLogDesktop(nullptr);
    outcome.log = RunLogText();
    fs::remove(dir_.File("Zendrik_Log.txt"));
    outcome.rows = Dump(output_path, "select * from Flights order by FlightId");
    outcome.integrity = IntegrityOfCopy(output_path);
    return outcome;
  }

  static bool DatabaseListsSource(DatabaseHandler& output) {
    Statement list;
    if (!output.Prepare("SELECT 1 FROM pragma_database_list WHERE name = 'zendrik_source'", list)) {
      return false;
    }
    return list.Step() == 100;  // a row
  }

  ScopedWorkDir dir_;
  std::string source_ = dir_.File("flight log.sqb");
};

TEST_P(EngineFaultTest, InEngineCopyEndsAsTheRowByRowCopy) {
  const Outcome row_by_row = CopyFlights(SourceCopy::kRowByRow, "row by row");
  const Outcome in_engine = CopyFlights(SourceCopy::kInEngineWherePossible, "in engine");

  ASSERT_GT(row_by_row.failures, 0) << "the fault never struck";
  ASSERT_GT(in_engine.failures, 0) << "the fault never struck";
  EXPECT_TRUE(in_engine.copied_in_engine) << "the engine did not take the stage";
  EXPECT_FALSE(row_by_row.copied_in_engine);
  EXPECT_NE(row_by_row.log.find("SQL Warning: "), std::string::npos)
      << "the fault left no line in the log";
  EXPECT_EQ(in_engine.log, row_by_row.log);
  EXPECT_EQ(in_engine.rows, row_by_row.rows);
  EXPECT_EQ(in_engine.integrity, "ok");
  EXPECT_EQ(row_by_row.integrity, "ok");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, EngineFaultTest,
    ::testing::Values(
        EngineFaultCase{"DiskFullAtOnce", 0, DiskFault::kWrite, SQLITE_FULL},
        EngineFaultCase{"DiskFullAfter12KiB", 12 * 1024, DiskFault::kWrite, SQLITE_FULL},
        EngineFaultCase{"DiskFullAfter150KiB", 150 * 1024, DiskFault::kWrite, SQLITE_FULL},
        EngineFaultCase{"WriteErrorAfter150KiB", 150 * 1024, DiskFault::kWrite, SQLITE_IOERR_WRITE},
        EngineFaultCase{"SyncFailsAfter100KiB", 100 * 1024, DiskFault::kSync, SQLITE_IOERR_FSYNC}),
    [](const ::testing::TestParamInfo<EngineFaultCase>& info) { return info.param.name; });

}  // namespace
