// Reading a counted stream ahead on a thread of its own: the batches it hands over, the limit,
// stopping it early, and a slow taker of batches that must not keep another program's commits
// out of the source.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/Connection.h"
#include "db/QueryStream.h"
#include "db/ReadAhead.h"
#include "db/RowBatch.h"
#include "db/ValueText.h"
#include "tests/StreamRows.h"
#include "tests/TestSupport.h"

namespace {

// One value as a batch is to carry it.
struct Carried {
  bool is_integer = false;
  int64_t integer = 0;
  std::string text;
  bool operator==(const Carried& other) const {
    return is_integer == other.is_integer && integer == other.integer && text == other.text;
  }
};
void PrintTo(const Carried& value, std::ostream* out) {
  if (value.is_integer) {
    *out << "integer " << value.integer;
  } else {
    *out << "text [" << value.text << "]";
  }
}
using Row = std::vector<Carried>;

// Every row the batches of `ahead` carry, in order; `batches` receives how many there were.
std::vector<Row> TakeAll(ReadAhead& ahead, int columns, size_t* batches = nullptr) {
  std::vector<Row> rows;
  size_t taken = 0;
  while (const std::unique_ptr<RowBatch> batch = ahead.Next()) {
    ++taken;
    EXPECT_GT(batch->Rows(), 0u) << "an empty batch";
    for (size_t row = 0; row < batch->Rows(); ++row) {
      Row& values = rows.emplace_back();
      for (int column = 0; column < columns; ++column) {
        Carried value;
        value.is_integer = batch->KindOf(row, column) == RowBatch::Kind::kInteger;
        if (value.is_integer) {
          value.integer = batch->Integer(row, column);
        } else if (batch->KindOf(row, column) == RowBatch::Kind::kReal) {
          // Handed over for the writer to render, as the engine renders it.
          char text[kRealTextSize];
          RealAsText(batch->Real(row, column), text);
          value.text = text;
        } else {
          value.text = batch->Text(row, column);
        }
        values.push_back(value);
      }
    }
  }
  if (batches != nullptr) *batches = taken;
  return rows;
}

// What the batches must carry for `query` on the database at `path`, read there by a plain
// statement: an integer where the column is flagged and the value is one, else the value's text
// up to a zero byte in it, "" for a NULL.
std::vector<Row> Expected(const std::string& path, const std::string& query,
                          const std::vector<bool>& integer_columns) {
  std::vector<Row> rows;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr), SQLITE_OK);
  while (sqlite3_step(statement) == SQLITE_ROW) {
    Row& values = rows.emplace_back();
    for (int column = 0; column < sqlite3_column_count(statement); ++column) {
      Carried value;
      const size_t at = static_cast<size_t>(column);
      if (at < integer_columns.size() && integer_columns[at] &&
          sqlite3_column_type(statement, column) == SQLITE_INTEGER) {
        value.is_integer = true;
        value.integer = sqlite3_column_int64(statement, column);
      } else {
        const unsigned char* text = sqlite3_column_text(statement, column);
        value.text = text != nullptr ? reinterpret_cast<const char*>(text) : "";
      }
      values.push_back(value);
    }
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

// Whether `rows` are `expected`; when not, says where they part.
::testing::AssertionResult SameRows(const std::vector<Row>& rows,
                                    const std::vector<Row>& expected) {
  if (rows == expected) return ::testing::AssertionSuccess();
  size_t row = 0;
  while (row < rows.size() && row < expected.size() && rows[row] == expected[row]) ++row;
  auto failure = ::testing::AssertionFailure();
  failure << rows.size() << " rows carried, " << expected.size() << " expected; they part at row "
          << row;
  if (row < rows.size() && row < expected.size()) {
    for (size_t column = 0; column < rows[row].size(); ++column) {
      failure << "\n  column " << column << ": " << ::testing::PrintToString(rows[row][column])
              << ", expected " << ::testing::PrintToString(expected[row][column]);
    }
  }
  return failure;
}

const SourceReads kBothReads[] = {SourceReads::kOneTransaction, SourceReads::kShortTransactions};
std::string NameOf(SourceReads reads) {
  return reads == SourceReads::kShortTransactions ? "ShortReads" : "OneTransaction";
}

// Counts the rows a query reads, through an SQL function the query calls on each: "counted()".
void CountRows(sqlite3_context* context, int, sqlite3_value**) {
  static_cast<std::atomic<uint64_t>*>(sqlite3_user_data(context))->fetch_add(1);
  sqlite3_result_int(context, 1);
}

class ReadAheadTest : public ::testing::TestWithParam<SourceReads> {
 protected:
  void Connect() {
    ASSERT_TRUE(source_.Open(path_).Done());
    // As the run does: the logging program may be committing while the flight log is read.
    source_.WaitWhenBusy(5000);
    ASSERT_EQ(sqlite3_create_function_v2(source_.Handle(), "counted", 0, SQLITE_UTF8, &rows_read_,
                                         &CountRows, nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  std::unique_ptr<QueryStream> Stream(const std::string& query, const std::string& table) {
    auto stream = std::make_unique<QueryStream>(std::move(source_), query, table, GetParam());
    count_ = stream->Count();
    EXPECT_EQ(stream->ReadsInShortTransactions(), GetParam() == SourceReads::kShortTransactions);
    rows_read_ = 0;  // the count read them too
    return stream;
  }
  // Stops the reader and takes the connection back from its stream, for the next stream.
  void HandBack(ReadAhead& ahead) {
    std::unique_ptr<QueryStream> stream = ahead.Stop();
    ASSERT_NE(stream, nullptr);
    source_ = stream->HandBack();
    ASSERT_TRUE(source_.IsOpen());
  }

  ScopedWorkDir dir_;
  std::string path_ = dir_.File("source.sqb");
  Connection source_;
  std::atomic<uint64_t> rows_read_{0};
  uint32_t count_ = 0;
};

// 1000 rows of every storage class, in three columns of which the first and last are flagged:
// more rows than one batch holds, and more than one short read.
const std::string kMixedRows =
    "CREATE TABLE Mixed(a, b, c);" +
    Numbered(1, 1000,
             "INSERT INTO Mixed SELECT i * 3 - 1000, v, v FROM (SELECT i, CASE i % 8 "
             "WHEN 0 THEN i * 1000003 WHEN 1 THEN i + 0.5 WHEN 2 THEN 'text ' || i "
             "WHEN 3 THEN 'cut' || char(0) || 'off' WHEN 4 THEN x'41004243' WHEN 5 THEN NULL "
             "WHEN 6 THEN -9223372036854775807 - i % 2 ELSE '' END AS v FROM c);") +
    // Gaps in the row ids.
    "DELETE FROM Mixed WHERE rowid % 97 = 0;";
const char kMixedQuery[] = "select a,b,c from Mixed";

TEST_P(ReadAheadTest, BatchesCarryEveryRowInOrderWithIntegersOnlyInFlaggedColumns) {
  RunSql(path_, kMixedRows);
  Connect();
  for (const std::vector<bool>& flags : {std::vector<bool>{true, false, true},
                                         std::vector<bool>{false, true}, std::vector<bool>{}}) {
    SCOPED_TRACE("flags given: " + std::to_string(flags.size()));
    auto stream = Stream(kMixedQuery, "\"Mixed\"");
    ASSERT_EQ(count_, 990u);
    size_t batches = 0;
    ReadAhead ahead(std::move(stream), count_, flags);
    EXPECT_TRUE(SameRows(TakeAll(ahead, 3, &batches), Expected(path_, kMixedQuery, flags)));
    EXPECT_GT(batches, 1u);
    // At the end, it stays at the end.
    EXPECT_EQ(ahead.Next(), nullptr);
    HandBack(ahead);
  }
}

TEST_P(ReadAheadTest, LimitCapsTheRows) {
  RunSql(path_, kMixedRows);
  Connect();
  const std::vector<Row> all = Expected(path_, kMixedQuery, {true, true, true});
  for (const uint32_t limit : {0u, 1u, 255u, 256u, 257u, 989u, 990u, 5000u}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    auto stream = Stream(kMixedQuery, "\"Mixed\"");
    ReadAhead ahead(std::move(stream), limit, {true, true, true});
    const size_t rows = std::min<size_t>(limit, all.size());
    EXPECT_TRUE(SameRows(TakeAll(ahead, 3),
                         std::vector<Row>(all.begin(), all.begin() + static_cast<long>(rows))));
    HandBack(ahead);
  }
}

// 100,000 numbered rows: far more than the reader holds ahead.
constexpr uint64_t kManyRows = 100000;
const std::string kManyRowsSql =
    "CREATE TABLE Many(id INTEGER PRIMARY KEY, v TEXT);" +
    Numbered(1, kManyRows, "INSERT INTO Many SELECT i, printf('row %d', i) FROM c;");
const char kManyQuery[] = "select id,v from Many where counted()";

// Waits until the reader has stopped reading (its queue full), up to half a minute; the rows it
// has read by then.
uint64_t RowsWhenTheReaderStops(const std::atomic<uint64_t>& rows_read) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  uint64_t seen = rows_read;
  int still = 0;
  while (still < 3 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const uint64_t now = rows_read;
    still = now == seen && now > 0 ? still + 1 : 0;
    seen = now;
  }
  return seen;
}

// Stopped after one batch of a large table, the reader ends without reading on to the end; the
// stream is then the caller's (read in one transaction, to read on from where the reader left
// it), on the caller's thread, and the connection to use.
TEST_P(ReadAheadTest, StoppedEarlyTheReaderEndsAndHandsTheStreamBack) {
  RunSql(path_, kManyRowsSql);
  Connect();
  auto stream = Stream(kManyQuery, "\"Many\"");
  ASSERT_EQ(count_, kManyRows);
  {
    // On the heap, so that a sanitized build sees any later use of it through the stream.
    auto ahead =
        std::make_unique<ReadAhead>(std::move(stream), count_, std::vector<bool>{true, false});
    const std::unique_ptr<RowBatch> first = ahead->Next();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Integer(0, 0), 1);
    stream = ahead->Stop();
    ASSERT_NE(stream, nullptr);
    // Stopped, it has no more batches.
    EXPECT_EQ(ahead->Next(), nullptr);
  }
  const uint64_t read_by_the_reader = rows_read_;
  EXPECT_LT(read_by_the_reader, kManyRows / 2) << "the reader read on after it was stopped";
  // Read in one transaction, the rest of the rows, in order, on this thread. Read in short ones,
  // the reader ended the one it stood in (it holds no lock a moment longer), and with it the rows.
  int64_t last = 0;
  uint64_t rest = 0;
  while (NextRow(*stream)) {
    const int64_t id = sqlite3_value_int64(stream->Value(0));
    EXPECT_GT(id, last);
    last = id;
    ++rest;
  }
  if (GetParam() == SourceReads::kOneTransaction) {
    EXPECT_EQ(last, static_cast<int64_t>(kManyRows));
    EXPECT_GT(rest, 0u);
  } else {
    EXPECT_EQ(rest, 0u);
    EXPECT_TRUE(CommitBeside(path_, 0)) << "the stopped reader still holds the flight log";
  }
  // The connection, handed back, is as usable as before.
  source_ = stream->HandBack();
  std::string count;
  EXPECT_TRUE(source_.Run("SELECT count(*) FROM Many;", &count).Done());
  EXPECT_EQ(count, std::to_string(kManyRows));
}

// A taker of batches that is slower than the reader fills the queue. Reading in short
// transactions, the reader then waits between two of them, holding no lock: the logging
// program's commit goes through, and what it changed in rows still to be read is read as
// changed, while the row it added after the count is not. Reading in one transaction, the
// reader waits inside it, and the commit finds the source held.
TEST_P(ReadAheadTest, SlowTakerOfBatchesKeepsNoCommitOutBetweenShortReads) {
  RunSql(path_, kManyRowsSql);
  Connect();
  const bool short_reads = GetParam() == SourceReads::kShortTransactions;
  auto stream = Stream(kManyQuery, "\"Many\"");
  ASSERT_EQ(count_, kManyRows);
  ReadAhead ahead(std::move(stream), count_, {true, false});
  const uint64_t read_when_stopped = RowsWhenTheReaderStops(rows_read_);
  ASSERT_GT(read_when_stopped, 0u);
  ASSERT_LT(read_when_stopped, kManyRows) << "the reader did not wait for the taker";

  {
    sqlite3* logger = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &logger), SQLITE_OK);
    sqlite3_busy_timeout(logger, short_reads ? 5000 : 0);
    const int committed = sqlite3_exec(logger,
                                       "BEGIN; UPDATE Many SET v = 'changed' WHERE id = 100000;"
                                       "INSERT INTO Many VALUES(100001, 'added'); COMMIT;",
                                       nullptr, nullptr, nullptr);
    EXPECT_EQ(committed, short_reads ? SQLITE_OK : SQLITE_BUSY) << sqlite3_errmsg(logger);
    sqlite3_close(logger);
  }
  EXPECT_LT(rows_read_.load(), kManyRows) << "the reader went on without the taker";

  const std::vector<Row> rows = TakeAll(ahead, 2);
  ASSERT_EQ(rows.size(), kManyRows);
  for (size_t row = 0; row < rows.size(); ++row) {
    ASSERT_EQ(rows[row][0].integer, static_cast<int64_t>(row + 1));
  }
  EXPECT_EQ(rows.back()[1].text, short_reads ? "changed" : "row 100000");
}

