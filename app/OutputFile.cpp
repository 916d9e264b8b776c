// One output file of the run: where it stands, and the moves between its states.
#include "app/OutputFile.h"

namespace {

// The moves the run makes. An output it left alone or found in use is never rebuilt, and only a
// rebuilt one is complete, unfinished or put back.
bool Allowed(OutputState from, OutputState to) {
  switch (to) {
    case OutputState::kNotRebuilt:
    case OutputState::kBeingRebuilt:
      return from == OutputState::kUntouched;
    case OutputState::kHeldElsewhere:
      return from == OutputState::kUntouched || from == OutputState::kHeldElsewhere;
    case OutputState::kComplete:
    case OutputState::kUnfinished:
      return from == OutputState::kBeingRebuilt;
    case OutputState::kPutBack:
      return from == OutputState::kUnfinished || from == OutputState::kComplete;
    case OutputState::kUntouched:
      break;
  }
  return false;
}

}  // namespace

bool OutputFile::MoveTo(OutputState next) {
  if (!Allowed(state_, next)) return false;
  state_ = next;
  return true;
}
