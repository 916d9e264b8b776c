// Failing writes on the output side: a full disk or an I/O error injected under SQLite after a
// budget of bytes, at several points of a whole run over earlier outputs. Every failure must be
// in the run log as "From: " and "SQL Warning: " lines (a stage whose lines show no failure must
// have copied every row), the run must end normally, the outputs must still be sound databases,
// the backups must hold the earlier outputs byte for byte, and the source must be unchanged.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/ImportRun.h"
#include "platform/RunLog.h"
#include "tests/SourceFixture.h"
#include "tests/TestSupport.h"
#include "tests/reliability/AnsweringDesktop.h"
#include "tests/reliability/FaultyVfs.h"
#include "tests/reliability/ReliabilitySupport.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const char kEnd[] = "End of program\n--------------------------\n\n";
const char kBackupBox[] =
    "Message \"Message\" \"Previous files found, backed up and renamed with _Backup.sql added to "
    "the end of the filename.\"";

// 300 aircraft, 20 sessions and 4000 flights: Qarx.sqb grows to some 150 pages.
const char kRows[] =
    "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c LIMIT 4000) "
    "INSERT INTO Flights (FlightID, SessionID, AircraftID, Callsign, FirstLat, UserNotes) "
    "SELECT i, 1 + i % 20, 1 + i % 300, 'CS' || i, 51.5 + i / 10000.0, printf('%080d', i) FROM c;"
    "INSERT INTO Aircraft (AircraftID, ModeS, Registration) "
    "SELECT FlightID, printf('%06X', FlightID), 'G-' || FlightID FROM Flights WHERE FlightID <= "
    "300;"
    "INSERT INTO Sessions SELECT FlightID, '2019-07-14', '2019-07-15' FROM Flights "
    "WHERE FlightID <= 20;";

// What one stage of the run leaves in the outputs when nothing fails: table and row count.
struct Filled {
  const char* output;
  const char* table;
  const char* count;
};
// The run's five sections in the log, each ending with "Commited data\n": the Lorvex preparation
// and stage, the Qarx preparation, and the aircraft, flights and sessions stages.
const std::vector<std::vector<Filled>> kSections = {{{"Lorvex.sqb", "AircraftData", "300"}},
                                                    {{"Qarx.sqb", "AircraftColumns", "10"},
                                                     {"Qarx.sqb", "FlightsColumns", "24"},
                                                     {"Qarx.sqb", "SessionsColumns", "4"},
                                                     {"Qarx.sqb", "Config", "1"}},
                                                    {{"Qarx.sqb", "Aircraft", "300"}},
                                                    {{"Qarx.sqb", "Flights", "4000"}},
                                                    {{"Qarx.sqb", "Sessions", "20"}}};

struct IoFaultCase {
  const char* name;
  std::vector<const char*> outputs;  // the outputs whose files fail
  long long budget_bytes;
  DiskFault::Kind kind;
  int error;
  const char* message;  // the engine's message for the error, as logged
};

void PrintTo(const IoFaultCase& c, std::ostream* out) { *out << c.name; }

const IoFaultCase kCases[] = {
    {"LorvexDiskFullAtOnce",
     {"Lorvex.sqb"},
     0,
     DiskFault::kWrite,
     SQLITE_FULL,
     "database or disk is full"},
    {"QarxDiskFullAfter12KiB",
     {"Qarx.sqb"},
     12 * 1024,
     DiskFault::kWrite,
     SQLITE_FULL,
     "database or disk is full"},
    {"QarxDiskFullAfter400KiB",
     {"Qarx.sqb"},
     400 * 1024,
     DiskFault::kWrite,
     SQLITE_FULL,
     "database or disk is full"},
    {"QarxDiskFullAfter1MiB",
     {"Qarx.sqb"},
     1024 * 1024,
     DiskFault::kWrite,
     SQLITE_FULL,
     "database or disk is full"},
    {"QarxWriteErrorAfter400KiB",
     {"Qarx.sqb"},
     400 * 1024,
     DiskFault::kWrite,
     SQLITE_IOERR_WRITE,
     "disk I/O error"},
    {"BothDisksFullAfter150KiB",
     {"Qarx.sqb", "Lorvex.sqb"},
     150 * 1024,
     DiskFault::kWrite,
     SQLITE_FULL,
     "database or disk is full"},
    {"QarxSyncFailsAtEveryCommit",
     {"Qarx.sqb"},
     0,
     DiskFault::kSync,
     SQLITE_IOERR_FSYNC,
     "disk I/O error"},
    {"LorvexSyncFailsAfter8KiB",
     {"Lorvex.sqb"},
     8 * 1024,
     DiskFault::kSync,
     SQLITE_IOERR_FSYNC,
     "disk I/O error"},
};

