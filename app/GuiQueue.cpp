// The calls that the run's worker thread hands to the GUI thread, run there in order.
#include "app/GuiQueue.h"

#include <utility>

void GuiQueue::Post(std::function<void()> call) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
  }
  wake_();
}

void GuiQueue::RunPending() {
  if (running_) return;
  running_ = true;
  for (;;) {
    std::function<void()> call;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (calls_.empty()) break;
      call = std::move(calls_.front());
      calls_.pop_front();
    }
    call();
  }
  running_ = false;
}
