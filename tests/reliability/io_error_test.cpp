// Failing writes on the output side: a full disk or an I/O error injected under SQLite after a
// budget of bytes, at several points of a whole run over earlier outputs. Every failure must be
// in the run log as "From: " and "SQL Warning: " lines, and each table must hold its new rows
// whole unless the log says why not; the run must end normally, the outputs must still be sound
// databases, the backups must hold the earlier outputs byte for byte, and the source must be
// unchanged.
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

const char kBackupBox[] =
    "Message \"Message\" \"Previous files found, backed up and renamed with _Backup.sql added to "
    "the end of the filename.\"";

// 4000 flights: Qarx.sqb grows to some 150 pages.
constexpr int kFlights = 4000;

// The earlier outputs come from an older state of the same log: the same rows under other texts,
// so that rows a failing run kept from before cannot pass for rows it copied.
const char kOlderTexts[] =
    "UPDATE Aircraft SET Registration = 'OLD-' || Registration;"
    "UPDATE Flights SET Callsign = 'OLD-' || Callsign;"
    "UPDATE Sessions SET EndTime = 'OLD';";

// A table of the outputs and its row count after a run without faults.
struct Filled {
  const char* output;
  const char* table;
  const char* count;
  const char* columns;  // compared; AircraftData's ID goes on counting across runs
};
const Filled kTables[] = {
    {"Lorvex.sqb", "AircraftData", "300", "Hex, Registration, Manufacturer, ICAOTypeCode, Type"},
    {"Qarx.sqb", "AircraftColumns", "10", "*"},
    {"Qarx.sqb", "FlightsColumns", "24", "*"},
    {"Qarx.sqb", "SessionsColumns", "4", "*"},
    {"Qarx.sqb", "Config", "1", "*"},
    {"Qarx.sqb", "Aircraft", "300", "*"},
    {"Qarx.sqb", "Flights", "4000", "*"},
    {"Qarx.sqb", "Sessions", "20", "*"}};

std::string BackupOf(const std::string& output) {
  for (const OutputName& name : kOutputs) {
    if (output == name.file) return name.backup;
  }
  return "";
}

Lines Rows(const std::string& path, const Filled& filled) {
  return Dump(
      path, std::string("select ") + filled.columns + " from " + filled.table + " order by rowid");
}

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
    fs::create_directory(reference_);
    RunSql(older_source_, GeneratedFlightLog(kFlights) + kOlderTexts);
    RunSql(source_, GeneratedFlightLog(kFlights));
  }

  void Run(const std::string& source, const std::string& folder) {
    AnsweringDesktop desktop(source, folder, dir_.File("boxes.txt"));
    SetLogDesktop(&desktop);
    RunImport(desktop);
    SetLogDesktop(nullptr);
  }

  ScopedWorkDir dir_;
  std::string older_source_ = dir_.File("older flight log.sqb");
  std::string source_ = dir_.File("flight log.sqb");
  std::string folder_ = dir_.File("display");
  std::string reference_ = dir_.File("reference");  // the outputs of a run without faults
};

TEST_P(IoErrorTest, EveryFailureIsLoggedAndNothingIsLost) {
  const IoFaultCase& c = GetParam();
  Run(older_source_, folder_);  // the earlier outputs, made without faults
  Run(source_, reference_);
  fs::remove(dir_.File("Zendrik_Log.txt"));
  fs::remove(dir_.File("boxes.txt"));
  const auto earlier = FolderFiles(folder_);
  const std::string source_bytes = ReadFile(source_);

  DiskFault fault{{}, c.budget_bytes, c.kind, c.error};
  for (const char* output : c.outputs) fault.path_prefixes.push_back(folder_ + "/" + output);
  int failures = 0;
  {
    FaultyVfs disk(fault);
    Run(source_, folder_);
    failures = disk.failures();
  }
  ASSERT_GT(failures, 0) << "the fault never struck";

  const std::string log = RunLogText();
  EXPECT_EQ(log.substr(log.size() - std::string(kEndLines).size()), kEndLines);
  EXPECT_TRUE(HasInOrder(log, {"\nSQL Warning: " + std::string(c.message) + "\n"}));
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

  // Each table holds its new rows; or its earlier ones, where the log shows that emptying it
  // failed; or none, where the log shows its rows failing to go in. Never a part, never a mix.
  for (const Filled& filled : kTables) {
    const Lines fresh = Rows(reference_ + "/" + filled.output, filled);
    ASSERT_EQ(fresh.size(), std::stoul(filled.count))
        << filled.table << " of the run without faults";
    const std::string table = filled.table;
    const bool cleaning_failed =
        log.find("From: delete from " + table + ";\n") != std::string::npos;
    const bool rows_failed =
        log.find("From: INSERT INTO " + table + " VALUES(") != std::string::npos ||
        log.find("From: INSERT INTO " + table + "(") != std::string::npos;
    const Lines now = Rows(folder_ + "/" + filled.output, filled);
    if (now == fresh) continue;
    if (cleaning_failed && now == Rows(folder_ + "/" + BackupOf(filled.output), filled)) continue;
    if (rows_failed && now.empty()) continue;
    ADD_FAILURE() << table << " holds " << now.size()
                  << " rows that are neither its new rows, nor its earlier ones kept where "
                     "emptying it failed, nor none where its rows failed to go in";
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
