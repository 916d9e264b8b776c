// A stand-in for the toolkit's GUI thread, so that tests can run the whole run on a worker as the
// program does: the test's own thread serves the run's dialogs and passes through its loop at
// least every few milliseconds, as the toolkit's event loop goes through its events.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Desktop.h"

class StandInGuiThread {
 public:
  // Runs `run` through a WorkerRun whose desktop calls `shown_on` on this (the calling) thread,
  // and returns once the run is over and its worker has ended.
  void Run(Desktop& shown_on, const std::function<void(Desktop&)>& run);
  // The whole guided run so: the run log shows its box through the worker's desktop, as in the
  // program.
  void RunImport(Desktop& shown_on);
  // The passes through the loop so far; any thread may ask.
  int passes() const { return passes_.load(); }
  // Whether the calling thread is the one that serves the dialogs.
  bool IsCurrent() const { return std::this_thread::get_id() == id_.load(); }

 private:
  std::atomic<int> passes_{0};
  std::atomic<std::thread::id> id_{};
};

// A desktop on the stand-in's thread: passes every call on to `inner`, counts the calls (and
// progress updates) that came on another thread, and notes how many passes the GUI thread had
// made when each message box came. Both must outlive it.
class GuiSideDesktop : public Desktop {
 public:
  GuiSideDesktop(Desktop& inner, const StandInGuiThread& gui) : inner_(inner), gui_(gui) {}

  int calls_off_the_gui_thread() const { return off_thread_; }
  const std::vector<int>& passes_at_boxes() const { return passes_at_boxes_; }

  MessageAnswer MessageBox(const std::string& message, const std::string& caption,
                           unsigned style) override;
  std::string FileSelector(const std::string& message, const std::string& wildcard) override;
  std::string DirSelector(const std::string& message, const std::string& defaultPath) override;
  std::unique_ptr<ProgressDialog> OpenProgress(const ProgressSettings& settings) override;
  void BeginBusyCursor() override;
  void EndBusyCursor() override;

  // Counts the call when it came on another thread than the stand-in's.
  void Check() {
    if (!gui_.IsCurrent()) ++off_thread_;
  }

 private:
  Desktop& inner_;
  const StandInGuiThread& gui_;
  std::atomic<int> off_thread_{0};
  std::vector<int> passes_at_boxes_;
};
