// A stand-in for the toolkit's GUI thread: the test's thread serves a worker run's dialogs.
#include "tests/StandInGuiThread.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "app/GuiQueue.h"
#include "app/ImportRun.h"
#include "app/WorkerRun.h"
#include "platform/RunLog.h"

namespace {
// The loop passes at least this often, as a toolkit's event loop wakes for its timers.
constexpr std::chrono::milliseconds kPassAtLeastEvery(5);
}  // namespace

void StandInGuiThread::Run(Desktop& shown_on, const std::function<void(Desktop&)>& run) {
  // Set before the worker exists, so that IsCurrent already gives the right answer at its first
  // call.
  id_ = std::this_thread::get_id();
  std::mutex mutex;
  std::condition_variable woken;
  bool wake = false;
  GuiQueue queue([&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      wake = true;
    }
    woken.notify_one();
  });
  bool over = false;  // set on this thread, by the last call of the run
  // Declared last and so destroyed first, while the queue, the mutex and the flags it may still
  // use are alive.
  WorkerRun worker(shown_on, queue, run, [&over] { over = true; });
  while (!over) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      // The flag catches a wake-up that came before the wait began; the timeout lets the loop pass
      // even when nothing was queued.
      woken.wait_for(lock, kPassAtLeastEvery, [&] { return wake; });
      // Cleared before the queue is served, so a call queued during RunPending sets it again and
      // the next wait returns at once.
      wake = false;
    }
    ++passes_;
    // Runs outside the lock, because the queue's wake callback takes the same mutex.
    queue.RunPending();
  }
}

void StandInGuiThread::RunImport(Desktop& shown_on) {
  Run(shown_on, [](Desktop& worker) { ::RunImport(worker); });
}

namespace {

class CheckedProgress : public ProgressDialog {
 public:
  CheckedProgress(std::unique_ptr<ProgressDialog> inner, GuiSideDesktop& desktop)
      : inner_(std::move(inner)), desktop_(desktop) {}
  // Closing counts as a call too; the check comes before `inner_` is destroyed, which closes the
  // real gauge on this same thread.
  ~CheckedProgress() override { desktop_.Check(); }
  void Update(int value) override {
    desktop_.Check();
    inner_->Update(value);
  }

 private:
  std::unique_ptr<ProgressDialog> inner_;
  GuiSideDesktop& desktop_;
};

}  // namespace

MessageAnswer GuiSideDesktop::MessageBox(const std::string& message, const std::string& caption,
                                         unsigned style) {
  Check();
  // Noted before the box is shown, so passes made while it is open are not included.
  passes_at_boxes_.push_back(gui_.passes());
  return inner_.MessageBox(message, caption, style);
}

std::string GuiSideDesktop::FileSelector(const std::string& message, const std::string& wildcard) {
  Check();
  return inner_.FileSelector(message, wildcard);
}

std::string GuiSideDesktop::DirSelector(const std::string& message,
                                        const std::string& defaultPath) {
  Check();
  return inner_.DirSelector(message, defaultPath);
}

std::unique_ptr<ProgressDialog> GuiSideDesktop::OpenProgress(const ProgressSettings& settings) {
  Check();
  // The gauge is wrapped so that its updates and closing are checked as well; it refers to this
  // desktop and must not outlive it.
  return std::make_unique<CheckedProgress>(inner_.OpenProgress(settings), *this);
}

void GuiSideDesktop::BeginBusyCursor() {
  Check();
  inner_.BeginBusyCursor();
}

void GuiSideDesktop::EndBusyCursor() {
  Check();
  inner_.EndBusyCursor();
}
