// A stream's rows as the tests read them: through its pauses between two short reads.
#pragma once

#include "db/QueryStream.h"

// Steps `stream` to its next row; false at the end or at a failure.
inline bool NextRow(QueryStream& stream) {
  StreamStep step = stream.Step();
  while (step == StreamStep::kBetweenReads) step = stream.Step();
  return step == StreamStep::kRow;
}
