// Waiting for a lock that another program holds on a database file, with the windows kept alive.
#pragma once

#include <chrono>

struct sqlite3;
class Desktop;

// How long statements on one connection wait for another program's lock before they fail as
// busy. While it waits the engine sleeps in short slices and calls desktop.KeepAlive() between
// them, so the windows stay alive through the whole wait. Must outlive the connection it is
// installed on; `desktop` must outlive it.
class BusyWait {
 public:
  BusyWait(Desktop& desktop, int limit_ms) : desktop_(desktop), limit_(limit_ms) {}
  BusyWait(const BusyWait&) = delete;
  BusyWait& operator=(const BusyWait&) = delete;

  // Makes every statement on `connection` wait so.
  void InstallOn(sqlite3* connection);

 private:
  static int Handler(void* wait, int calls);

  Desktop& desktop_;
  std::chrono::milliseconds limit_;
  std::chrono::steady_clock::time_point started_;
};
