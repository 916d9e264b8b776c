// How often a long pass over rows lets the desktop process its events.
#pragma once

#include <cstdint>

// Every 5000 rows, counted one of two ways that the recorded runs keep apart: a read that knows
// no row numbers yields after each 5000 rows it has read since the last yield (on the 5001st);
// a stage that numbers its rows yields on each row whose number is a multiple of 5000, row 0
// included.
class RowCadence {
 public:
  static constexpr uint32_t kRows = 5000;

  // Counts one row read; true when it is the one to yield on.
  bool Tick() {
    if (++rows_since_yield_ <= kRows) return false;
    rows_since_yield_ = 0;
    return true;
  }
  static bool IsYieldRow(uint32_t row) { return row % kRows == 0; }

 private:
  uint32_t rows_since_yield_ = 0;
};
