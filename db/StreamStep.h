// What one step of a streamed query came to.
#pragma once

enum class StreamStep {
  kRow,
  // Read in short transactions: one has ended and the next has not begun, the one moment a
  // reader may wait without holding up another program's writes. The next step begins it.
  kBetweenReads,
  kEnd,  // no row is left, or a step failed
};
