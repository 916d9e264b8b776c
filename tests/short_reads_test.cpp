// A query's rows read in short read transactions: another program commits between them, the
// rows are those of one read transaction whatever the table's row ids and shape, and a held lock
// is waited out a few times, then ends the rows.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/Connection.h"
#include "db/QueryStream.h"
#include "tests/FileLayer.h"
#include "tests/StreamRows.h"
#include "tests/TestSupport.h"

namespace {

using Lines = std::vector<std::string>;

// Holds the write lock of a database from a connection of its own, as a program in the middle
// of its commit does: every read that begins meanwhile fails as busy.
class WriteLockBeside {
 public:
  explicit WriteLockBeside(const std::string& path) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db_, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db_);
  }
  WriteLockBeside(const WriteLockBeside&) = delete;
  WriteLockBeside& operator=(const WriteLockBeside&) = delete;
  ~WriteLockBeside() {
    sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
  }

 private:
  sqlite3* db_ = nullptr;
};

const char kSessionsTable[] =
    "CREATE TABLE Sessions(SessionID INTEGER PRIMARY KEY, StartTime TEXT, EndTime TEXT);";
std::string InsertSessions(int64_t from, int64_t to, int64_t step = 1) {
  return Numbered(from, to,
                  "INSERT INTO Sessions SELECT i, 'start ' || i, 'end ' || (i * 7) FROM c;", step);
}
std::string InsertSession(int64_t id) {
  return "INSERT INTO Sessions VALUES(" + std::to_string(id) + ", 'start " + std::to_string(id) +
         "', 'end');";
}

const char kSessionsQuery[] = "select SessionID,StartTime,EndTime from Sessions";
const char kSessionsName[] = "\"Sessions\"";

