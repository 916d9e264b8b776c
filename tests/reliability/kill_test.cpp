// Killed runs: the real conversion, as a process of its own on a mid-sized flight log, is killed
// (SIGKILL) at many points. Afterwards both outputs must be sound databases, the backups must
// still hold the outputs of the run before, the source must be unchanged, and a following full
// run must give the same outputs as an uninterrupted one while keeping those backups.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <thread>

#include "db/OutputMark.h"
#include "tests/TestSupport.h"
#include "tests/reliability/ReliabilitySupport.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Made once for all cases by the kill_sample test fixture: the flight log, and the outputs of an
// uninterrupted run of it into an empty folder.
const fs::path kSample = fs::path(ZENDRIK_KILL_SAMPLE_DIR) / "flight-log.sqb";
const fs::path kReference = fs::path(ZENDRIK_KILL_SAMPLE_DIR) / "reference";

// When to kill the run: once `log_text` is in the run log and, if named, the output file
// `written` has been written to since then (pages of an open transaction spilled into it).
struct KillPoint {
  const char* name;
  bool after_an_earlier_run;  // else the run goes into an empty folder
  const char* log_text;
  const char* written = nullptr;
};

void PrintTo(const KillPoint& point, std::ostream* out) { *out << point.name; }

const KillPoint kKillPoints[] = {
    {"DuringTheLorvexPreparation", true, "\nClean Lorvex table\n"},
    {"InTheLorvexTransaction", true, "Create Lorvex table\n"},
    {"MidAircraftDataStage", true, "\nCreating AircraftData table\nGot "},
    {"DuringTheQarxCleaning", true, "Cleaning Qarx database\n"},
    {"InTheQarxSchemaTransaction", true, "Creating Qarx database\n"},
    {"MidAircraftStage", true, "\nCreating Aircraft table\nGot "},
    {"BetweenTheAircraftAndFlightsStages", true, "End of Aircraft table\nCommited data\n"},
    {"MidFlightsStageAmidWrittenPages", true, "\nCreating Flights table\nGot ", "Qarx.sqb"},
    {"AtTheFlightsCommit", true, "End of Flights table\n"},
    {"BetweenTheFlightsAndSessionsStages", true, "End of Flights table\nCommited data\n"},
    {"FirstRunMidFlightsStage", false, "\nCreating Flights table\nGot ", "Qarx.sqb"},
};

fs::file_time_type LastWritten(const fs::path& path) {
  std::error_code error;
  return fs::last_write_time(path, error);
}

// The data of both outputs, table by table. AircraftData's ID is left out: it goes on counting
// across runs into the same file, killed or not.
std::vector<Lines> OutputData(const fs::path& folder) {
  std::vector<Lines> tables;
  const std::string qarx = (folder / "Qarx.sqb").string();
  for (const char* table : {"Aircraft", "Flights", "Sessions", "AircraftColumns", "FlightsColumns",
                            "SessionsColumns", "Config"}) {
    tables.push_back(Dump(qarx, std::string("select * from ") + table + " order by rowid"));
  }
  tables.push_back(Dump((folder / "Lorvex.sqb").string(),
                        "select Hex, Registration, Manufacturer, ICAOTypeCode, Type "
                        "from AircraftData order by ID"));
  return tables;
}

class KillTest : public ::testing::TestWithParam<KillPoint> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kSample) && fs::exists(kReference / "Qarx.sqb"))
        << "missing " << kSample << ": run through ctest, whose kill_sample fixture makes it";
    fs::create_directory(source_dir_);
    fs::create_directory(folder_);
    fs::copy_file(kSample, source_);
    if (GetParam().after_an_earlier_run) {
      for (const OutputName& output : kOutputs) {
        fs::copy_file(kReference / output.file, folder_ / output.file);
        earlier_.push_back(ReadFile((kReference / output.file).string()));
      }
    }
  }

  pid_t StartRun() {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      execl(ZENDRIK_HEADLESS, ZENDRIK_HEADLESS, source_.c_str(), folder_.c_str(), nullptr);
      _exit(127);
    }
    return pid;
  }

  // Runs the conversion and kills it at the case's point; gives the wait status.
  int RunAndKill() {
    const KillPoint& point = GetParam();
    const pid_t pid = StartRun();
    int status = 0;
    std::optional<fs::file_time_type> written_when_logged;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (!written_when_logged &&
          ReadFile("Zendrik_Log.txt").find(point.log_text) != std::string::npos) {
        written_when_logged =
            point.written ? LastWritten(folder_ / point.written) : fs::file_time_type{};
      }
      if (written_when_logged && (point.written == nullptr ||
                                  LastWritten(folder_ / point.written) != *written_when_logged)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return status;
  }

  void RunToTheEnd() {
    const pid_t pid = StartRun();
    int status = -1;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << DescribeStatus(status);
  }

  void ExpectSourceUnchanged() {
    EXPECT_TRUE(ReadFile(source_.string()) == ReadFile(kSample.string())) << "the source changed";
    EXPECT_EQ(FolderFiles(source_dir_.string()).size(), 1u) << "files appeared beside the source";
  }

  ScopedWorkDir dir_;
  fs::path source_dir_ = dir_.path() / "log";
  fs::path source_ = source_dir_ / "flight-log.sqb";
  fs::path folder_ = dir_.path() / "display";
  Lines earlier_;  // the outputs' bytes before the killed run, in kOutputs order
};

