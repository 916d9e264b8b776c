// Where the run's progress gauge stands while a stage copies its rows.
#pragma once

#include <cstdint>

// The run's progress dialog runs from 0 to this; the toolkit treats reaching it as "done".
constexpr int kProgressMaximum = 100;

// The gauge value for row `row` of `rows` in a stage starting at `base`: row / rows * 25 + base in
// double precision, rounded to single precision, truncated toward zero. Kept below
// kProgressMaximum, which the formula reaches for the last rows of a sessions stage of
// 6,553,600 rows or more: a finished gauge would announce "Done." and wait for a click mid-stage.
int ProgressValue(uint32_t row, uint32_t rows, int base);
