// A stream's rows as the tests read them: through its pauses between two short reads, each value
// in the engine's text form.
#pragma once

#include <sqlite3.h>

#include <functional>
#include <string>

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

// Column `column` of the stream's current row in the engine's text form, up to a zero byte in it;
// "" for a NULL.
inline std::string ColumnText(const QueryStream& stream, int column) {
  const unsigned char* text = sqlite3_value_text(stream.Value(column));
  return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}
