// The calls that the run's worker thread hands to the GUI thread: run there one after the other,
// in the order they were handed over.
#pragma once

#include <deque>
#include <functional>
#include <future>
#include <mutex>

// The toolkit supplies `wake`, which may be called on any thread and must have the GUI thread
// call RunPending() soon (from its event loop). Calls run only inside RunPending().
class GuiQueue {
 public:
  explicit GuiQueue(std::function<void()> wake) : wake_(std::move(wake)) {}
  // Non-copyable, non-movable: both threads hold on to it.
  GuiQueue(const GuiQueue&) = delete;
  GuiQueue& operator=(const GuiQueue&) = delete;

  // Hands `call` over and returns at once.
  void Post(std::function<void()> call);

  // Hands `call` over and waits until the GUI thread has run it; its result. Never on the GUI
  // thread itself, which would wait for itself.
  template <typename Result>
  Result Ask(const std::function<Result()>& call) {
    std::promise<Result> answer;
    std::future<Result> answered = answer.get_future();
    Post([&answer, &call] { answer.set_value(call()); });
    return answered.get();
  }

  // On the GUI thread: runs every call handed over, also those handed over meanwhile, each to its
  // end before the next. A call that goes through the toolkit's events itself (a box's own event
  // loop, a progress dialog's repaint) may bring the GUI thread back here: that visit runs
  // nothing, so no call starts inside the one before it.
  void RunPending();

 private:
  std::function<void()> wake_;
  std::mutex mutex_;
  std::deque<std::function<void()>> calls_;
  bool running_ = false;  // only ever touched on the GUI thread
};
