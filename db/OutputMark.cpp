// Tells an output file that a run left unfinished from one that a run completed.
#include "db/OutputMark.h"

#include <cstdlib>

#include "db/Connection.h"

namespace {

// The header value; none when it cannot be read.
bool ReadUserVersion(Connection& output, int& value) {
  std::string text;
  if (!output.Run("PRAGMA user_version;", &text).Done()) return false;
  value = std::atoi(text.c_str());
  return true;
}

}  // namespace

int MarkUnfinished(Connection& output) {
  int earlier = 0;
  static_cast<void>(ReadUserVersion(output, earlier));
  // A mark that cannot go in has met a fault of the file, which the connection keeps for the run.
  (void)output.Run("PRAGMA user_version=" + std::to_string(kUnfinishedMark) + ";");
  return earlier == kUnfinishedMark ? 0 : earlier;
}

void MarkFinished(Connection& output, int earlier_value) {
  // As above: a file that cannot take it back keeps its unfinished mark, as it should.
  (void)output.Run("PRAGMA user_version=" + std::to_string(earlier_value) + ";");
}

bool CarriesUnfinishedMark(Connection& output) {
  int value = 0;
  return ReadUserVersion(output, value) && value == kUnfinishedMark;
}
