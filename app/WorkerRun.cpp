// The run on a worker thread of its own, while the GUI thread shows its dialogs.
#include "app/WorkerRun.h"

#include <utility>

#include "app/GuiQueue.h"

WorkerRun::WorkerRun(Desktop& shown_on, GuiQueue& queue, std::function<void(Desktop&)> run,
                     std::function<void()> over)
    : desktop_(shown_on, queue),
      queue_(queue),
      run_(std::move(run)),
      over_(std::move(over)),
      worker_([this] {
        run_(desktop_);
        queue_.Post([this] {
          worker_.join();
          over_();
        });
      }) {}

WorkerRun::~WorkerRun() {
  if (worker_.joinable()) worker_.join();
}
