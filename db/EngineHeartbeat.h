// Keeps the windows alive while the engine works: the desktop's keep-alive is called from inside
// long statements, so that not even one statement holds the window events back for long.
#pragma once

#include "db/FileLayer.h"

struct sqlite3;
class Desktop;

// Has the engine call desktop.KeepAlive() every few thousand steps of every statement run on
// `connection`, for as long as it is open. `desktop` must outlive the connection.
void KeepAliveDuringStatements(sqlite3* connection, Desktop& desktop);

// Some of the engine's work is a single step that walks a whole file or table (the integrity
// check, counting a table's rows) or writes many pages (a commit); no statement step comes in
// between, but pages are read or written all along. While this layer lives, every connection
// opened meanwhile calls desktop.KeepAlive() every few page reads and writes, and while a sync
// waits for the disk. `desktop` must outlive it.
class IoHeartbeat : public FileLayer {
 public:
  explicit IoHeartbeat(Desktop& desktop);

 protected:
  int Read(sqlite3_file* file, void* data, int amount, long long offset) override;
  int Write(sqlite3_file* file, const void* data, int amount, long long offset) override;
  int Sync(sqlite3_file* file, int flags) override;

 private:
  void Beat();

  Desktop& desktop_;
  unsigned page_calls_ = 0;
};
