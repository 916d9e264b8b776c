// Where the progress gauge stands for each row of a stage.
#include <gtest/gtest.h>

#include <vector>

#include "app/ProgressValue.h"

namespace {

std::vector<int> Values(uint32_t rows, int base) {
  std::vector<int> values;
  for (uint32_t row = 0; row < rows; ++row) values.push_back(ProgressValue(row, rows, base));
  return values;
}

TEST(ProgressValueTest, FollowsTheStageQuarterRowByRow) {
  EXPECT_EQ(Values(3, 75), (std::vector<int>{75, 83, 91}));
  EXPECT_EQ(Values(7, 25), (std::vector<int>{25, 28, 32, 35, 39, 42, 46}));
  EXPECT_EQ(Values(1, 50), (std::vector<int>{50}));
  const std::vector<int> hundred = Values(100, 0);
  for (uint32_t row = 0; row < 100; ++row) EXPECT_EQ(hundred[row], static_cast<int>(row / 4));
}

TEST(ProgressValueTest, SinglePrecisionRoundingDecidesTheLastRowOfHugeStages) {
  // Below these counts the last row stays inside its quarter; from them on, the rounding to single
  // precision lifts it to the next quarter's base.
  EXPECT_EQ(ProgressValue(26214399 - 1, 26214399, 0), 24);
  EXPECT_EQ(ProgressValue(26214400 - 1, 26214400, 0), 25);
  EXPECT_EQ(ProgressValue(13107199 - 1, 13107199, 25), 49);
  EXPECT_EQ(ProgressValue(13107200 - 1, 13107200, 25), 50);
  EXPECT_EQ(ProgressValue(6553599 - 1, 6553599, 50), 74);
  EXPECT_EQ(ProgressValue(6553600 - 1, 6553600, 50), 75);
}

TEST(ProgressValueTest, NeverReachesTheMaximumWhileTheLastStageStillWorks) {
  EXPECT_EQ(ProgressValue(6553599 - 1, 6553599, 75), 99);
  EXPECT_EQ(ProgressValue(6553600 - 1, 6553600, 75), kProgressMaximum - 1);
  EXPECT_EQ(ProgressValue(4294967294u, 4294967295u, 75), kProgressMaximum - 1);
}

}  // namespace
