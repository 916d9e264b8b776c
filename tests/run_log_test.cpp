// The run log: raw appends in the working directory, and a lost log when it cannot be opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/FileSystem.h"
#include "platform/RunLog.h"
#include "tests/ScriptedDesktop.h"
#include "tests/TestSupport.h"

namespace {

const char kLostBox[] =
    "Message \"Message\" \"Could not create log file, please run from the orvanta directory.\" "
    "OK|CENTRE";

class RunLogTest : public ::testing::Test {
 protected:
  ScopedWorkDir dir_;
  ScriptedDesktop desktop_;
  FileSystem files_;
  RunLog log_{files_, desktop_};
};

TEST_F(RunLogTest, FirstWriteCreatesTheFileWithExactlyItsText) {
  log_.Write("Starting Program\n");
  EXPECT_EQ(RunLogText(), "Starting Program\n");
}

TEST_F(RunLogTest, LaterWritesAndLaterRunsAppendWithNothingBetween) {
  log_.Write("End of program\n--------------------------\n\n");
  RunLog next_run(files_, desktop_);
  next_run.Write("Starting Program\n");
  next_run.Write("PRAGMA table_info(\"Aircraft\");");
  next_run.Write("Aircraft: ID, \n");
  EXPECT_EQ(RunLogText(),
            "End of program\n--------------------------\n\nStarting Program\n"
            "PRAGMA table_info(\"Aircraft\");Aircraft: ID, \n");
}

TEST_F(RunLogTest, LineFeedsStaySingleBytesAndOtherBytesPassUnchanged) {
  const std::string text = "a\nb\r\n\t\xC3\xA9\xFF\x80'\"\\%s%n\n";
  log_.Write(text);
  EXPECT_EQ(RunLogText(), text);
}

TEST_F(RunLogTest, EmptyTextCreatesAnEmptyFileAndAddsNothingLater) {
  log_.Write("");
  ASSERT_TRUE(std::filesystem::exists(kRunLogName));
  EXPECT_EQ(RunLogText(), "");
  log_.Write("x\n");
  log_.Write("");
  EXPECT_EQ(RunLogText(), "x\n");
}

TEST_F(RunLogTest, TextIsWrittenUpToItsFirstZeroByte) {
  log_.Write(std::string("cut\0off\n", 8));
  EXPECT_EQ(RunLogText(), "cut");
}

TEST_F(RunLogTest, DeletedLogIsCreatedAgainWithOnlyTheNewTexts) {
  log_.Write("first\n");
  std::filesystem::remove(kRunLogName);
  log_.Write("second\n");
  EXPECT_EQ(RunLogText(), "second\n");
  EXPECT_FALSE(log_.Lost());
  EXPECT_TRUE(desktop_.calls().empty());
}

TEST_F(RunLogTest, UnopenableLogShowsItsBoxOnceAndWritesNothingMore) {
  // A folder in the log's place cannot be opened for writing, not even by root.
  std::filesystem::create_directory(kRunLogName);
  log_.Write("Starting Program\n");
  EXPECT_TRUE(log_.Lost());
  std::filesystem::remove(kRunLogName);
  log_.Write("Agree'd to dialog 1\n");
  EXPECT_TRUE(log_.Lost());
  EXPECT_FALSE(std::filesystem::exists(kRunLogName)) << "a lost log stays lost for the run";
  EXPECT_EQ(desktop_.calls(), std::vector<std::string>{kLostBox});
}

// A file system on which the log cannot be opened from a given write on, as on a share that
// went away: the log goes through the same seam as every other file of the run.
class LogLosingFileSystem : public FileSystem {
 public:
  explicit LogLosingFileSystem(int opens_allowed) : opens_left_(opens_allowed) {}
  std::unique_ptr<WritableFile> OpenToAppend(const std::string& path) override {
    if (opens_left_-- <= 0) return nullptr;
    return FileSystem::OpenToAppend(path);
  }

 private:
  int opens_left_;
};

TEST_F(RunLogTest, LogLostThroughTheFileSeamKeepsWhatWasWrittenBefore) {
  LogLosingFileSystem files(2);
  RunLog log(files, desktop_);
  for (const char* line : {"one\n", "two\n", "three\n", "four\n"}) log.Write(line);
  EXPECT_EQ(RunLogText(), "one\ntwo\n");
  EXPECT_TRUE(log.Lost());
  EXPECT_EQ(desktop_.calls(), std::vector<std::string>{kLostBox});
}

}  // namespace
