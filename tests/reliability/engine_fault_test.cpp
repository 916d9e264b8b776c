// A full disk or an I/O error part-way through a stage read in short transactions: it must end
// with the same log and the same output as the copy read in one transaction that meets the same
// fault, and both must tell the output's fault from rows that fail on their own data.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <tuple>

#include "app/DatabaseHandler.h"
#include "app/TransferTable.h"
#include "platform/FileSystem.h"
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

// The digits of each flight's note: flights of some 200 bytes each.
constexpr int kNoteDigits = 150;
// 3000 flights: over half a megabyte, many times the output's page cache.
constexpr int kFlights = 3000;

struct EngineFaultCase {
  const char* name;
  long long budget_bytes;
  DiskFault::Kind kind;
  int error;
  FileFault fault;  // what the output's handler makes of it
  const char* why;  // the same, as the log says it
};

void PrintTo(const EngineFaultCase& c, std::ostream* out) { *out << c.name; }

// What one way of copying left behind.
struct Outcome {
  std::string log;
  Lines rows;
  std::string integrity;
  int failures = 0;
  bool short_reads = false;  // another program committed as the stage read
  FileFault fault = FileFault::kNone;
  long long source_read_after_fault = 0;
};

// Copies the flight log's Flights into an output whose disk may fail.
class FlightsCopy : public ::testing::Test {
 protected:
  FlightsCopy() {
    RunSql(source_, std::string(kFlightLogSchema) + NumberedFlights(1, kFlights, kNoteDigits));
  }

  // Copies the flights into a new output that `output_sql` makes (the run's own Flights table
  // when empty), with the disk failing as `fault` says, where one is given.
  Outcome CopyFlights(SourceReads copy, const std::string& folder_name, const DiskFault* fault,
                      const std::string& output_sql = "") {
    const std::string folder = dir_.File(folder_name);
    fs::create_directory(folder);
    const std::string output_path = folder + "/Qarx.sqb";
    RunSql(output_path, output_sql.empty() ? OutputTableSql("Flights") : output_sql);

    Outcome outcome;
    ScriptedDesktop desktop;
    {
      FaultyVfs disk(
          fault != nullptr
              ? *fault
              : DiskFault{
                    {}, std::numeric_limits<long long>::max(), DiskFault::kWrite, SQLITE_FULL});
      disk.Watch(output_path);
      disk.CountReadsAfterTheFault(source_);
      FileSystem files;
      RunLog log(files, desktop);
      DatabaseHandler input(desktop, log);
      DatabaseHandler output(desktop, log);
      EXPECT_TRUE(input.ConnectToFile(source_));
      input.WaitWhenBusy(5000);  // as the run does
      EXPECT_TRUE(output.ConnectToFile(output_path));
      // A small page cache, so that the copy spills pages into the file well before its commit.
      EXPECT_TRUE(output.Execute("PRAGMA cache_size = 20;"));
      // Read in one transaction, the flight log keeps out its logging program's commits; read in
      // short ones, it lets them through.
      desktop.OnNextUpdate([&] { outcome.short_reads = CommitBeside(source_, 500); });
      auto progress = desktop.OpenProgress({"Creating database", "", 100});
      RunStage(kTransferStages[kFlightsStage], input, output, *progress, copy, log);
      outcome.failures = disk.failures();
      outcome.fault = output.FirstFileFault();
      outcome.source_read_after_fault = disk.bytes_read_after_the_fault();
    }
    outcome.log = RunLogText();
    fs::remove(dir_.File("Zendrik_Log.txt"));
    outcome.rows = Dump(output_path, "select * from Flights order by FlightId");
    outcome.integrity = IntegrityOfCopy(output_path);
    return outcome;
  }

  ScopedWorkDir dir_;
  std::string source_ = dir_.File("flight log.sqb");
};

class EngineFaultTest : public FlightsCopy,
                        public ::testing::WithParamInterface<EngineFaultCase> {};

TEST_P(EngineFaultTest, ShortReadsCopyEndsAsTheOneTransactionCopy) {
  const EngineFaultCase& c = GetParam();
  const DiskFault fault{{}, c.budget_bytes, c.kind, c.error};
  const Outcome one_transaction =
      CopyFlights(SourceReads::kOneTransaction, "one transaction", &fault);
  const Outcome short_reads = CopyFlights(SourceReads::kShortTransactions, "short reads", &fault);

  ASSERT_GT(one_transaction.failures, 0) << "the fault never struck";
  ASSERT_GT(short_reads.failures, 0) << "the fault never struck";
  EXPECT_TRUE(short_reads.short_reads) << "the stage was not read in short transactions";
  EXPECT_FALSE(one_transaction.short_reads);
  EXPECT_NE(one_transaction.log.find("SQL Warning: "), std::string::npos)
      << "the fault left no line in the log";
  EXPECT_EQ(short_reads.log, one_transaction.log);
  EXPECT_EQ(short_reads.rows, one_transaction.rows);
  EXPECT_EQ(short_reads.integrity, "ok");
  EXPECT_EQ(one_transaction.integrity, "ok");
  EXPECT_EQ(one_transaction.fault, c.fault);
  EXPECT_EQ(short_reads.fault, c.fault);
}

