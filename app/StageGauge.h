// The progress gauge of one stage, moving through the stage's quarter as its rows are gone through.
#pragma once

#include <cstdint>

#include "app/ProgressValue.h"
#include "platform/Desktop.h"

// Counts the rows a stage has gone through (written, or tried and failed) and moves `progress`
// with them. The dialog repaints on every update, so it is handed a value only when the value
// moves. `progress` must outlive the gauge.
class StageGauge {
 public:
  StageGauge(ProgressDialog& progress, uint32_t row_count, int base)
      : progress_(progress), row_count_(row_count), base_(base) {}

  // One more row gone through; the gauge shows where the row stood among the stage's rows.
  void RowGoneThrough() {
    const int value = ProgressValue(rows_gone_through_++, row_count_, base_);
    if (value != shown_) {
      progress_.Update(value);
      shown_ = value;
    }
  }
  uint32_t RowsGoneThrough() const { return rows_gone_through_; }

 private:
  ProgressDialog& progress_;
  const uint32_t row_count_;
  const int base_;
  uint32_t rows_gone_through_ = 0;
  int shown_ = -1;
};
