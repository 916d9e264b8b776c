// The calls that the run's worker thread hands to the GUI thread, run there in order.
#include "app/GuiQueue.h"

#include <utility>

// Passes calls between threads through a deque guarded by one mutex, which is released before any
// callback runs, so a callback may use the queue again.
void GuiQueue::Post(std::function<void()> call) { Hand(std::move(call), {}); }

bool GuiQueue::Hand(std::function<void()> run, std::function<void()> drop) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return false;
    calls_.push_back({std::move(run), std::move(drop)});
  }
  // Outside the lock, because a wake that led straight to RunPending() would block on the mutex.
  wake_();
  return true;
}

void GuiQueue::Close() {
  std::deque<Call> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    // Emptied in the same locked step that closes the queue, so each waiting call is either run or
    // dropped, not both.
    dropped.swap(calls_);
  }
  for (Call& call : dropped) {
    if (call.drop) call.drop();
  }
}

void GuiQueue::RunPending() {
  // A nested visit can leave at once: the outer loop looks at the deque again after each call.
  if (running_) return;
  running_ = true;
  for (;;) {
    std::function<void()> call;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (closed_ || calls_.empty()) break;
      call = std::move(calls_.front().run);
      calls_.pop_front();
    }
    call();
  }
  running_ = false;
}