class IoErrorTest : public ::testing::TestWithParam<IoFaultCase> {
 protected:
  IoErrorTest() {
    fs::create_directory(folder_);
    RunSql(source_, std::string(kFlightLogSchema) + kRows);
  }

  void Run() {
    AnsweringDesktop desktop(source_, folder_, dir_.File("boxes.txt"));
    SetLogDesktop(&desktop);
    RunImport(desktop);
    SetLogDesktop(nullptr);
  }

  ScopedWorkDir dir_;
  std::string source_ = dir_.File("flight log.sqb");
  std::string folder_ = dir_.File("display");
};

TEST_P(IoErrorTest, EveryFailureIsLoggedAndNothingIsLost) {
  const IoFaultCase& c = GetParam();
  Run();  // the earlier outputs, made without faults
  fs::remove(dir_.File("Zendrik_Log.txt"));
  fs::remove(dir_.File("boxes.txt"));
  const auto earlier = FolderFiles(folder_);
  const std::string source_bytes = ReadFile(source_);

  DiskFault fault{{}, c.budget_bytes, c.kind, c.error};
  for (const char* output : c.outputs) fault.path_prefixes.push_back(folder_ + "/" + output);
  int failures = 0;
  {
    FaultyVfs disk(fault);
    Run();
    failures = disk.failures();
  }
  ASSERT_GT(failures, 0) << "the fault never struck";

  const std::string log = RunLogText();
  EXPECT_EQ(log.substr(log.size() - std::string(kEnd).size()), kEnd);
  EXPECT_NE(log.find("\nSQL Warning: " + std::string(c.message) + "\n"), std::string::npos)
      << log.substr(0, 20000);
  // Each warning directly follows the statement it is about.
  for (size_t at = log.find("SQL Warning: "); at != std::string::npos;
       at = log.find("SQL Warning: ", at + 1)) {
    const size_t line = log.rfind('\n', at - 2) + 1;
    EXPECT_EQ(log.compare(line, 6, "From: "), 0) << log.substr(line, at - line + 80);
  }
  const std::string boxes = ReadFile(dir_.File("boxes.txt"));
  EXPECT_EQ(boxes.rfind("Message \"Database Converter\"", 0), 0u) << boxes;
  EXPECT_EQ(boxes.substr(boxes.find('\n') + 1), kBackupBox + std::string("\n"))
      << "no box but the welcome and backup boxes";

  // Sections that report no failure must have done all their work.
  const std::string stages = log.substr(log.find("\nClean Lorvex table\n"));
  size_t begin = 0;
  for (const std::vector<Filled>& section : kSections) {
    const size_t end = stages.find("Commited data\n", begin);
    ASSERT_NE(end, std::string::npos);
    if (stages.substr(begin, end - begin).find("SQL Warning: ") == std::string::npos) {
      for (const Filled& filled : section) {
        EXPECT_EQ(Dump(folder_ + "/" + filled.output,
                       std::string("select count(*) from ") + filled.table),
                  Lines{std::string("integer:") + filled.count})
            << filled.table << " lost rows without a line in the log";
      }
    }
    begin = end + 1;
  }

  for (const OutputName& output : kOutputs) {
    EXPECT_EQ(IntegrityOfCopy(folder_ + "/" + output.file), "ok") << output.file;
    EXPECT_TRUE(ReadFile(folder_ + "/" + output.backup) == earlier.at(output.file))
        << output.backup << " does not hold the earlier " << output.file;
  }
  EXPECT_TRUE(ReadFile(source_) == source_bytes) << "the source changed";
}

INSTANTIATE_TEST_SUITE_P(Faults, IoErrorTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<IoFaultCase>& info) {
                           return info.param.name;
                         });

}  // namespace
