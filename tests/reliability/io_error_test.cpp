// Failing writes on the output side: a full disk or an I/O error injected under SQLite after a
// budget of bytes, at several points of a whole run over earlier outputs. Every failure must be
// in the run log as "From: " and "SQL Warning: " lines, as on any run; then the run must say
// which file could not be completed and why, and give the folder back the earlier pair of files
// byte for byte, so that no later run backs up a half-built file; and the next run, on a sound
// disk, must complete. A first run into an empty folder leaves its unfinished files marked, and
// a run over earlier outputs on a sound disk writes each about once.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <map>
#include <tuple>

#include "app/ImportRun.h"
#include "db/OutputMark.h"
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
  const char* message;     // the engine's message for the error, as logged
  const char* unfinished;  // the outputs the run names as not completed
  // Where the fault struck, as the log says it: the line on the stages of the output it left
  // unbegun, and the line after it.
  const char* not_begun = nullptr;
};

// The run's last word on the case: which file, why, and what the folder holds.
std::string PutBackMessage(const IoFaultCase& c) {
  const bool full = c.error == SQLITE_FULL;
  return std::string(c.unfinished) + " could not be completed because " +
         (full ? "the disk is full" : "the disk reported an error") +
         ". The last complete Qarx.sqb and Lorvex.sqb from before this run were put back in the "
         "folder in their place. " +
         (full ? "Please make room on the disk and run again."
               : "Please check the disk and run again.");
}

void PrintTo(const IoFaultCase& c, std::ostream* out) { *out << c.name; }

const IoFaultCase kCases[] = {
    {"LorvexDiskFullAtOnce",
     {"Lorvex.sqb"},
     0,
     DiskFault::kWrite,
     SQLITE_FULL,
     "database or disk is full",
     "Lorvex.sqb",
     "The AircraftData table of Lorvex.sqb was not begun, because the disk is full.\nCleaning Qarx "
     "database\n"},
    {"QarxDiskFullAfter12KiB",
     {"Qarx.sqb"},
     12 * 1024,
     DiskFault::kWrite,
     SQLITE_FULL,
     "database or disk is full",
     "Qarx.sqb",
     "The Aircraft, Flights and Sessions tables of Qarx.sqb were not begun, because the disk is "
     "full.\nDeleting output handler\n"},
    {"QarxDiskFullAfter400KiB",
     {"Qarx.sqb"},
     400 * 1024,
     DiskFault::kWrite,
     SQLITE_FULL,
     "database or disk is full",
     "Qarx.sqb"},
    {"QarxDiskFullWhileEmptying",
     {"Qarx.sqb"},
     80 * 1024,  // some tables emptied, Flights not
     DiskFault::kWrite,
     SQLITE_FULL,
     "database or disk is full",
     "Qarx.sqb",
     "The Aircraft, Flights and Sessions tables of Qarx.sqb were not begun, because the disk is "
     "full.\nDeleting output handler\n"},
    {"QarxDiskFullInTheAircraftStage",
     {"Qarx.sqb"},
     210 * 1024,
     DiskFault::kWrite,
     SQLITE_FULL,
     "database or disk is full",
     "Qarx.sqb",
     "The Flights and Sessions tables of Qarx.sqb were not begun, because the disk is "
     "full.\nDeleting output handler\n"},
    {"QarxDiskFullInTheFlightsStage",
     {"Qarx.sqb"},
     450 * 1024,
     DiskFault::kWrite,
     SQLITE_FULL,
     "database or disk is full",
     "Qarx.sqb",
     "The Sessions table of Qarx.sqb was not begun, because the disk is full.\nDeleting output "
     "handler\n"},
    {"QarxWriteErrorAfter400KiB",
     {"Qarx.sqb"},
     400 * 1024,
     DiskFault::kWrite,
     SQLITE_IOERR_WRITE,
     "disk I/O error",
     "Qarx.sqb"},
    {"BothDisksFullAfter150KiB",
     {"Qarx.sqb", "Lorvex.sqb"},
     150 * 1024,
     DiskFault::kWrite,
     SQLITE_FULL,
     "database or disk is full",
     "Qarx.sqb"},  // the budget is shared: Lorvex.sqb, written first, stays within it
    {"QarxSyncFailsAtEveryCommit",
     {"Qarx.sqb"},
     0,
     DiskFault::kSync,
     SQLITE_IOERR_FSYNC,
     "disk I/O error",
     "Qarx.sqb"},
    {"LorvexSyncFailsAfter8KiB",
     {"Lorvex.sqb"},
     8 * 1024,
     DiskFault::kSync,
     SQLITE_IOERR_FSYNC,
     "disk I/O error",
     "Lorvex.sqb"},
};

