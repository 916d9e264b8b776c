// Where the progress gauge stands on the last rows of stages too large to run in a test; the
// values of smaller stages are checked with the stages themselves (transfer_test.cpp).
#include <gtest/gtest.h>

#include "app/ProgressValue.h"

namespace {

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
