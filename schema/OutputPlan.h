// How an output database is filled: its preparation steps, and its write transactions in order.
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

// One write transaction of an output's fill: the steps that build its tables and fixed rows
// (none where `building` is null), then the rows of one copy stage (none where `has_stage` is
// false), committed together.
struct PlannedTransaction {
  const PreparationSequence* building;
  bool has_stage;
  size_t stage;  // the index in kTransferStages
};

// An output's whole fill: the statements that empty its tables, each committed on its own, then
// its write transactions in order.
struct OutputPlan {
  PreparationSequence emptying;
  const PlannedTransaction* transactions;
  size_t transaction_count;
};