// Each fault twice: from a flight log in the outputs' text encoding, and from one in UTF-16,
// whose texts the engine converts as the stages read them.
using IoFaultRun = std::tuple<IoFaultCase, bool /* UTF-16 flight log */>;

class IoErrorTest : public ::testing::TestWithParam<IoFaultRun> {
 protected:
  IoErrorTest() {
    fs::create_directory(folder_);
    fs::create_directory(reference_);
  }

  void MakeSources(bool utf16) {
    const std::string encoding = utf16 ? "PRAGMA encoding='UTF-16le';" : "";
    RunSql(older_source_, encoding + GeneratedFlightLog(kFlights) + kOlderTexts);
    RunSql(source_, encoding + GeneratedFlightLog(kFlights));
  }

  void Run(const std::string& source, const std::string& folder) {
    AnsweringDesktop desktop(source, folder, dir_.File("boxes.txt"));
    RunImport(desktop);
  }

  ScopedWorkDir dir_;
  std::string older_source_ = dir_.File("older flight log.sqb");
  std::string source_ = dir_.File("flight log.sqb");
  std::string folder_ = dir_.File("display");
  std::string reference_ = dir_.File("reference");  // the outputs of a run without faults
};

// Every failure in the log, each warning right after its statement, and the end lines.
void ExpectFailuresLogged(const std::string& log, const char* message) {
  EXPECT_EQ(log.substr(log.size() - std::string(kEndLines).size()), kEndLines);
  EXPECT_TRUE(HasInOrder(log, {"\nSQL Warning: " + std::string(message) + "\n"}));
  for (size_t at = log.find("SQL Warning: "); at != std::string::npos;
       at = log.find("SQL Warning: ", at + 1)) {
    const size_t line = log.rfind('\n', at - 2) + 1;
    EXPECT_EQ(log.compare(line, 6, "From: "), 0) << log.substr(line, at - line + 80);
  }
}

// Once an output's file has failed, no further row of the flight log is sent to it: the one row
// that met the fault is followed at once by the line that says where its stage stopped, and the
// output's later stages are not begun. At most one such row per output. (The preparation's few
// fixed rows are no rows of the flight log.)
void ExpectNoRowTriedAfterTheFault(const std::string& log) {
  int rows_failed = 0;
  for (const char* stage_row :
       {"From: INSERT INTO AircraftData(", "From: INSERT INTO Aircraft VALUES(",
        "From: INSERT INTO Flights VALUES(", "From: INSERT INTO Sessions VALUES("}) {
    for (size_t at = log.find(stage_row); at != std::string::npos;
         at = log.find(stage_row, at + 1)) {
      ++rows_failed;
      const size_t next = log.find('\n', log.find('\n', at) + 1) + 1;
      EXPECT_EQ(log.compare(next, 12, "Stopped the "), 0) << log.substr(at, 400);
    }
  }
  EXPECT_LE(rows_failed, 2) << log;
  // A stage stopped part-way: the output's stages after it are said not to be begun.
  if (log.find("Stopped the Aircraft table") != std::string::npos) {
    EXPECT_TRUE(HasInOrder(log, {"\nThe Flights and Sessions tables of Qarx.sqb were not begun, "
                                 "because "}));
    EXPECT_EQ(log.find("Creating Flights table"), std::string::npos);
  }
  if (log.find("Stopped the Flights table") != std::string::npos) {
    EXPECT_TRUE(HasInOrder(log, {"\nThe Sessions table of Qarx.sqb was not begun, because "}));
  }
}