// Once the reader has read the last row it is to read, it holds no read transaction, although
// none of its batches has been taken yet: a stage still writing those rows (its output held by
// another program, say) keeps no commit out of the source.
class ShortReadAheadTest : public ReadAheadTest {};

TEST_P(ShortReadAheadTest, ReaderAtItsLimitHoldsNoLockWhileItsBatchesWait) {
  RunSql(path_, kManyRowsSql);
  Connect();
  // Rows read in one short read and in several; the limit at the count and short of it.
  for (const auto& [table_rows, limit] :
       {std::pair<uint32_t, uint32_t>{300, 300}, {300, 100}, {5000, 5000}, {5000, 4000}}) {
    SCOPED_TRACE(std::to_string(limit) + " of " + std::to_string(table_rows) + " rows");
    RunSql(path_, "DROP TABLE IF EXISTS Few; CREATE TABLE Few AS SELECT * FROM Many WHERE id <= " +
                      std::to_string(table_rows) + ";");
    auto stream = Stream("select id,v from Few where counted()", "\"Few\"");
    ASSERT_EQ(count_, table_rows);
    ReadAhead ahead(std::move(stream), limit, {true, false});
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (rows_read_ < limit && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(rows_read_, limit);
    EXPECT_TRUE(CommitBeside(path_, 2000)) << "the reader held the source after its last row";
    EXPECT_EQ(TakeAll(ahead, 2).size(), limit);
    HandBack(ahead);
  }
}

INSTANTIATE_TEST_SUITE_P(ShortReads, ShortReadAheadTest,
                         ::testing::Values(SourceReads::kShortTransactions),
                         [](const ::testing::TestParamInfo<SourceReads>& info) {
                           return NameOf(info.param);
                         });

INSTANTIATE_TEST_SUITE_P(BothReads, ReadAheadTest, ::testing::ValuesIn(kBothReads),
                         [](const ::testing::TestParamInfo<SourceReads>& info) {
                           return NameOf(info.param);
                         });

}  // namespace
