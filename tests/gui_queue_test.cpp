// The calls a worker hands to the GUI thread: run there, in order, each to its end before the
// next, also when one of them goes through the toolkit's events itself.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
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

}  // namespace
