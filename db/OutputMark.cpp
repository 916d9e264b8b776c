// Tells an output file that a run left unfinished from one that a run completed.
#include "db/OutputMark.h"

#include <sqlite3.h>

#include "db/DatabaseHandler.h"

namespace {

// The header value, or 0 when it cannot be read.
int ReadUserVersion(DatabaseHandler& handler) {
  Statement read;
  if (!handler.Prepare("PRAGMA user_version;", read) || read.Step() != SQLITE_ROW) return 0;
  return static_cast<int>(read.ColumnInt64(0));
}

void WriteUserVersion(DatabaseHandler& handler, int value) {
  Statement write;
  if (handler.Prepare("PRAGMA user_version=" + std::to_string(value) + ";", write)) write.Step();
}

}  // namespace

bool RollBackAndCheckUnfinished(const std::string& path) {
  sqlite3* connection = nullptr;
  bool unfinished = false;
  if (sqlite3_open_v2(path.c_str(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                      nullptr) == SQLITE_OK) {
    sqlite3_stmt* read = nullptr;
    // Reading the header makes the engine roll a leftover journal back first.
    if (sqlite3_prepare_v2(connection, "PRAGMA user_version;", -1, &read, nullptr) == SQLITE_OK &&
        sqlite3_step(read) == SQLITE_ROW) {
      unfinished = sqlite3_column_int(read, 0) == kUnfinishedMark;
    }
    sqlite3_finalize(read);
  }
  sqlite3_close(connection);
  return unfinished;
}

int MarkUnfinished(DatabaseHandler& output) {
  const int earlier = ReadUserVersion(output);
  WriteUserVersion(output, kUnfinishedMark);
  return earlier == kUnfinishedMark ? 0 : earlier;
}

void MarkFinished(DatabaseHandler& output, int earlier_value) {
  WriteUserVersion(output, earlier_value);
}
