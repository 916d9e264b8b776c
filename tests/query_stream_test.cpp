// The streamed query of a copy stage: its row count, and the rows it reads after counting.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "db/Connection.h"
#include "db/QueryStream.h"
#include "platform/RunLog.h"
#include "tests/ScriptedDesktop.h"
#include "tests/TestSupport.h"

namespace {

class QueryStreamTest : public ::testing::Test {
 protected:
  QueryStreamTest() { SetLogDesktop(&desktop_); }
  ~QueryStreamTest() override { SetLogDesktop(nullptr); }

  void Connect() { ASSERT_TRUE(source_.Open(path_).Done()); }
  // Reads the stream to its end and returns the rows' first column.
  static std::vector<std::string> ReadAll(QueryStream& stream) {
    std::vector<std::string> rows;
    while (stream.Next()) rows.emplace_back(stream.Text(0));
    return rows;
  }

  ScopedWorkDir dir_;
  ScriptedDesktop desktop_;
  std::string path_ = dir_.File("source.sqb");
  Connection source_;
};

TEST_F(QueryStreamTest, CountsThenReadsTheSameRowsWhileAnotherProgramChangesTheTable) {
  RunSql(path_,
         "PRAGMA journal_mode=WAL; CREATE TABLE Sessions(SessionID, StartTime, EndTime);"
         "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c LIMIT 300) "
         "INSERT INTO Sessions SELECT i, 's', 'e' FROM c;");
  Connect();
  QueryStream stream(source_, "select SessionID,StartTime,EndTime from Sessions");
  EXPECT_EQ(stream.Count(), 300u);
  // Another program deletes and adds rows between the count and the copy.
  RunSql(path_,
         "DELETE FROM Sessions WHERE SessionID <= 100; INSERT INTO Sessions VALUES(0,'','');");
  const std::vector<std::string> rows = ReadAll(stream);
  ASSERT_EQ(rows.size(), 300u);
  EXPECT_EQ(rows.front(), "1");
  EXPECT_EQ(rows.back(), "300");
  EXPECT_EQ(RunLogText(), "");
}

TEST_F(QueryStreamTest, QueryThatCannotBeCompiledSaysWhyAndHasNoRows) {
  RunSql(path_, "CREATE TABLE Sessions(SessionID, StartTime);");
  Connect();
  QueryStream stream(source_, "select SessionID,StartTime,EndTime from Sessions");
  EXPECT_EQ(stream.Compiled().kind, Outcome::Kind::kFailed);
  EXPECT_EQ(stream.Compiled().message, "no such column: EndTime");
  EXPECT_EQ(stream.Count(), 0u);
  EXPECT_FALSE(stream.Next());
  EXPECT_EQ(RunLogText(), "");
}

TEST_F(QueryStreamTest, DamagedTableIsCountedAsFarAsItCanBeRead) {
  RunSql(path_,
         "CREATE TABLE Sessions(SessionID, StartTime, EndTime);"
         "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c LIMIT 3000) "
         "INSERT INTO Sessions SELECT i, hex(randomblob(40)), 'e' FROM c;");
  // Scribble over the header of one leaf page in the middle of the table.
  std::string bytes = ReadFile(path_);
  const size_t page = 4096 * (bytes.size() / 4096 / 2);
  for (size_t i = page; i < page + 12; ++i) bytes[i] = '\x55';
  WriteFile(path_, bytes);
  Connect();
  // What a plain query reads before the damage stops it is what the stream counts and reads.
  uint32_t readable = 0;
  {
    Statement plain;
    ASSERT_TRUE(source_.Prepare("select SessionID,StartTime,EndTime from Sessions", plain).Done());
    while (plain.Step() == SQLITE_ROW) ++readable;
  }
  ASSERT_GT(readable, 0u);
  ASSERT_LT(readable, 3000u);
  uint32_t rows_read_to_count = 0;
  QueryStream stream(source_, "select SessionID,StartTime,EndTime from Sessions", "",
                     [&] { ++rows_read_to_count; });
  EXPECT_EQ(stream.Count(), readable);
  EXPECT_EQ(rows_read_to_count, readable);
  EXPECT_EQ(ReadAll(stream).size(), readable);
}

TEST_F(QueryStreamTest, UnopenedSourceIsRefusedWithoutRows) {
  QueryStream stream(source_, "select 1");
  EXPECT_EQ(stream.Compiled().kind, Outcome::Kind::kRefused);
  EXPECT_EQ(stream.Count(), 0u);
  EXPECT_FALSE(stream.Next());
  EXPECT_TRUE(desktop_.calls().empty());
}

}  // namespace
