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

int MarkUnfinished(DatabaseHandler& output) {
  const int earlier = ReadUserVersion(output);
  WriteUserVersion(output, kUnfinishedMark);
  return earlier == kUnfinishedMark ? 0 : earlier;
}

void MarkFinished(DatabaseHandler& output, int earlier_value) {
  WriteUserVersion(output, earlier_value);
}
