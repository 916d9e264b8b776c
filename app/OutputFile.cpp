// One output file of the run: where it stands, and the moves between its states.
#include "app/OutputFile.h"

#include <cassert>

namespace {

[[maybe_unused]] bool Allowed(OutputState from, OutputState to) {
  switch (to) {
    case OutputState::kNotRebuilt:
    case OutputState::kBeingRebuilt:
      return from == OutputState::kUntouched;
    case OutputState::kInUse:
      return from == OutputState::kUntouched || from == OutputState::kInUse;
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

void OutputFile::MoveTo(OutputState next) {
  assert(Allowed(state_, next));
  state_ = next;
}
