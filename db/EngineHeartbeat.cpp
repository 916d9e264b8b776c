// Keeps the windows alive while the engine works: the desktop's keep-alive is called from inside
// long statements and from the file layer under them.
#include "db/EngineHeartbeat.h"

#include <sqlite3.h>

#include <chrono>
#include <future>

#include "platform/Desktop.h"

namespace {

// Some tens of microseconds of work between two calls: often enough for any deadline the desktop
// keeps, rare enough that the call's own cost does not show.
constexpr int kStepsPerBeat = 2000;
constexpr unsigned kPageCallsPerBeat = 8;
// How often the desktop is called while a sync waits for the disk.
constexpr std::chrono::milliseconds kSyncBeat(10);

int StatementBeat(void* desktop) {
  static_cast<Desktop*>(desktop)->KeepAlive();
  return 0;  // never interrupts the statement
}

}  // namespace

void KeepAliveDuringStatements(sqlite3* connection, Desktop& desktop) {
  sqlite3_progress_handler(connection, kStepsPerBeat, &StatementBeat, &desktop);
}

IoHeartbeat::IoHeartbeat(Desktop& desktop) : FileLayer("zendrik-heartbeat"), desktop_(desktop) {}

void IoHeartbeat::Beat() {
  if (++page_calls_ % kPageCallsPerBeat == 0) desktop_.KeepAlive();
}

int IoHeartbeat::Read(sqlite3_file* file, void* data, int amount, long long offset) {
  Beat();
  return FileLayer::Read(file, data, amount, offset);
}

int IoHeartbeat::Write(sqlite3_file* file, const void* data, int amount, long long offset) {
  Beat();
  return FileLayer::Write(file, data, amount, offset);
}

// A commit's sync may wait a good part of a second for the disk, with no page read or written
// meanwhile; it waits on a thread of its own, while this one keeps the windows alive. The engine
// and the file are left alone here until it is done.
int IoHeartbeat::Sync(sqlite3_file* file, int flags) {
  std::future<int> synced =
      std::async(std::launch::async, [this, file, flags] { return FileLayer::Sync(file, flags); });
  while (synced.wait_for(kSyncBeat) != std::future_status::ready) desktop_.KeepAlive();
  return synced.get();
}
