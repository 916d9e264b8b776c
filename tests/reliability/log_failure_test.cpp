// The run log becoming impossible to open part-way through a run: the process shows its box and
// ends with status 0, the outputs stay sound, the backups keep the earlier outputs, and the next
// run keeps those backups while it rebuilds the outputs in full.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "app/ImportRun.h"
#include "platform/RunLog.h"
#include "tests/SourceFixture.h"
#include "tests/StandInGuiThread.h"
#include "tests/TestSupport.h"
#include "tests/reliability/AnsweringDesktop.h"
#include "tests/reliability/ReliabilitySupport.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// A desktop on which, once the gauge shows `value`, the run log turns into a folder: the next
// log call cannot open it.
class LogLosingDesktop : public AnsweringDesktop {
 public:
  LogLosingDesktop(const std::string& source, const std::string& folder, const std::string& boxes,
                   int value)
      : AnsweringDesktop(source, folder, boxes), value_(value) {}

 protected:
  void GaugeShows(int value) override {
    if (value != value_ || lost_) return;
    lost_ = true;
    std::error_code error;
    fs::remove(kRunLogName, error);
    fs::create_directory(kRunLogName, error);
  }

 private:
  int value_;
  bool lost_ = false;
};

// No gauge shows it: the log is never lost.
constexpr int kNoGauge = -1;

struct LogLossCase {
  const char* name;
  int gauge;  // each stage shows its base on its first row: 0 AircraftData, 50 Flights
};

void PrintTo(const LogLossCase& c, std::ostream* out) { *out << c.name; }

class LogFailureTest : public ::testing::TestWithParam<LogLossCase> {
 protected:
  LogFailureTest() {
    fs::create_directory(folder_);
    RunSql(source_, GeneratedFlightLog(2000));
  }

  // A whole run in a child process, the log lost once the gauge shows `gauge`; its wait status.
  int Run(int gauge) {
    return RunInChild([&]() -> int {
      LogLosingDesktop desktop(source_, folder_, boxes_, gauge);
      RunImport(desktop);
      std::exit(0);
    });
  }

  // The data of both outputs; AircraftData's ID goes on counting across runs, so it is left out.
  Lines OutputData() const {
    Lines data;
    for (const char* table : {"Aircraft", "Flights", "Sessions", "Config"}) {
      for (const std::string& row :
           Dump(folder_ + "/Qarx.sqb", std::string("select * from ") + table + " order by 1")) {
        data.push_back(std::string(table) + ": " + row);
      }
    }
    for (const std::string& row :
         Dump(folder_ + "/Lorvex.sqb", "select Hex, Registration from AircraftData order by ID")) {
      data.push_back("AircraftData: " + row);
    }
    return data;
  }

  ScopedWorkDir dir_;
  std::string source_ = dir_.File("flight log.sqb");
  std::string folder_ = dir_.File("display");
  std::string boxes_ = dir_.File("boxes.txt");
};

TEST_P(LogFailureTest, RunEndsWithItsBoxAndTheNextRunKeepsTheLastCompleteBackups) {
  ASSERT_EQ(Run(kNoGauge), 0) << "the earlier outputs";
  const Lines complete = OutputData();
  ASSERT_EQ(complete.size(), 300u + 2000 + 20 + 1 + 300);
  const auto earlier = FolderFiles(folder_);
  fs::remove(dir_.File("Zendrik_Log.txt"));
  fs::remove(boxes_);

  const int status = Run(GetParam().gauge);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << DescribeStatus(status);
  const std::string boxes = ReadFile(boxes_);
  const std::string last_box =
      AnsweringDesktop::BoxLine("Could not create log file, please run from the orvanta directory.",
                                "Message") +
      "\n";
  ASSERT_GE(boxes.size(), last_box.size()) << boxes;
  EXPECT_EQ(boxes.substr(boxes.size() - last_box.size()), last_box) << boxes;
  for (const OutputName& output : kOutputs) {
    EXPECT_EQ(IntegrityOfCopy(folder_ + "/" + output.file), "ok") << output.file;
    EXPECT_TRUE(ReadFile(folder_ + "/" + output.backup) == earlier.at(output.file))
        << output.backup << " does not hold the earlier " << output.file;
  }
  // The backups stay the last complete pair, also where the run that lost its log had completed
  // Lorvex.sqb (in its flights stage): a copy of that beside the earlier Qarx.sqb would be a mix.
  const std::map<std::string, std::string>& last_complete = earlier;

  // The next run, with a log it can write again.
  fs::remove(dir_.File("Zendrik_Log.txt"));
  ASSERT_EQ(Run(kNoGauge), 0);
  const std::string log = RunLogText();
  EXPECT_NE(log.find("Kept Qarx_Backup.sqb: Qarx.sqb was left unfinished by an earlier run\n"),
            std::string::npos)
      << log.substr(0, 2000);
  EXPECT_EQ(log.substr(log.size() - std::string(kEndLines).size()), kEndLines);
  for (const OutputName& output : kOutputs) {
    EXPECT_TRUE(ReadFile(folder_ + "/" + output.backup) == last_complete.at(output.file))
        << output.backup << " does not hold the last complete " << output.file;
  }
  EXPECT_EQ(OutputData(), complete);
}

// The GUI thread's side of a run on a worker: it notes in the box file, after each box, on which
// thread the box came.
class ThreadNotingDesktop : public AnsweringDesktop {
 public:
  ThreadNotingDesktop(const std::string& boxes, const StandInGuiThread& gui)
      : AnsweringDesktop("", "", boxes), boxes_(boxes), gui_(gui) {}

  MessageAnswer MessageBox(const std::string& message, const std::string& caption,
                           unsigned style) override {
    const MessageAnswer answer = AnsweringDesktop::MessageBox(message, caption, style);
    Note("box");
    return answer;
  }

 private:
  void Note(const std::string& what) const {
    WriteFile(boxes_, ReadFile(boxes_) + what +
                          (gui_.IsCurrent() ? " on the GUI thread\n" : " on another thread\n"));
  }

  std::string boxes_;
  const StandInGuiThread& gui_;
};

// With the run on its worker, the log's box is still shown on the GUI thread; then the run ends
// where it stands, its worker with it (no thread is left waiting), and the GUI thread's loop is
// over: the process ends as on any other path, with nothing ended from under the GUI thread's
// feet.
TEST(LogFailureOnWorkerTest, BoxComesOnTheGuiThreadAndTheRunEndsWithItsWorker) {
  ScopedWorkDir dir;
  fs::create_directory(kRunLogName);  // the log cannot be opened from its first line on
  const std::string boxes = dir.File("boxes.txt");
  const int status = RunInChild([&]() -> int {
    StandInGuiThread gui;
    ThreadNotingDesktop desktop(boxes, gui);
    gui.RunImport(desktop);  // returns once the worker has ended
    return 0;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << DescribeStatus(status);
  // One box: the run did not go on without its log (each further line would bring another).
  EXPECT_EQ(ReadFile(boxes),
            AnsweringDesktop::BoxLine(
                "Could not create log file, please run from the orvanta directory.", "Message") +
                "\nbox on the GUI thread\n");
}

INSTANTIATE_TEST_SUITE_P(Points, LogFailureTest,
                         ::testing::Values(LogLossCase{"InTheAircraftDataStage", 0},
                                           LogLossCase{"InTheFlightsStage", 50}),
                         [](const ::testing::TestParamInfo<LogLossCase>& info) {
                           return info.param.name;
                         });

}  // namespace
