// The windows stay alive while the disk does not answer: the run works on a worker thread, so a
// read or a sync that waits in the kernel holds the run up, never the GUI thread's events. And
// the run on its worker shows the user exactly what the run on one thread shows.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <thread>

#include "app/ImportRun.h"
#include "platform/RunLog.h"
#include "tests/FileLayer.h"
#include "tests/ScriptedDesktop.h"
#include "tests/SourceFixture.h"
#include "tests/StandInGuiThread.h"
#include "tests/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// How long the chosen call waits, as a read from a slow network share may.
constexpr std::chrono::milliseconds kStall(1500);
// The stand-in's loop passes every 5 ms, some 300 times while a call waits; this few allows for
// a machine under any load, and none at all is what a run on the GUI thread gives.
constexpr int kFewPasses = 5;

struct SlowCallCase {
  const char* name;
  const char* file;  // the name of the file whose call waits, in its folder
  enum Call { kRead, kSync } call;
  int nth;  // which of that file's reads or syncs, counted from 1
};

void PrintTo(const SlowCallCase& c, std::ostream* out) { *out << c.name; }

// A disk on which one read or sync of one file waits kStall, noting on which thread it waited
// and how often the stand-in GUI thread passed through its loop meanwhile.
class SlowDisk : public FileLayer {
 public:
  SlowDisk(const SlowCallCase& slow, const StandInGuiThread& gui)
      : FileLayer("zendrik-slow-disk"), slow_(slow), gui_(gui) {}

  int waits() const { return waits_; }
  bool waited_on_the_gui_thread() const { return on_gui_thread_; }
  int passes_meanwhile() const { return passes_meanwhile_; }

 protected:
  bool Watches(const char* path) override {
    const std::string name = path != nullptr ? fs::path(path).filename().string() : "";
    return name == slow_.file;
  }
  int Read(sqlite3_file* file, void* data, int amount, long long offset) override {
    if (slow_.call == SlowCallCase::kRead) Count();
    return FileLayer::Read(file, data, amount, offset);
  }
  int Sync(sqlite3_file* file, int flags) override {
    if (slow_.call == SlowCallCase::kSync) Count();
    return FileLayer::Sync(file, flags);
  }

 private:
  void Count() {
    if (++calls_ != slow_.nth) return;
    on_gui_thread_ = gui_.IsCurrent();
    const int before = gui_.passes();
    std::this_thread::sleep_for(kStall);
    passes_meanwhile_ = gui_.passes() - before;
    ++waits_;
  }

  const SlowCallCase slow_;
  const StandInGuiThread& gui_;
  int calls_ = 0;
  int waits_ = 0;
  bool on_gui_thread_ = false;
  int passes_meanwhile_ = 0;
};

class SlowDiskTest : public ::testing::TestWithParam<SlowCallCase> {
 protected:
  SlowDiskTest() {
    RunSql(source_, GeneratedFlightLog(3000));
    fs::create_directory(folder_);
    Record();  // the outputs an earlier run left, so that this one backs them up
    for (const char* name : {"Qarx.sqb", "Lorvex.sqb"}) earlier_[name] = ReadFile(Out(name));
  }

  std::string Out(const std::string& name) const { return folder_ + "/" + name; }

  // The folder as the earlier run left it, and no run log.
  void LayOut() {
    fs::remove_all(folder_);
    fs::create_directory(folder_);
    for (const auto& [name, bytes] : earlier_) WriteFile(Out(name), bytes);
    fs::remove(dir_.File(kRunLogName));
  }

  // The desktop calls and the run log of one whole run; on a worker when `gui` is given, else on
  // this thread alone.
  struct Seen {
    Lines calls;
    std::string log;
  };
  Seen Record(StandInGuiThread* gui = nullptr, int* calls_off_the_gui_thread = nullptr) {
    ScriptedDesktop desktop;
    desktop.AnswerMessage(MessageAnswer::kOk).AnswerFile(source_).AnswerFolder(folder_);
    if (gui != nullptr) {
      GuiSideDesktop shown(desktop, *gui);
      gui->RunImport(shown);
      *calls_off_the_gui_thread = shown.calls_off_the_gui_thread();
    } else {
      RunImport(desktop);
    }
    return {desktop.calls(), RunLogText()};
  }

  ScopedWorkDir dir_;
  std::string source_ = dir_.File("flight log.sqb");
  std::string folder_ = dir_.File("display");
  std::map<std::string, std::string> earlier_;
};

TEST_P(SlowDiskTest, GuiThreadGoesThroughItsEventsWhileTheCallWaits) {
  LayOut();
  const Seen on_one_thread = Record();

  LayOut();
  StandInGuiThread gui;
  int calls_off_the_gui_thread = -1;
  Seen on_worker;
  {
    SlowDisk disk(GetParam(), gui);
    on_worker = Record(&gui, &calls_off_the_gui_thread);
    ASSERT_EQ(disk.waits(), 1) << "the run made no such call";
    EXPECT_FALSE(disk.waited_on_the_gui_thread()) << "the engine worked on the GUI thread";
    EXPECT_GE(disk.passes_meanwhile(), kFewPasses)
        << "the GUI thread went " << kStall.count() << " ms without its events";
  }
  EXPECT_EQ(calls_off_the_gui_thread, 0) << "dialogs shown from the worker";
  // The same dialogs, boxes, progress values and cursors in the same order, and the same log.
  EXPECT_EQ(on_worker.calls, on_one_thread.calls);
  EXPECT_TRUE(on_worker.log == on_one_thread.log) << on_worker.log;
}

INSTANTIATE_TEST_SUITE_P(
    ReadsAndSyncs, SlowDiskTest,
    ::testing::Values(
        // The first page its check reads.
        SlowCallCase{"ReadOfTheFlightLogInItsCheck", "flight log.sqb", SlowCallCase::kRead, 1},
        // One of the stages' reads, after the check's 105: each short read of the flight log
        // begins by reading its header, on the thread that reads ahead.
        SlowCallCase{"ReadOfTheFlightLogInTheStages", "flight log.sqb", SlowCallCase::kRead, 112},
        // The backup's check for an unfinished output.
        SlowCallCase{"ReadOfAnOutput", "Qarx.sqb", SlowCallCase::kRead, 1},
        SlowCallCase{"SyncOfAnOutput", "Qarx.sqb", SlowCallCase::kSync, 2},
        SlowCallCase{"SyncOfAnOutputsJournal", "Lorvex.sqb-journal", SlowCallCase::kSync, 1}),
    [](const ::testing::TestParamInfo<SlowCallCase>& info) { return info.param.name; });

}  // namespace
