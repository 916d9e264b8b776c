// What the engine made of one request sent to it.
#pragma once

#include <string>

// Done; failed, with the engine's code and message; refused, because there was no connection to
// send it on; or held elsewhere, because another program (or another connection in this one)
// held the file's lock past the wait (the engine's busy or locked). The caller decides what the
// user and the run log hear of it.
struct [[nodiscard]] Outcome {
  enum class Kind { kDone, kFailed, kRefused, kHeldElsewhere };

  // The outcome of the engine's result code `code` (SQLITE_OK, SQLITE_DONE and SQLITE_ROW are
  // done), with `message` when it failed.
  static Outcome Of(int code, const char* message);
  static Outcome Refused() { return {Kind::kRefused, 0, ""}; }

  bool Done() const { return kind == Kind::kDone; }

  Kind kind = Kind::kDone;
  int code = 0;
  std::string message;
};
