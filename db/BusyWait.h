// Waiting for a lock that another program holds on a database file.
#pragma once

#include <chrono>

struct sqlite3;

// How long statements on one connection wait for another program's lock before they fail as
// busy. While it waits the engine sleeps in short slices, so that a lock let go is taken up
// soon. Must outlive the connection it is installed on.
class BusyWait {
 public:
  explicit BusyWait(int limit_ms) : limit_(limit_ms) {}
  BusyWait(const BusyWait&) = delete;
  BusyWait& operator=(const BusyWait&) = delete;

  // Makes every statement on `connection` wait so.
  void InstallOn(sqlite3* connection);

 private:
  static int Handler(void* wait, int calls);

  std::chrono::milliseconds limit_;
  std::chrono::steady_clock::time_point started_;
};
