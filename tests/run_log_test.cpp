// The run log: raw appends in the working directory, and the end of the process when it cannot
// be written.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "platform/RunLog.h"
#include "tests/ScriptedDesktop.h"
#include "tests/TestSupport.h"

namespace {

class RunLogTest : public ::testing::Test {
 protected:
  ScopedWorkDir dir_;
};

TEST_F(RunLogTest, FirstCallCreatesTheFileWithExactlyItsText) {
  WriteLog("Starting Program\n");
  EXPECT_EQ(RunLogText(), "Starting Program\n");
}

TEST_F(RunLogTest, LaterCallsAndLaterRunsAppendWithNothingBetween) {
  WriteLog("End of program\n--------------------------\n\n");
  WriteLog("Starting Program\n");
  WriteLog("PRAGMA table_info(\"Aircraft\");");
  WriteLog("Aircraft: ID, \n");
  EXPECT_EQ(RunLogText(),
            "End of program\n--------------------------\n\nStarting Program\n"
            "PRAGMA table_info(\"Aircraft\");Aircraft: ID, \n");
}

TEST_F(RunLogTest, LineFeedsStaySingleBytesAndOtherBytesPassUnchanged) {
  const std::string text = "a\nb\r\n\t\xC3\xA9\xFF\x80'\"\\%s%n\n";
  WriteLog(text);
  EXPECT_EQ(RunLogText(), text);
}

TEST_F(RunLogTest, EmptyTextCreatesAnEmptyFileAndAddsNothingLater) {
  WriteLog("");
  ASSERT_TRUE(std::filesystem::exists(kRunLogName));
  EXPECT_EQ(RunLogText(), "");
  WriteLog("x\n");
  WriteLog("");
  EXPECT_EQ(RunLogText(), "x\n");
}

TEST_F(RunLogTest, TextIsWrittenUpToItsFirstZeroByte) {
  WriteLog(std::string("cut\0off\n", 8));
  EXPECT_EQ(RunLogText(), "cut");
}

TEST_F(RunLogTest, DeletedLogIsCreatedAgainWithOnlyTheNewTexts) {
  WriteLog("first\n");
  std::filesystem::remove(kRunLogName);
  WriteLog("second\n");
  EXPECT_EQ(RunLogText(), "second\n");
}

// Shows the box on stderr, where the death test can see it from the parent process.
class StderrDesktop : public ScriptedDesktop {
 public:
  MessageAnswer MessageBox(const std::string& message, const std::string& caption,
                           unsigned style) override {
    std::fprintf(stderr, "box[%s|%s|%u]\n", caption.c_str(), message.c_str(), style);
    return ScriptedDesktop::MessageBox(message, caption, style);
  }
};

using RunLogDeathTest = RunLogTest;

TEST_F(RunLogDeathTest, UnopenableLogShowsItsBoxAndEndsTheProcessWithStatusZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A folder in the log's place cannot be opened for writing, not even by root.
  std::filesystem::create_directory(kRunLogName);
  StderrDesktop desktop;
  SetLogDesktop(&desktop);
  const std::string box =
      "box\\[Message\\|Could not create log file, please run from the orvanta "
      "directory\\.\\|" +
      std::to_string(kStyleOk | kStyleCentre) + "\\]";
  EXPECT_EXIT(WriteLog("Starting Program\n"), ::testing::ExitedWithCode(0), box);
  SetLogDesktop(nullptr);
}

}  // namespace
