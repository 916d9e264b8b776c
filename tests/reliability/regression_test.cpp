// Replays every file in tests/reliability/regressions as a source, the way the fuzz target runs
// its inputs: each file is an input that once crashed the conversion or is odd enough to keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/TestSupport.h"
#include "tests/reliability/ReliabilitySupport.h"
#include "tests/reliability/SourceRun.h"

namespace {

namespace fs = std::filesystem;

// Runs while the tests are registered, before any test body, and returns bare file names that the
// test joins to the folder again. A folder that does not exist makes the iterator throw.
std::vector<std::string> RegressionFiles() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(ZENDRIK_REGRESSIONS_DIR)) {
    if (entry.is_regular_file() && entry.path().filename() != "README.md") {
      names.push_back(entry.path().filename().string());
    }
  }
  // Directory iteration has no specified order; sorting keeps the order of the tests the same on
  // every machine.
  std::sort(names.begin(), names.end());
  return names;
}

class FuzzRegressionTest : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzRegressionTest, RunEndsOnItsEndLineKeepsTheSourceAndCopiesWhatCanBeRead) {
  const std::string input = ReadFile(std::string(ZENDRIK_REGRESSIONS_DIR) + "/" + GetParam());
  ScopedWorkDir dir;
  const SourceRunResult result =
      RunOnSourceBytes(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  const std::string end = "End of program\n--------------------------\n\n";
  // Stops the test on a log shorter than the end text: the unsigned subtraction below would wrap
  // round and substr would throw.
  ASSERT_GE(result.log.size(), end.size());
  EXPECT_EQ(result.log.substr(result.log.size() - end.size()), end);
  EXPECT_TRUE(result.source_after == input) << "the run changed its source";
  // The source itself decides which outcome is expected, so a new regression file needs no entry
  // here.
  if (IsConvertibleSource("source.sqb")) {
    ExpectOutputsHoldTheReadableSource("source.sqb", "display");
  } else {
    // is_empty throws when the path does not exist, so the folder must be there even after a
    // refused source.
    EXPECT_TRUE(fs::is_empty("display")) << "a source that is not valid or no flight log gave "
                                            "outputs";
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzRegressionTest, ::testing::ValuesIn(RegressionFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           // GoogleTest takes only letters, digits and underscores in a
                           // parameter's name, and no name twice: "a-b.sqb" and "a_b.sqb" would
                           // both become "a_b_sqb" and clash.
                           std::string name = info.param;
                           for (char& c : name) {
                             // Without the cast, a byte above 127 could reach isalnum as a
                             // negative value, which is undefined behaviour.
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