// Whether `rows` are `expected`; when not, says where they part.
::testing::AssertionResult SameRows(const Lines& rows, const Lines& expected) {
  size_t row = 0;
  while (row < rows.size() && row < expected.size() && rows[row] == expected[row]) ++row;
  if (row == rows.size() && row == expected.size()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << rows.size() << " rows read, " << expected.size() << " expected; row " << row << " is ["
         << (row < rows.size() ? rows[row] : "none") << "], expected ["
         << (row < expected.size() ? expected[row] : "none") << "]";
}
class ShortReadsTest : public ::testing::Test {
 protected:
  // Every column of every row, joined by "|".
  static Lines ReadRows(QueryStream& stream) {
    Lines rows;
    while (NextRow(stream)) rows.push_back(RowText(stream));
    return rows;
  }
  static std::string RowText(const QueryStream& stream) {
    std::string row;
    for (int column = 0; column < stream.ColumnCount(); ++column) {
      row += (column == 0 ? "" : "|") + ColumnText(stream, column);
    }
    return row;
  }
  // The rows of `query` read in one read transaction, on a connection of their own.
  Lines RowsInOneTransaction(const std::string& query, const std::string& table) {
    Connection source;
    EXPECT_TRUE(source.Open(path_).Done());
    QueryStream stream(std::move(source), query, table);
    stream.Count();
    return ReadRows(stream);
  }

  ScopedWorkDir dir_;
  std::string path_ = dir_.File("source.sqb");
  Connection source_;
};

// Between two short reads the source holds no lock, so another program commits at once; in one
// read transaction the same commit, at the same rows, finds the source held.
TEST_F(ShortReadsTest, AnotherProgramCommitsBetweenShortReadsButNotInOneTransaction) {
  RunSql(path_, kSessionsTable + InsertSessions(1, 15000, 3));
  ASSERT_TRUE(source_.Open(path_).Done());

  Lines short_rows;
  std::vector<size_t> commit_points;
  {
    QueryStream stream(std::move(source_), kSessionsQuery, kSessionsName,
                       SourceReads::kShortTransactions);
    ASSERT_EQ(stream.Count(), 5000u);
    ASSERT_TRUE(stream.ReadsInShortTransactions());
    const auto between_reads = [&] {
      commit_points.push_back(short_rows.size());
      EXPECT_TRUE(CommitBeside(path_, 0))
          << "the source was held between reads, after " << short_rows.size() << " rows";
    };
    while (NextRow(stream, between_reads)) short_rows.push_back(RowText(stream));
    source_ = stream.HandBack();
  }
  ASSERT_EQ(short_rows.size(), 5000u);
  // Not only before the first row: part-way through.
  ASSERT_GE(commit_points.size(), 3u);
  EXPECT_GT(commit_points[1], 0u);
  EXPECT_LT(commit_points[1], 5000u);

  Lines one_rows;
  {
    QueryStream stream(std::move(source_), kSessionsQuery, kSessionsName,
                       SourceReads::kOneTransaction);
    ASSERT_EQ(stream.Count(), 5000u);
    EXPECT_FALSE(stream.ReadsInShortTransactions());
    size_t next_point = 0;
    bool more = true;
    while (more) {
      while (next_point < commit_points.size() && commit_points[next_point] == one_rows.size()) {
        EXPECT_FALSE(CommitBeside(path_, 0))
            << "one read transaction let a commit through after " << one_rows.size() << " rows";
        ++next_point;
      }
      more = NextRow(stream);
      if (more) one_rows.push_back(RowText(stream));
    }
  }
  EXPECT_TRUE(SameRows(short_rows, one_rows));
  // Once the stream is gone, so is its lock.
  EXPECT_TRUE(CommitBeside(path_, 0));
}

// Does `then` each time one file's lock is let go (a read transaction on it has ended), while
// `on`; the file's releases by `then` itself (another program's, say) are not the source's.
class AtEachRelease : public FileLayer {
 public:
  AtEachRelease(std::string path, std::function<void()> then)
      : FileLayer("zendrik-at-each-release"), path_(std::move(path)), then_(std::move(then)) {}
  bool on = true;

 protected:
  bool Watches(const char* path) override { return path != nullptr && path_ == path; }
  int Unlock(sqlite3_file* file, int level) override {
    const int result = FileLayer::Unlock(file, level);
    if (on && level == SQLITE_LOCK_NONE) {
      on = false;
      then_();
      on = true;
    }
    return result;
  }

 private:
  const std::string path_;
  const std::function<void()> then_;
};

// A table read in short transactions is counted in them too: however large it is, another
// program commits part-way through its count. In one read transaction the count keeps every
// commit out. The count is the table's either way, and the rows read are as many.
TEST_F(ShortReadsTest, CountInShortReadsLetsCommitsThroughPartWay) {
  RunSql(path_, kSessionsTable + InsertSessions(1, 200000));
  for (const SourceReads reads : {SourceReads::kShortTransactions, SourceReads::kOneTransaction}) {
    const bool short_reads = reads == SourceReads::kShortTransactions;
    SCOPED_TRACE(short_reads ? "short reads" : "one transaction");
    // Another program that commits each time the source's lock is let go during the count.
    int commits = 0;
    AtEachRelease other_program(path_, [&] { commits += CommitBeside(path_, 0) ? 1 : 0; });
    other_program.on = false;
    Connection source;
    ASSERT_TRUE(source.Open(path_).Done());
    QueryStream stream(std::move(source), kSessionsQuery, kSessionsName, reads);
    other_program.on = true;
    const uint32_t count = stream.Count();
    other_program.on = false;
    EXPECT_EQ(count, 200000u);
    EXPECT_EQ(stream.ReadsInShortTransactions(), short_reads);
    if (short_reads) {
      EXPECT_GE(commits, 3) << "the count held the source in too few reads";
    } else {
      EXPECT_EQ(commits, 0) << "the one transaction let a commit through";
    }
    EXPECT_EQ(ReadRows(stream).size(), 200000u);
  }
}

// Short reads are sized in rows: a table whose row ids lie far apart (a log whose ids jump) is
// counted and read in as few of them as one whose ids follow each other, and all its rows come.
// However busy the machine, a short read holds a thousand rows or more (sized in row ids, these
// sparse ones took two read transactions a row).
TEST_F(ShortReadsTest, RowIdsFarApartAreReadInAsFewShortReadsAsDenseOnes) {
  constexpr uint32_t kRows = 20000;
  for (const int64_t step : {1, 1000003}) {
    SCOPED_TRACE("row ids " + std::to_string(step) + " apart");
    RunSql(path_, std::string("DROP TABLE IF EXISTS Sessions;") + kSessionsTable +
                      InsertSessions(1, 1 + kRows * step - step, step));
    int reads = 0;
    const AtEachRelease counter(path_, [&] { ++reads; });
    Connection source;
    ASSERT_TRUE(source.Open(path_).Done());
    QueryStream stream(std::move(source), kSessionsQuery, kSessionsName,
                       SourceReads::kShortTransactions);
    ASSERT_EQ(stream.Count(), kRows);
    ASSERT_TRUE(stream.ReadsInShortTransactions());
    EXPECT_EQ(ReadRows(stream).size(), kRows);
    EXPECT_GE(reads, 3) << "not read in short transactions";
    // The count's and the reading's transactions, with a few of the schema's besides.
    EXPECT_LE(reads, 2 * static_cast<int>(kRows / 1000) + 8)
        << "a short read held fewer than a thousand rows";
  }
}

// What another program changes between two short reads: rows it adds after the count are not
// read (the rows end at the highest id there was when counting); a row it changes that is still
// to be read is read as changed, one already read stays as it was read; a row it deletes that is
// still to be read is not read.
TEST_F(ShortReadsTest, ChangesBetweenShortReadsShowOnlyInTheRowsStillToBeRead) {
  RunSql(path_, kSessionsTable + InsertSessions(1, 6000));
  const Lines before = RowsInOneTransaction(kSessionsQuery, kSessionsName);
  ASSERT_EQ(before.size(), 6000u);
  ASSERT_TRUE(source_.Open(path_).Done());

  QueryStream stream(std::move(source_), kSessionsQuery, kSessionsName,
                     SourceReads::kShortTransactions);
  ASSERT_EQ(stream.Count(), 6000u);
  ASSERT_TRUE(stream.ReadsInShortTransactions());
  // Right after the count, before the first read.
  RunSql(path_, InsertSessions(6001, 6100));
  Lines rows;
  bool changed = false;
  const auto between_reads = [&] {
    if (changed || rows.empty()) return;
    changed = true;
    ASSERT_LT(rows.size(), 5998u);
    RunSql(path_,
           "UPDATE Sessions SET StartTime = 'changed' WHERE SessionID IN (1, 5999);"
           "DELETE FROM Sessions WHERE SessionID = 5998;" +
               InsertSessions(6101, 6200));
  };
  while (NextRow(stream, between_reads)) rows.push_back(RowText(stream));
  ASSERT_TRUE(changed);

  Lines expected;
  for (const std::string& row : before) {
    if (row.rfind("5998|", 0) == 0) continue;
    if (row.rfind("5999|", 0) == 0) {
      // The same row with its start time changed.
      const size_t start = row.find('|') + 1;
      expected.push_back(row.substr(0, start) + "changed" + row.substr(row.find('|', start)));
    } else {
      expected.push_back(row);
    }
  }
  ASSERT_EQ(expected.size(), 5999u);
  EXPECT_TRUE(SameRows(rows, expected));
}

// Row ids anywhere in their range, as a table's own ids may lie: each short read goes on from
// where the last ended, to the highest id there was when counting, and the rows are those of one
// read transaction in the same order. However far apart the ids lie, no read is wasted on ids
// that no row has for long: there are never more reads than rows, and the lock is let go
// part-way.
struct ExtentCase {
  const char* name;
  std::string fill;
  uint32_t rows;
};
void PrintTo(const ExtentCase& c, std::ostream* out) { *out << c.name; }

constexpr int64_t kLowestId = std::numeric_limits<int64_t>::min();
constexpr int64_t kHighestId = std::numeric_limits<int64_t>::max();

const ExtentCase kExtentCases[] = {
    {"Empty", "", 0},
    {"OneRow", InsertSession(7), 1},
    {"GapsAndNegativeIds", InsertSessions(-3000, -1) + InsertSessions(1, 9000, 3), 6000},
    {"GapsWiderThanAnyRead",
     InsertSessions(1, 1000) + InsertSessions(100001, 101000) + InsertSessions(300001, 301000),
     3000},
};

class ShortReadExtentTest : public ShortReadsTest,
                            public ::testing::WithParamInterface<ExtentCase> {};

TEST_P(ShortReadExtentTest, ReadsEveryRowUpToTheHighestIdInFewReads) {
  const ExtentCase& c = GetParam();
  RunSql(path_, std::string("BEGIN;") + kSessionsTable + c.fill + "COMMIT;");
  const Lines expected = RowsInOneTransaction(kSessionsQuery, kSessionsName);
  ASSERT_EQ(expected.size(), c.rows);
  ASSERT_TRUE(source_.Open(path_).Done());

  QueryStream stream(std::move(source_), kSessionsQuery, kSessionsName,
                     SourceReads::kShortTransactions);
  EXPECT_EQ(stream.Count(), c.rows);
  EXPECT_TRUE(stream.ReadsInShortTransactions());
  Lines rows;
  uint32_t reads = 0;
  bool committed_part_way = false;
  // A stream that would read on and on past its bound is stopped: every read then meets a lock.
  std::unique_ptr<WriteLockBeside> stop;
  const auto between_reads = [&] {
    if (++reads > c.rows + 1 && !stop) stop = std::make_unique<WriteLockBeside>(path_);
    if (!stop && !committed_part_way && !rows.empty()) {
      committed_part_way = true;
      EXPECT_TRUE(CommitBeside(path_, 0)) << "the source was held between reads";
    }
  };
  while (NextRow(stream, between_reads)) rows.push_back(RowText(stream));
  EXPECT_FALSE(NextRow(stream, between_reads));
  EXPECT_LE(reads, c.rows + 1) << "more reads than rows";
  EXPECT_TRUE(SameRows(rows, expected));
  if (c.rows >= 2000) {
    EXPECT_TRUE(committed_part_way) << "the rows were read in one go";
  }
}

INSTANTIATE_TEST_SUITE_P(Extents, ShortReadExtentTest, ::testing::ValuesIn(kExtentCases),
                         [](const ::testing::TestParamInfo<ExtentCase>& info) {
                           return info.param.name;
                         });

// Row ids far apart, up to either end of their range: a row far from the others costs no more
// reads than rows, and the distance from the lowest id to the highest, which may be more than
// any integer holds, still ends each read where the next one begins.
const ExtentCase kFarApartCases[] = {
    {"IdAtTheTopEnd", InsertSessions(1, 4000) + InsertSession(kHighestId), 4001},
    {"IdAtTheBottomEnd", InsertSession(kLowestId) + InsertSessions(1, 4000), 4001},
    {"IdsAtBothEnds",
     InsertSession(kLowestId) + InsertSessions(-2000, 2000, 2) + InsertSession(kHighestId), 2003},
    // Ids a million apart, as ids made from times would be.
    {"IdsFarApart", InsertSessions(1000003, 4000012000, 1000003), 4000},
};

INSTANTIATE_TEST_SUITE_P(FarApartIds, ShortReadExtentTest, ::testing::ValuesIn(kFarApartCases),
                         [](const ::testing::TestParamInfo<ExtentCase>& info) {
                           return info.param.name;
                         });

// Which tables a query that reads each row of one table on its own (as the stream is told) is
// read in short transactions from: an ordinary rowid table that no index could be scanned in
// place of. Every other reads in one transaction, so that a commit beside it fails; either way
// the rows are those that one transaction reads, in the same order.
struct ShapeCase {
  const char* name;
  std::string setup;
  const char* query;
  const char* table;
  bool short_reads;
};
void PrintTo(const ShapeCase& c, std::ostream* out) { *out << c.name; }

// 3000 sessions whose start times run in another order than their ids.
const std::string kShuffledSessions = Numbered(
    1, 3000,
    "INSERT INTO Sessions SELECT i, printf('%05d', (i * 7919) % 3001), 'end ' || i FROM c;");

const ShapeCase kShapeCases[] = {
    {"PlainTable", kSessionsTable + kShuffledSessions, kSessionsQuery, kSessionsName, true},
    {"SomeRowsOnly", kSessionsTable + kShuffledSessions,
     "select SessionID,StartTime,EndTime from Sessions where SessionID % 3 <> 1", kSessionsName,
     true},
    // A table whose rows carry a lot besides, so that the planner reads the smaller index.
    {"CoveringIndexChosenByThePlanner",
     "CREATE TABLE Sessions(SessionID INTEGER PRIMARY KEY, StartTime TEXT, EndTime TEXT, Extra);"
     "CREATE INDEX SessionsByStart ON Sessions(StartTime, EndTime);" +
         Numbered(1, 3000,
                  "INSERT INTO Sessions SELECT i, printf('%05d', (i * 7919) % 3001), 'end ' || i, "
                  "randomblob(300) FROM c;"),
     kSessionsQuery, kSessionsName, false},
    {"View",
     "CREATE TABLE Logged(SessionID INTEGER PRIMARY KEY, StartTime TEXT, EndTime TEXT);"
     "CREATE VIEW Sessions AS SELECT * FROM Logged WHERE SessionID % 2 = 0;" +
         Numbered(1, 3000, "INSERT INTO Logged SELECT i, 's' || i, 'e' || i FROM c;"),
     kSessionsQuery, kSessionsName, false},
    {"WithoutRowid",
     "CREATE TABLE Sessions(SessionID PRIMARY KEY, StartTime, EndTime) WITHOUT ROWID;" +
         Numbered(1, 3000, "INSERT INTO Sessions SELECT 3001 - i, 's' || i, 'e' || i FROM c;"),
     kSessionsQuery, kSessionsName, false},
    // Columns that take the row id's names hold values of their own.
    {"RowidAndUnderscoreRowidTakenReadsByOid",
     "CREATE TABLE Sessions(rowid, _rowid_, StartTime, EndTime);" +
         Numbered(1, 3000, "INSERT INTO Sessions SELECT -i, 3001 - i, 's' || i, 'e' || i FROM c;"),
     "select rowid,_rowid_,StartTime,EndTime from Sessions", kSessionsName, true},
    {"EveryNameOfTheRowIdTaken",
     "CREATE TABLE Sessions(RowId, _ROWID_, Oid, StartTime);" +
         Numbered(1, 3000, "INSERT INTO Sessions SELECT -i, 3001 - i, i * 2, 's' || i FROM c;"),
     "select rowid,_rowid_,oid,StartTime from Sessions", kSessionsName, false},
    {"NoTableNamed", kSessionsTable + kShuffledSessions, kSessionsQuery, "", false},
};

class ShortReadShapeTest : public ShortReadsTest,
                           public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(ShortReadShapeTest, ReadsTheRowsOfOneTransaction) {
  const ShapeCase& c = GetParam();
  RunSql(path_, "BEGIN;" + c.setup + "COMMIT;");
  const Lines expected = RowsInOneTransaction(c.query, c.table);
  ASSERT_FALSE(expected.empty());
  ASSERT_TRUE(source_.Open(path_).Done());

  QueryStream stream(std::move(source_), c.query, c.table, SourceReads::kShortTransactions);
  EXPECT_EQ(stream.Count(), expected.size());
  EXPECT_EQ(stream.ReadsInShortTransactions(), c.short_reads);
  Lines rows;
  int commits_between_reads = 0;
  const auto between_reads = [&] {
    EXPECT_TRUE(CommitBeside(path_, 0)) << "the source was held between reads";
    ++commits_between_reads;
  };
  ASSERT_TRUE(NextRow(stream, between_reads));
  rows.push_back(RowText(stream));
  if (!c.short_reads) {
    EXPECT_FALSE(CommitBeside(path_, 0)) << "the one transaction let a commit through";
  }
  while (NextRow(stream, between_reads)) rows.push_back(RowText(stream));
  EXPECT_TRUE(SameRows(rows, expected));
  EXPECT_EQ(commits_between_reads > 0, c.short_reads);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ShortReadShapeTest, ::testing::ValuesIn(kShapeCases),
                         [](const ::testing::TestParamInfo<ShapeCase>& info) {
                           return info.param.name;
                         });

// An index on the table that holds fewer entries than the table (a damage the quick check does
// not look for) neither shortens the count nor the rows: the row ids are read from the table
// itself, from its lowest to its highest.
TEST_F(ShortReadsTest, DamagedIndexShortOfTheTableLeavesNoRowUnread) {
  // The index is taken out of the schema while rows go in below and above the ones it holds,
  // then put back with the same root page.
  RunSql(path_, kSessionsTable +
                    std::string("CREATE INDEX SessionsByStart ON Sessions(StartTime);") +
                    InsertSessions(1, 200) +
                    "CREATE TABLE Saved AS SELECT * FROM sqlite_master "
                    "WHERE name = 'SessionsByStart';"
                    "PRAGMA writable_schema = ON;"
                    "DELETE FROM sqlite_master WHERE name = 'SessionsByStart';");
  RunSql(path_, InsertSessions(-500, -1) + InsertSessions(201, 3000));
  RunSql(path_,
         "PRAGMA writable_schema = ON; INSERT INTO sqlite_master SELECT * FROM Saved;"
         "PRAGMA writable_schema = OFF; DROP TABLE Saved;");
  ASSERT_EQ(Dump(path_, "PRAGMA quick_check"), Lines{"text:ok"});
  ASSERT_EQ(Dump(path_,
                 "SELECT min(SessionID), max(SessionID) FROM Sessions INDEXED BY "
                 "SessionsByStart WHERE StartTime > ''"),
            Lines{"integer:1|integer:200"})
      << "the index holds only the rows the damage needs";
  const Lines expected = RowsInOneTransaction(kSessionsQuery, kSessionsName);
  ASSERT_EQ(expected.size(), 3500u);
  ASSERT_TRUE(source_.Open(path_).Done());

  QueryStream stream(std::move(source_), kSessionsQuery, kSessionsName,
                     SourceReads::kShortTransactions);
  EXPECT_EQ(stream.Count(), 3500u);
  EXPECT_TRUE(stream.ReadsInShortTransactions());
  EXPECT_TRUE(SameRows(ReadRows(stream), expected));
}

// Another program that holds the file past the connection's wait as a range begins: the range
// is begun again, so that a few such starts lose no row; a lock held on and on ends the rows
// there, as a failing step does, and for good.
TEST_F(ShortReadsTest, RangeThatMeetsAHeldLockIsBegunAgainAFewTimes) {
  RunSql(path_, kSessionsTable + InsertSessions(1, 5000));
  const Lines expected = RowsInOneTransaction(kSessionsQuery, kSessionsName);
  // 100 starts stand for a lock that is never let go, without a stream that never ends.
  for (const int held_starts : {1, 3, 5, 100}) {
    SCOPED_TRACE("starts that meet the lock: " + std::to_string(held_starts));
    Connection source;
    ASSERT_TRUE(source.Open(path_).Done());
    source.WaitWhenBusy(1);
    QueryStream stream(std::move(source), kSessionsQuery, kSessionsName,
                       SourceReads::kShortTransactions);
    ASSERT_EQ(stream.Count(), 5000u);
    Lines rows;
    std::unique_ptr<WriteLockBeside> lock;
    int starts = 0;
    // From the second range on: its first starts meet the lock.
    const auto between_reads = [&] {
      if (rows.empty()) return;
      ++starts;
      if (starts == 1) lock = std::make_unique<WriteLockBeside>(path_);
      if (starts == held_starts + 1) lock.reset();
    };
    while (NextRow(stream, between_reads)) rows.push_back(RowText(stream));
    lock.reset();
    ASSERT_GT(starts, 0);
    if (held_starts < 100) {
      EXPECT_TRUE(SameRows(rows, expected));
    } else {
      EXPECT_LT(starts, held_starts) << "the range was begun again and again";
      EXPECT_FALSE(NextRow(stream, between_reads));
      ASSERT_LT(rows.size(), expected.size());
      EXPECT_TRUE(SameRows(
          rows, Lines(expected.begin(), expected.begin() + static_cast<long>(rows.size()))));
    }
  }
}

}  // namespace
