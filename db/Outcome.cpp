// What the engine made of one request sent to it.
#include "db/Outcome.h"

#include <sqlite3.h>

#include "db/FileFault.h"

Outcome Outcome::Of(int code, const char* message) {
  if (code == SQLITE_OK || code == SQLITE_DONE || code == SQLITE_ROW)
    return {Kind::kDone, code, ""};
  const Kind kind = HeldByAnother(code) ? Kind::kHeldElsewhere : Kind::kFailed;
  return {kind, code, message != nullptr ? message : ""};
}
