// One step of preparing an output database: a run-log line, or a statement to execute.
#pragma once

#include <cstddef>

struct PreparationStep {
  enum Kind { kLog, kExecute };
  Kind kind;
  const char* text;
};

// A fixed sequence of steps, walked in order; no step depends on the outcome of another.
struct PreparationSequence {
  const PreparationStep* steps;
  size_t count;
};