// 60,000 flights, some 12 MB: several times what the reader may hold ahead of the writer.
constexpr int kManyFlights = 60000;

class StageStopTest : public EngineFaultTest {
 protected:
  StageStopTest() { RunSql(source_, NumberedFlights(kFlights + 1, kManyFlights, kNoteDigits)); }
};

// Once the output's file has failed, the stage stops: the row that met the fault is logged, then
// one line says where the stage stopped, how many of its counted rows were not tried, and why.
// No later row is logged, and the flight log is read no further than the reader ahead may read
// once the writer takes no more of its rows: a queue's, and a short read's where it reads in short
// ones (a few MB here, however long the writer then takes to stop it), where the rows left fill
// some 12 MB.
TEST_P(StageStopTest, StageStopsAtTheFaultAndReadsAndLogsNoLaterRow) {
  const EngineFaultCase& c = GetParam();
  const DiskFault fault{{}, c.budget_bytes, c.kind, c.error};
  const std::string counted = std::to_string(kManyFlights);
  for (SourceReads copy : {SourceReads::kOneTransaction, SourceReads::kShortTransactions}) {
    const char* reads = copy == SourceReads::kShortTransactions ? "short reads" : "one transaction";
    SCOPED_TRACE(reads);
    const Outcome outcome = CopyFlights(copy, reads, &fault);
    ASSERT_GT(outcome.failures, 0) << "the fault never struck";

    // The failing row's two lines, then where the stage stopped and its usual end.
    const size_t row = outcome.log.find("From: INSERT");
    ASSERT_NE(row, std::string::npos) << outcome.log;
    const size_t warning = outcome.log.find('\n', row) + 1;
    ASSERT_EQ(outcome.log.compare(warning, 13, "SQL Warning: "), 0) << outcome.log;
    const std::string after = outcome.log.substr(outcome.log.find('\n', warning) + 1);
    unsigned tried = 0;
    ASSERT_EQ(std::sscanf(after.c_str(),
                          ("Stopped the Flights table at row %u of " + counted).c_str(), &tried),
              1)
        << outcome.log;
    EXPECT_EQ(after.substr(0, after.find("End of Flights table\n")),
              "Stopped the Flights table at row " + std::to_string(tried) + " of " + counted +
                  ", because " + c.why + ": the " + std::to_string(kManyFlights - tried) +
                  " rows after it were not tried.\nWrote " + std::to_string(tried) + " lines\n");
    EXPECT_LT(tried, 2000u) << "the fault struck too late to show anything";
    // The failing row is the only row in the log.
    EXPECT_EQ(outcome.log.find("From: INSERT", row + 1), std::string::npos);
    EXPECT_LT(outcome.source_read_after_fault, static_cast<long long>(fs::file_size(source_)) / 2);
  }
}

// Each fault where it strikes part-way through the stage.
const EngineFaultCase kMidStageFaults[] = {
    {"DiskFullAtOnce", 0, DiskFault::kWrite, SQLITE_FULL, FileFault::kDiskFull, "the disk is full"},
    {"DiskFullAfter12KiB", 12 * 1024, DiskFault::kWrite, SQLITE_FULL, FileFault::kDiskFull,
     "the disk is full"},
    {"DiskFullAfter150KiB", 150 * 1024, DiskFault::kWrite, SQLITE_FULL, FileFault::kDiskFull,
     "the disk is full"},
    {"WriteErrorAfter150KiB", 150 * 1024, DiskFault::kWrite, SQLITE_IOERR_WRITE,
     FileFault::kDiskError, "the disk reported an error"},
    {"SyncFailsAfter1KiB", 1024, DiskFault::kSync, SQLITE_IOERR_FSYNC, FileFault::kDiskError,
     "the disk reported an error"},
};
// And one that strikes at the stage's commit, after its last row.
const EngineFaultCase kSyncFailsAtTheCommit = {
    "SyncFailsAfter100KiB", 100 * 1024,
    DiskFault::kSync,       SQLITE_IOERR_FSYNC,
    FileFault::kDiskError,  "the disk reported an error"};

std::string FaultName(const ::testing::TestParamInfo<EngineFaultCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Faults, EngineFaultTest,
                         ::testing::Values(kMidStageFaults[0], kMidStageFaults[1],
                                           kMidStageFaults[2], kMidStageFaults[3],
                                           kMidStageFaults[4], kSyncFailsAtTheCommit),
                         FaultName);
INSTANTIATE_TEST_SUITE_P(Faults, StageStopTest, ::testing::ValuesIn(kMidStageFaults), FaultName);

// A way a stage writes rows one at a time rather than a group to a statement, and a fault of the
// disk that strikes while it does.
struct OneByOneCase {
  const char* name;
  const char* source_sql;  // run on the flight log first
  std::string output_sql;  // makes the output, after its Flights table
  EngineFaultCase fault;
};

void PrintTo(const OneByOneCase& c, std::ostream* out) { *out << c.name; }

