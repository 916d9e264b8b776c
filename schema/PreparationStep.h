// How an output database is made ready for its rows: run-log lines and statements, in order.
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

// How an output is made ready for its stages: the statements that empty its tables, each
// committed on its own; then, in a write transaction the run begins after them, those that build
// its tables and fixed rows.
struct OutputPreparation {
  PreparationSequence emptying;
  PreparationSequence building;
  // Whether the transaction is committed once the output is built, or goes on into the output's
  // first stage, which commits it with its rows.
  bool committed_when_built;
};
