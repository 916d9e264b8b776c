// Waiting for a lock that another program holds on a database file.
#include "db/BusyWait.h"

#include <sqlite3.h>

#include <thread>

namespace {
// Short enough that a lock let go is taken up soon, long enough not to spin.
constexpr std::chrono::milliseconds kSlice(5);
}  // namespace

void BusyWait::InstallOn(sqlite3* connection) {
  sqlite3_busy_handler(connection, &BusyWait::Handler, this);
}

int BusyWait::Handler(void* data, int calls) {
  auto* wait = static_cast<BusyWait*>(data);
  const auto now = std::chrono::steady_clock::now();
  // The engine counts the calls afresh for every lock it waits for.
  if (calls == 0) wait->started_ = now;
  if (now - wait->started_ >= wait->limit_) return 0;  // give up: the statement fails as busy
  std::this_thread::sleep_for(kSlice);
  return 1;
}
