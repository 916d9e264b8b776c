// Keeps the windows alive while the engine works: the desktop's keep-alive is called from inside
// long statements, so that not even one statement holds the window events back for long.
#pragma once

#include <memory>

struct sqlite3;
class Desktop;

// Has the engine call desktop.KeepAlive() every few thousand steps of every statement run on
// `connection`, for as long as it is open. `desktop` must outlive the connection.
void KeepAliveDuringStatements(sqlite3* connection, Desktop& desktop);

// Some of the engine's work is a single step that walks a whole file or table (the integrity
// check, counting a table's rows) or writes many pages (a commit); no statement step comes in
// between, but pages are read or written all along. While this object lives it is the engine's
// default file layer, wrapping the one before it: every connection opened meanwhile calls
// desktop.KeepAlive() every few page reads and writes. One at a time; `desktop` must outlive it,
// and it must outlive the connections opened through it.
class IoHeartbeat {
 public:
  explicit IoHeartbeat(Desktop& desktop);
  IoHeartbeat(const IoHeartbeat&) = delete;
  IoHeartbeat& operator=(const IoHeartbeat&) = delete;
  // Makes the layer it wrapped the default again.
  ~IoHeartbeat();

  struct Layer;

 private:
  std::unique_ptr<Layer> layer_;
};
