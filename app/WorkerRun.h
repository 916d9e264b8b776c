// The run on a worker thread of its own, while the GUI thread runs the toolkit's event loop and
// shows the dialogs the run asks for.
#pragma once

#include <functional>
#include <thread>

#include "app/WorkerDesktop.h"

class GuiQueue;

// Starts `run` on a new thread at once, handing it a WorkerDesktop over `shown_on` and `queue`.
// Once `run` has returned, on whichever of its paths, `over` is handed to the GUI thread: it runs
// there after every call of the run, with the worker thread already ended (`over` may end the
// event loop). `shown_on` and `queue` must outlive the run; so must this object, which waits for
// the worker when destroyed.
class WorkerRun {
 public:
  WorkerRun(Desktop& shown_on, GuiQueue& queue, std::function<void(Desktop&)> run,
            std::function<void()> over);
  WorkerRun(const WorkerRun&) = delete;
  WorkerRun& operator=(const WorkerRun&) = delete;
  ~WorkerRun();

 private:
  WorkerDesktop desktop_;
  GuiQueue& queue_;
  std::function<void(Desktop&)> run_;
  std::function<void()> over_;
  std::thread worker_;  // last: it starts once everything it uses is in place
};
