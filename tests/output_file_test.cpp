// An output's states: the moves the run makes, and those that would put a file at risk.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/OutputFile.h"

namespace {

using Event = std::function<void(OutputFile&)>;

// No case calls BackedUp first, so a rebuild may begin without it; only NotBackedUp and
// HeldElsewhere are expected to block one. The 7 is the earlier mark, which the table does not
// check.
const Event kBegin = [](OutputFile& output) { output.RebuildBegun(7); };
const Event kComplete = [](OutputFile& output) { output.RebuildEnded(FileFault::kNone); };
// Ends the rebuild through the same call as kComplete; the fault passed in is all that decides
// between kUnfinished and kComplete.
const Event kDiskFull = [](OutputFile& output) { output.RebuildEnded(FileFault::kDiskFull); };
const Event kPutBack = [](OutputFile& output) { output.PutBack(); };
const Event kNotBackedUp = [](OutputFile& output) { output.NotBackedUp(); };
const Event kHeldElsewhere = [](OutputFile& output) { output.HeldElsewhere(); };

struct StateCase {
  const char* name;
  std::vector<Event> events;
  OutputState state;
  // Stays true after a put-back: begin, disk full, put back ends in kPutBack and still counts as
  // changed.
  bool changed;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StateCase; failures then show the case's name instead of its raw bytes.
void PrintTo(const StateCase& c, std::ostream* out) { *out << c.name; }

const StateCase kCases[] = {
    {"Complete", {kBegin, kComplete}, OutputState::kComplete, true},
    {"Unfinished", {kBegin, kDiskFull}, OutputState::kUnfinished, true},
    {"UnfinishedPutBack", {kBegin, kDiskFull, kPutBack}, OutputState::kPutBack, true},
    // Its partner failed: the pair goes back together.
    {"CompletePutBack", {kBegin, kComplete, kPutBack}, OutputState::kPutBack, true},
    // A file the run did not back up is never changed, nor put back over.
    {"NotBackedUpIsNeverRebuilt",
     {kNotBackedUp, kBegin, kComplete},
     OutputState::kNotRebuilt,
     false},
    {"HeldElsewhereIsNeverRebuilt", {kHeldElsewhere, kBegin}, OutputState::kHeldElsewhere, false},
    {"UntouchedIsNeverPutBack", {kPutBack}, OutputState::kUntouched, false},
    // Ended once: a second end does not make an unfinished file complete.
    {"UnfinishedStaysUnfinished", {kBegin, kDiskFull, kComplete}, OutputState::kUnfinished, true},
};

class OutputFileTest : public ::testing::TestWithParam<StateCase> {};

TEST_P(OutputFileTest, MovesOnlyAsTheRunDoes) {
  OutputFile output("Qarx.sqb", "Qarx_Backup.sqb", "", "", "/display");
  // Only the end of the sequence is checked, so a wrong state in between shows only if it alters
  // the last one.
  for (const Event& event : GetParam().events) event(output);
  EXPECT_EQ(output.state(), GetParam().state);
  EXPECT_EQ(output.Changed(), GetParam().changed);
}

INSTANTIATE_TEST_SUITE_P(Lifecycles, OutputFileTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StateCase>& info) {
                           // GoogleTest builds the test's name from this, so each case name must
                           // be unique and hold only letters, digits and underscores.
                           return info.param.name;
                         });

// The table compares state and Changed() only; this covers the fault for the same begin, disk
// full, complete sequence.
TEST(OutputFileFaultTest, SecondEndLeavesTheFaultOfTheFirst) {
  OutputFile output("Qarx.sqb", "Qarx_Backup.sqb", "", "", "/display");
  output.RebuildBegun(0);
  output.RebuildEnded(FileFault::kDiskFull);
  output.RebuildEnded(FileFault::kNone);
  EXPECT_EQ(output.fault(), FileFault::kDiskFull);
}

TEST(OutputFileFaultTest, UnfinishedKeepsItsFaultAndTheMarkItReplaced) {
  OutputFile output("Qarx.sqb", "Qarx_Backup.sqb", "", "", "/display");
  output.BackedUp(BackupState::kKeptFromBefore);
  output.RebuildBegun(42);
  output.RebuildEnded(FileFault::kDiskError);
  EXPECT_EQ(output.fault(), FileFault::kDiskError);
  EXPECT_EQ(output.earlier_mark(), 42);
  EXPECT_EQ(output.backup(), BackupState::kKeptFromBefore);
}

}  // namespace
