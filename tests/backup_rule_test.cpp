// The backup rule: for each thing an output may hold, with a backup beside it or not and its
// partner unfinished or not, what the run does, and whether it had to open the partner to know.
#include <gtest/gtest.h>

#include "app/BackupRule.h"

namespace {

struct RuleCase {
  OutputHolds output;
  bool backup_there;
  bool partner_unfinished;
  BackupChoice choice;
  bool partner_asked;
};

const RuleCase kRuleCases[] = {
    // Nothing to keep, whatever lies beside it.
    {OutputHolds::kNoFile, false, false, BackupChoice::kNothingToKeep, false},
    {OutputHolds::kNoFile, true, true, BackupChoice::kNothingToKeep, false},
    {OutputHolds::kNoTable, false, false, BackupChoice::kNothingToKeep, false},
    {OutputHolds::kNoTable, true, true, BackupChoice::kNothingToKeep, false},
    // Another program holds it: no copy, and the run will change neither output.
    {OutputHolds::kHeldElsewhere, true, true, BackupChoice::kHeldElsewhere, false},
    {OutputHolds::kHeldElsewhere, false, false, BackupChoice::kHeldElsewhere, false},
    // Half rebuilt: never copied; a backup there is its last complete version.
    {OutputHolds::kUnfinished, true, false, BackupChoice::kKeepEarlier, false},
    {OutputHolds::kUnfinished, true, true, BackupChoice::kKeepEarlier, false},
    {OutputHolds::kUnfinished, false, false, BackupChoice::kNoneOfUnfinished, false},
    {OutputHolds::kUnfinished, false, true, BackupChoice::kNoneOfUnfinished, false},
    // Complete: copied, unless its partner is unfinished and a backup is there to keep.
    {OutputHolds::kComplete, false, false, BackupChoice::kCopy, false},
    {OutputHolds::kComplete, false, true, BackupChoice::kCopy, false},
    {OutputHolds::kComplete, true, false, BackupChoice::kCopy, true},
    {OutputHolds::kComplete, true, true, BackupChoice::kKeepForPair, true},
    // Not a database the engine can read: copied as it is.
    {OutputHolds::kNoDatabase, false, false, BackupChoice::kCopy, false},
    {OutputHolds::kNoDatabase, true, true, BackupChoice::kCopy, false},
};

class BackupRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(BackupRuleTest, ChoosesAndAsksForThePartnerOnlyWhereItMatters) {
  const RuleCase& test = GetParam();
  bool asked = false;
  const BackupChoice choice = ChooseBackup(test.output, test.backup_there, [&] {
    asked = true;
    return test.partner_unfinished;
  });
  EXPECT_EQ(choice, test.choice);
  EXPECT_EQ(asked, test.partner_asked);
}

INSTANTIATE_TEST_SUITE_P(EveryCase, BackupRuleTest, ::testing::ValuesIn(kRuleCases));

}  // namespace