// Every column the stage reads held by one index: the engine may scan it in its own order, so
// the rows come in no order of their keys and go in one by one (with a page cache wide enough
// to hold them until the commit: only a disk that fails at once meets them part-way).
const char kCoveringIndex[] =
    "CREATE INDEX Everything ON Flights(FlightID, SessionID, AircraftID, StartTime, EndTime, "
    "Callsign, FirstIsOnGround, LastIsOnGround, FirstLat, LastLat, FirstLon, LastLon, "
    "FirstGroundSpeed, LastGroundSpeed, FirstAltitude, LastAltitude, FirstVerticalRate, "
    "LastVerticalRate, FirstTrack, LastTrack, FirstSquawk, LastSquawk, HadAlert, HadEmergency, "
    "HadSPI, UserNotes);";
// One id of every group of 32 taken in the output already: each group is refused on its data,
// and its rows go in one by one, each logged where it fails.
const std::string kOneIdOfEachGroupTaken =
    Numbered(1, kManyFlights, "INSERT INTO Flights (FlightId) SELECT i FROM c;", 32);

const OneByOneCase kOneByOne[] = {
    {"RowsInAnIndexsOrderDiskFullAtOnce", kCoveringIndex, "", kMidStageFaults[0]},
    {"RowsOfRefusedGroupsDiskFullAtOnce", "", kOneIdOfEachGroupTaken, kMidStageFaults[0]},
    {"RowsOfRefusedGroupsWriteErrorAfter150KiB", "", kOneIdOfEachGroupTaken, kMidStageFaults[3]},
};

class OneByOneStopTest : public FlightsCopy, public ::testing::WithParamInterface<OneByOneCase> {
 protected:
  OneByOneStopTest() { RunSql(source_, NumberedFlights(kFlights + 1, kManyFlights, kNoteDigits)); }
};

// Rows written one at a time stop at the file's fault as a group does: the row that met it is
// the last row logged, then the line that says where the stage stopped.
TEST_P(OneByOneStopTest, StageStopsAtTheFirstFaultOfTheFile) {
  const OneByOneCase& c = GetParam();
  RunSql(source_, c.source_sql);
  const DiskFault fault{{}, c.fault.budget_bytes, c.fault.kind, c.fault.error};
  for (SourceReads copy : {SourceReads::kOneTransaction, SourceReads::kShortTransactions}) {
    const std::string name = copy == SourceReads::kShortTransactions ? "short" : "one";
    SCOPED_TRACE(name);
    const Outcome outcome =
        CopyFlights(copy, name, &fault, OutputTableSql("Flights") + c.output_sql);
    ASSERT_GT(outcome.failures, 0) << "the fault never struck";
    EXPECT_EQ(outcome.fault, c.fault.fault);
    const size_t stopped = outcome.log.find("Stopped the Flights table at row ");
    ASSERT_NE(stopped, std::string::npos) << outcome.log;
    // The two lines before it are the row that met the fault, and no row is logged after it.
    const size_t warning = outcome.log.rfind("SQL Warning: ", stopped);
    const size_t row = outcome.log.rfind("From: INSERT", warning);
    ASSERT_NE(row, std::string::npos);
    EXPECT_EQ(outcome.log.find('\n', warning) + 1, stopped);
    EXPECT_EQ(outcome.log.find('\n', row) + 1, warning);
    EXPECT_NE(outcome.log.compare(warning, 30, "SQL Warning: UNIQUE constraint"), 0)
        << "the row logged last failed on its data, not on the file";
    EXPECT_EQ(outcome.log.find("From: INSERT", stopped), std::string::npos);
    unsigned tried = 0;
    ASSERT_EQ(
        std::sscanf(outcome.log.c_str() + stopped, "Stopped the Flights table at row %u", &tried),
        1);
    EXPECT_LT(tried, static_cast<unsigned>(kManyFlights / 2)) << "the fault struck too late";
    EXPECT_EQ(outcome.integrity, "ok");
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, OneByOneStopTest, ::testing::ValuesIn(kOneByOne),
                         [](const ::testing::TestParamInfo<OneByOneCase>& info) {
                           return info.param.name;
                         });

using RowFailureTest = FlightsCopy;

// Rows that break the output's own rules (here every FlightId is taken already) fail one by one,
// with their lines in the log; the file itself is sound and no fault of it is reported.
TEST_F(RowFailureTest, RowsThatFailOnTheirOwnDataAreNoFaultOfTheFile) {
  const std::string taken =
      OutputTableSql("Flights") +
      Numbered(1, kFlights, "INSERT INTO Flights (FlightId) SELECT i FROM c;");
  const Outcome one_transaction =
      CopyFlights(SourceReads::kOneTransaction, "one transaction", nullptr, taken);
  const Outcome short_reads =
      CopyFlights(SourceReads::kShortTransactions, "short reads", nullptr, taken);
  EXPECT_TRUE(HasInOrder(one_transaction.log,
                         {"SQL Warning: UNIQUE constraint failed: Flights.FlightId\n"}));
  EXPECT_EQ(short_reads.log, one_transaction.log);
  EXPECT_EQ(one_transaction.fault, FileFault::kNone);
  EXPECT_EQ(short_reads.fault, FileFault::kNone);
}

}  // namespace
