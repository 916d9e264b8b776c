// The calls a worker hands to the GUI thread: run there, in order, each to its end before the
// next, also when one of them goes through the toolkit's events itself.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/GuiQueue.h"

namespace {

using Lines = std::vector<std::string>;

TEST(GuiQueueTest, CallsRunOnlyOnTheGuiThreadInTheOrderHandedOver) {
  int wakes = 0;
  GuiQueue queue([&wakes] { ++wakes; });
  Lines ran;
  std::thread worker([&] {
    for (const char* name : {"first", "second", "third"}) {
      queue.Post([&ran, name] { ran.push_back(name); });
    }
  });
  worker.join();
  EXPECT_TRUE(ran.empty()) << "a call ran before the GUI thread ran them";
  EXPECT_EQ(wakes, 3);
  queue.RunPending();
  EXPECT_EQ(ran, (Lines{"first", "second", "third"}));
  queue.RunPending();
  EXPECT_EQ(ran.size(), 3u) << "a call ran twice";
}

// A box's own event loop, or a progress dialog's repaint, brings the GUI thread back into the
// queue while a call runs: the call after it must wait, or a dialog could be closed inside its
// own update.
TEST(GuiQueueTest, CallThatGoesThroughTheEventsItselfEndsBeforeTheNextStarts) {
  GuiQueue* queue_of_the_loop = nullptr;
  GuiQueue queue([] {});
  queue_of_the_loop = &queue;
  Lines ran;
  queue.Post([&] {
    ran.push_back("update starts");
    queue_of_the_loop->RunPending();  // the dialog goes through the toolkit's events
    ran.push_back("update ends");
  });
  queue.Post([&] { ran.push_back("close"); });
  queue.RunPending();
  EXPECT_EQ(ran, (Lines{"update starts", "update ends", "close"}));
}

// The answer a worker waits for is given on the GUI thread; the worker gets it back.
TEST(GuiQueueTest, AskWaitsForTheAnswerGivenOnTheGuiThread) {
  const std::thread::id gui = std::this_thread::get_id();
  std::mutex mutex;
  std::condition_variable woken;
  int pending = 0;
  GuiQueue queue([&] {
    std::lock_guard<std::mutex> lock(mutex);
    ++pending;
    woken.notify_one();
  });
  std::string answer;
  bool answered_on_gui = false;
  std::thread worker([&] {
    answer = queue.Ask<std::string>([&] {
      answered_on_gui = std::this_thread::get_id() == gui;
      return std::string("/flight log.sqb");
    });
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    woken.wait(lock, [&] { return pending > 0; });
  }
  queue.RunPending();
  worker.join();
  EXPECT_EQ(answer, "/flight log.sqb");
  EXPECT_TRUE(answered_on_gui);
}

// Waits on a worker for the worker's question to be handed over.
class HandedOver {
 public:
  std::function<void()> Wake() {
    return [this] {
      std::lock_guard<std::mutex> lock(mutex_);
      ++handed_;
      woken_.notify_one();
    };
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    woken_.wait(lock, [&] { return handed_ > 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  int handed_ = 0;
};

// The event loop is ending (or has ended): a worker that waits for an answer is not left waiting
// for ever. It gets the plain answer, and so does every question after the close; the calls
// themselves never run.
TEST(GuiQueueTest, ClosingReleasesAWaitingWorkerWithThePlainAnswer) {
  HandedOver handed;
  GuiQueue queue(handed.Wake());
  bool ran = false;
  std::string waiting = "unanswered", later = "unanswered";
  std::thread worker([&] {
    waiting = queue.Ask<std::string>([&] {
      ran = true;
      return std::string("/flight log.sqb");
    });
    later = queue.Ask<std::string>(
        [&] {
          ran = true;
          return std::string("/display");
        },
        "no answer");
  });
  handed.Wait();
  queue.Close();
  worker.join();
  queue.RunPending();
  EXPECT_FALSE(ran);
  EXPECT_EQ(waiting, "");
  EXPECT_EQ(later, "no answer");
}

// A call that throws on the GUI thread answers the plain answer: nothing crosses to the worker,
// and the worker is not left waiting.
TEST(GuiQueueTest, CallThatThrowsGivesThePlainAnswer) {
  HandedOver handed;
  GuiQueue queue(handed.Wake());
  int answer = 0;
  std::thread worker([&] {
    answer = queue.Ask<int>([]() -> int { throw std::runtime_error("the dialog failed"); }, -1);
  });
  handed.Wait();
  queue.RunPending();
  worker.join();
  EXPECT_EQ(answer, -1);
}

}  // namespace
