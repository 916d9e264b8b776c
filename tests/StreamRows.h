// A stream's rows as the tests read them: through its pauses between two short reads.
#pragma once

#include <functional>

#include "db/QueryStream.h"

// Steps `stream` to its next row, calling `between_reads` (where given) in each pause between
// two short reads; false at the end or at a failure.
inline bool NextRow(QueryStream& stream, const std::function<void()>& between_reads = {}) {
  for (;;) {
    const StreamStep step = stream.Step();
    if (step != StreamStep::kBetweenReads) return step == StreamStep::kRow;
    if (between_reads) between_reads();
  }
}
