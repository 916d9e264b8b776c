// The streamed query of a copy stage in one read transaction: its row count, and the rows it
// reads after counting, also when the query does not compile, the table is damaged or the source
// is not open. The short read transactions have their own tests (short_reads_test.cpp).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "db/Connection.h"
#include "db/QueryStream.h"
#include "tests/ScriptedDesktop.h"
#include "tests/StreamRows.h"
#include "tests/TestSupport.h"

namespace {

class QueryStreamTest : public ::testing::Test {
 protected:
  void Connect() { ASSERT_TRUE(source_.Open(path_).Done()); }
  // Reads the stream to its end and returns the rows' first column.
  static std::vector<std::string> ReadAll(QueryStream& stream) {
    std::vector<std::string> rows;
    while (NextRow(stream)) rows.push_back(ColumnText(stream, 0));
    return rows;
  }

  ScopedWorkDir dir_;
  ScriptedDesktop desktop_;
  std::string path_ = dir_.File("source.sqb");
  Connection source_;
};

TEST_F(QueryStreamTest, CountsThenReadsTheSameRowsWhileAnotherProgramChangesTheTable) {
  RunSql(path_, "PRAGMA journal_mode=WAL; CREATE TABLE Sessions(SessionID, StartTime, EndTime);" +
                    Numbered(1, 300, "INSERT INTO Sessions SELECT i, 's', 'e' FROM c;"));
  Connect();
  QueryStream stream(std::move(source_), "select SessionID,StartTime,EndTime from Sessions");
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

// A query that does not compile has no rows, and hands its source back as it came: open, with
// no transaction left open, ready for the next stage.
TEST_F(QueryStreamTest, QueryThatCannotBeCompiledHasNoRowsAndHandsTheSourceBackAsItCame) {
  RunSql(path_, "CREATE TABLE Sessions(SessionID, StartTime);");
  Connect();
  QueryStream stream(std::move(source_), "select SessionID,StartTime,EndTime from Sessions");
  EXPECT_FALSE(stream.IsValid());
  EXPECT_EQ(stream.ColumnCount(), 0);
  EXPECT_EQ(stream.Count(), 0u);
  EXPECT_FALSE(NextRow(stream));
  source_ = stream.HandBack();
  EXPECT_TRUE(source_.IsOpen());
  EXPECT_FALSE(source_.InTransaction());
  std::string columns;
  EXPECT_TRUE(source_.Run("select count(*) from pragma_table_info('Sessions')", &columns).Done());
  EXPECT_EQ(columns, "2");
  EXPECT_EQ(RunLogText(), "");
}

TEST_F(QueryStreamTest, DamagedTableIsCountedAsFarAsItCanBeRead) {
  RunSql(path_,
         "CREATE TABLE Sessions(SessionID, StartTime, EndTime);" +
             Numbered(1, 3000, "INSERT INTO Sessions SELECT i, hex(randomblob(40)), 'e' FROM c;"));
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
  QueryStream stream(std::move(source_), "select SessionID,StartTime,EndTime from Sessions");
  EXPECT_EQ(stream.Count(), readable);
  EXPECT_EQ(ReadAll(stream).size(), readable);
}

TEST_F(QueryStreamTest, UnopenedSourceIsRefusedWithoutRows) {
  QueryStream stream(std::move(source_), "select 1");
  EXPECT_FALSE(stream.IsValid());
  EXPECT_EQ(stream.Count(), 0u);
  EXPECT_FALSE(NextRow(stream));
  EXPECT_FALSE(stream.HandBack().IsOpen());
  EXPECT_TRUE(desktop_.calls().empty());
}

}  // namespace