TEST_P(KillTest, KilledRunLosesNothingAndTheNextRunRebuildsTheOutputs) {
  // A run that ends before its kill point would make the case two whole runs, testing nothing.
  const int status = RunAndKill();
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
      << "the run was not killed at its point: " << DescribeStatus(status);
  ASSERT_EQ(ReadFile("Zendrik_Log.txt").find(kEndLines), std::string::npos)
      << "the run was killed only after it had finished";

  for (const OutputName& output : kOutputs) {
    const fs::path file = folder_ / output.file;
    if (fs::exists(file)) {
      EXPECT_EQ(IntegrityOfCopy(file.string()), "ok") << output.file;
    }
    const std::optional<std::string> backup = BytesIfFile((folder_ / output.backup).string());
    if (GetParam().after_an_earlier_run) {
      EXPECT_TRUE(backup == earlier_[&output - kOutputs])
          << output.backup << " is not the earlier " << output.file;
    } else {
      EXPECT_FALSE(backup.has_value()) << output.backup;
    }
  }
  ExpectSourceUnchanged();
  // Which outputs the killed run left carrying the unfinished mark (read from copies, as the next
  // run will find them once the engine has rolled back what the kill left).
  bool left_unfinished[std::size(kOutputs)] = {};
  for (const OutputName& output : kOutputs) {
    const fs::path file = folder_ / output.file;
    if (!fs::exists(file)) continue;
    const fs::path probe = dir_.path() / "probe.sqb";
    fs::copy_file(file, probe, fs::copy_options::overwrite_existing);
    fs::remove(probe.string() + "-journal");
    if (fs::exists(file.string() + "-journal")) {
      fs::copy_file(file.string() + "-journal", probe.string() + "-journal");
    }
    left_unfinished[&output - kOutputs] =
        Dump(probe.string(), "PRAGMA user_version;") ==
        std::vector<std::string>{"integer:" + std::to_string(kUnfinishedMark)};
  }

  RunToTheEnd();
  const std::string log = ReadFile("Zendrik_Log.txt");
  EXPECT_EQ(log.substr(log.size() - std::string(kEndLines).size()), kEndLines);
  for (const OutputName& output : kOutputs) {
    EXPECT_EQ(IntegrityOfCopy((folder_ / output.file).string()), "ok") << output.file;
    const std::string backup = (folder_ / output.backup).string();
    if (!GetParam().after_an_earlier_run && left_unfinished[&output - kOutputs]) {
      // Half rebuilt, with no complete earlier version: nothing of it is kept as a backup, which
      // a later run that fails would put back as the last complete output.
      EXPECT_FALSE(fs::exists(backup)) << output.backup;
      continue;
    }
    // What it backed up was what the killed run left: that must be a sound database too, not
    // a raw copy of a file whose journal stayed behind.
    EXPECT_EQ(IntegrityOfCopy(backup).substr(0, 200), "ok")
        << output.backup << " is not a sound database";
  }
  EXPECT_TRUE(OutputData(folder_) == OutputData(kReference))
      << "the run after the killed one did not give the outputs of an uninterrupted run";
  if (GetParam().after_an_earlier_run) {
    // The killed run left its outputs half rebuilt, and its backups were the only copy of the
    // last finished outputs: the run after it must not have replaced them.
    const fs::path backups = dir_.path() / "backups";
    fs::create_directory(backups);
    for (const OutputName& output : kOutputs) {
      fs::copy_file(folder_ / output.backup, backups / output.file);
    }
    EXPECT_TRUE(OutputData(backups) == OutputData(kReference))
        << "the backups no longer hold the outputs of the last finished run";
  }
  ExpectSourceUnchanged();
}

INSTANTIATE_TEST_SUITE_P(Points, KillTest, ::testing::ValuesIn(kKillPoints),
                         [](const ::testing::TestParamInfo<KillPoint>& info) {
                           return info.param.name;
                         });

}  // namespace
