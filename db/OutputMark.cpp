// Tells an output file that a run left unfinished from one that a run completed.
#include "db/OutputMark.h"

#include <cstdlib>

#include "db/Connection.h"

namespace {

// The header value, or 0 when it cannot be read.
int ReadUserVersion(Connection& output) {
  std::string value;
  if (!output.Run("PRAGMA user_version;", &value).Done()) return 0;
  return std::atoi(value.c_str());
}

}  // namespace

int MarkUnfinished(Connection& output) {
  const int earlier = ReadUserVersion(output);
  // A mark that cannot go in has met a fault of the file, which the connection keeps for the run.
  (void)output.Run("PRAGMA user_version=" + std::to_string(kUnfinishedMark) + ";");
  return earlier == kUnfinishedMark ? 0 : earlier;
}

void MarkFinished(Connection& output, int earlier_value) {
  // As above: a file that cannot take it back keeps its unfinished mark, as it should.
  (void)output.Run("PRAGMA user_version=" + std::to_string(earlier_value) + ";");
}