TEST_P(IoErrorTest, FolderGetsTheEarlierPairBackAndTheNextRunCompletes) {
  const IoFaultCase& c = std::get<0>(GetParam());
  MakeSources(std::get<1>(GetParam()));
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
  ExpectFailuresLogged(log, c.message);
  ExpectNoRowTriedAfterTheFault(log);
  if (c.not_begun != nullptr) {
    EXPECT_TRUE(HasInOrder(log, {std::string("\n") + c.not_begun}));
  }
  const std::string put_back = PutBackMessage(c);
  EXPECT_TRUE(HasInOrder(
      log, {"Deleting output handler\n" + put_back + "\nDeleting input handler\n" + kEndLines}));
  const std::string boxes = ReadFile(dir_.File("boxes.txt"));
  EXPECT_EQ(boxes.rfind("Message \"Database Converter\"", 0), 0u) << boxes;
  EXPECT_EQ(boxes.substr(boxes.find('\n') + 1),
            kBackupBox + std::string("\nMessage \"Message\" \"") + put_back + "\"\n");

  // The earlier pair, byte for byte, in the outputs' places, and nothing else in the folder.
  std::map<std::string, std::string> pair;
  for (const OutputName& output : kOutputs) pair[output.file] = earlier.at(output.file);
  EXPECT_TRUE(FolderFiles(folder_) == pair) << "the folder does not hold the earlier pair alone";
  EXPECT_TRUE(ReadFile(source_) == source_bytes) << "the source changed";

  // Room again: the next run backs up the earlier pair and completes.
  fs::remove(dir_.File("Zendrik_Log.txt"));
  Run(source_, folder_);
  EXPECT_EQ(RunLogText().find("could not be completed"), std::string::npos);
  for (const Filled& filled : kTables) {
    EXPECT_EQ(Rows(folder_ + "/" + filled.output, filled),
              Rows(reference_ + "/" + filled.output, filled))
        << filled.table;
  }
  for (const OutputName& output : kOutputs) {
    EXPECT_TRUE(ReadFile(folder_ + "/" + output.backup) == earlier.at(output.file))
        << output.backup << " does not hold the earlier " << output.file;
    EXPECT_EQ(IntegrityOfCopy(folder_ + "/" + output.file), "ok") << output.file;
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, IoErrorTest,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<IoFaultRun>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "Utf16Source" : "Utf8Source");
                         });

using FirstRunIoErrorTest = IoErrorTest;

// With no earlier pair to put back, the half-built file stays, carrying the mark that keeps any
// later run from taking it for a complete one; the next run on a sound disk completes it.
TEST_F(FirstRunIoErrorTest, UnfinishedFileStaysMarkedWhereThereIsNoEarlierPair) {
  MakeSources(false);
  Run(source_, reference_);
  fs::remove(dir_.File("Zendrik_Log.txt"));
  fs::remove(dir_.File("boxes.txt"));
  {
    FaultyVfs disk({{folder_ + "/Qarx.sqb"}, 400 * 1024, DiskFault::kWrite, SQLITE_FULL});
    Run(source_, folder_);
    ASSERT_GT(disk.failures(), 0) << "the fault never struck";
  }
  const std::string message =
      "Qarx.sqb could not be completed because the disk is full. There was no complete earlier "
      "pair to put back, so it stays in the folder unfinished, marked so that no later run takes "
      "it for a complete file. Please make room on the disk and run again.";
  EXPECT_TRUE(HasInOrder(RunLogText(), {"Deleting output handler\n" + message +
                                        "\nDeleting input handler\n" + kEndLines}));
  EXPECT_EQ(
      ReadFile(dir_.File("boxes.txt")).substr(ReadFile(dir_.File("boxes.txt")).find('\n') + 1),
      "Message \"Message\" \"" + message + "\"\n");
  EXPECT_EQ(Dump(folder_ + "/Qarx.sqb", "PRAGMA user_version;"),
            Lines{"integer:" + std::to_string(kUnfinishedMark)});
  EXPECT_EQ(Dump(folder_ + "/Lorvex.sqb", "PRAGMA user_version;"), Lines{"integer:0"});

  fs::remove(dir_.File("Zendrik_Log.txt"));
  Run(source_, folder_);
  EXPECT_EQ(RunLogText().find("could not be completed"), std::string::npos);
  EXPECT_EQ(Dump(folder_ + "/Qarx.sqb", "PRAGMA user_version;"), Lines{"integer:0"});
  for (const Filled& filled : kTables) {
    EXPECT_EQ(Rows(folder_ + "/" + filled.output, filled),
              Rows(reference_ + "/" + filled.output, filled))
        << filled.table;
  }
}

using RebuildWriteTest = IoErrorTest;

// Emptying an output frees its pages without writing over them, so the rebuild takes them again
// without keeping their old bytes in the journal first: the run users make every time writes each
// output (and its journal) about once, not three times as when every freed page was zeroed
// through the journal and then written again.
TEST_F(RebuildWriteTest, RunOverEarlierOutputsWritesEachOutputAboutOnce) {
  MakeSources(false);
  Run(older_source_, folder_);
  for (const OutputName& output : kOutputs) {
    const std::string path = folder_ + "/" + output.file;
    FaultyVfs disk({{path}, LLONG_MAX, DiskFault::kWrite, SQLITE_FULL});
    Run(source_, folder_);
    const auto size = static_cast<long long>(fs::file_size(path));
    EXPECT_LE(disk.bytes_written(), size + size / 2 + 64 * 1024)
        << output.file << " is " << size << " bytes";
  }
}

}  // namespace
