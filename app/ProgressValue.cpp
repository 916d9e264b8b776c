// Where the run's progress gauge stands while a stage copies its rows.
#include "app/ProgressValue.h"

#include <algorithm>

int ProgressValue(uint32_t row, uint32_t rows, int base) {
  const double exact = static_cast<double>(row) / static_cast<double>(rows) * 25.0 + base;
  const int value = static_cast<int>(static_cast<float>(exact));
  return std::min(value, kProgressMaximum - 1);
}
