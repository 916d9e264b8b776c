// The calls that the run's worker thread hands to the GUI thread: run there one after the other,
// in the order they were handed over.
#pragma once

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

// The toolkit supplies `wake`, which may be called on any thread and must have the GUI thread
// call RunPending() soon (from its event loop). Calls run only inside RunPending().
class GuiQueue {
 public:
  explicit GuiQueue(std::function<void()> wake) : wake_(std::move(wake)) {}
  // Non-copyable, non-movable: both threads hold on to it.
  GuiQueue(const GuiQueue&) = delete;
  GuiQueue& operator=(const GuiQueue&) = delete;

  // Hands `call` over and returns at once; once the queue is closed, drops it.
  void Post(std::function<void()> call);

  // Hands `call` over and waits until the GUI thread has run it; its result. Where the call gives
  // none (the queue was closed before it ran, or it threw), `if_unanswered`. Never on the GUI
  // thread itself, which would wait for itself.
  template <typename Result>
  Result Ask(const std::function<Result()>& call, Result if_unanswered = Result()) {
    auto answer = std::make_shared<std::promise<Result>>();
    std::future<Result> answered = answer->get_future();
    const bool handed_over = Hand(
        [answer, &call, if_unanswered] {
          try {
            answer->set_value(call());
          } catch (...) {
            answer->set_value(if_unanswered);
          }
        },
        [answer, if_unanswered] { answer->set_value(if_unanswered); });
    return handed_over ? answered.get() : if_unanswered;
  }

  // On the GUI thread: runs every call handed over, also those handed over meanwhile, each to its
  // end before the next. A call that goes through the toolkit's events itself (a box's own event
  // loop, a progress dialog's repaint) may bring the GUI thread back here: that visit runs
  // nothing, so no call starts inside the one before it.
  void RunPending();

  // On the GUI thread, before its event loop ends: no call runs from now on. Those waiting are
  // dropped, a worker that waits for an answer getting its plain one; later ones are not queued.
  void Close();

 private:
  struct Call {
    std::function<void()> run;
    std::function<void()> drop;  // gives a waiting worker its plain answer; may be empty
  };
  // Queues the call; false, queuing nothing, once the queue is closed.
  bool Hand(std::function<void()> run, std::function<void()> drop);

  std::function<void()> wake_;
  std::mutex mutex_;
  std::deque<Call> calls_;
  bool closed_ = false;
  bool running_ = false;  // only ever touched on the GUI thread
};
