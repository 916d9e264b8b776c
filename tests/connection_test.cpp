// The connection that every statement passes through: its outcomes, its read transaction,
// another program's lock, and the file fault its statements note.
#include "db/Connection.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "db/ReadTransaction.h"
#include "tests/TestSupport.h"

namespace {

using Lines = std::vector<std::string>;

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunSql(path_, "CREATE TABLE t(a);");
    ASSERT_TRUE(connection_.Open(path_).Done());
  }
  Lines Rows() { return Dump(path_, "select a from t order by a"); }

  ScopedWorkDir dir_;
  std::string path_ = dir_.File("db.sqb");
  Connection connection_;
};

// What each kind of request comes to, without a word to the log or the user.
struct OutcomeCase {
  const char* name;
  const char* sql;
  Outcome::Kind kind;
  const char* message;
};
void PrintTo(const OutcomeCase& test, std::ostream* out) { *out << test.name; }

class ConnectionOutcomeTest : public ConnectionTest,
                              public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(ConnectionOutcomeTest, ExecuteAndRunSayHowTheStatementEnded) {
  for (const bool run : {false, true}) {
    const Outcome outcome =
        run ? connection_.Run(GetParam().sql) : connection_.Execute(GetParam().sql);
    EXPECT_EQ(outcome.kind, GetParam().kind) << (run ? "Run" : "Execute");
    EXPECT_EQ(outcome.message, GetParam().message) << (run ? "Run" : "Execute");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionOutcomeTest,
    ::testing::Values(OutcomeCase{"Done", "insert into t values(1)", Outcome::Kind::kDone, ""},
                      OutcomeCase{"DoesNotCompile", "insert into u values(1)",
                                  Outcome::Kind::kFailed, "no such table: u"},
                      OutcomeCase{"FailsWhenStepped", "select abs(-9223372036854775807 - 1)",
                                  Outcome::Kind::kFailed, "integer overflow"}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return info.param.name; });

TEST(ConnectionRefusalTest, UnopenedConnectionRefusesWithoutCallingTheEngine) {
  Connection connection;
  Statement statement;
  EXPECT_EQ(connection.Execute("select 1").kind, Outcome::Kind::kRefused);
  EXPECT_EQ(connection.Run("select 1").kind, Outcome::Kind::kRefused);
  EXPECT_EQ(connection.Prepare("select 1", statement).kind, Outcome::Kind::kRefused);
  EXPECT_FALSE(statement.IsValid());
  EXPECT_FALSE(connection.InTransaction());
}

TEST_F(ConnectionTest, ReadTransactionEndsWithItsScopeAndKeepsNothingWrittenInIt) {
  {
    ReadTransaction reading(connection_);
    ASSERT_TRUE(reading.Begun().Done());
    EXPECT_TRUE(connection_.InTransaction());
    ASSERT_TRUE(connection_.Run("insert into t values(1)").Done());
  }
  EXPECT_FALSE(connection_.InTransaction());
  EXPECT_EQ(Rows(), Lines{});
}

// Another program that reads the file keeps the write lock from this one: busy, after the wait,
// and the transaction that could not begin leaves nothing open.
TEST_F(ConnectionTest, FileReadByAnotherProgramIsBusyAfterTheWait) {
  int ready[2];
  int done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t reader = fork();
  if (reader == 0) {
    sqlite3* other = nullptr;
    sqlite3_open(path_.c_str(), &other);
    sqlite3_exec(other, "BEGIN; SELECT count(*) FROM t;", nullptr, nullptr, nullptr);
    char byte = 'r';
    (void)!write(ready[1], &byte, 1);
    (void)!read(done[0], &byte, 1);
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  connection_.WaitWhenBusy(50);
  EXPECT_TRUE(connection_.HeldElsewhere());
  EXPECT_FALSE(connection_.InTransaction());
  EXPECT_EQ(connection_.Execute("BEGIN EXCLUSIVE;").kind, Outcome::Kind::kHeldElsewhere);
  EXPECT_EQ(connection_.FirstFileFault(), FileFault::kHeldElsewhere);
  (void)!write(done[1], &byte, 1);
  int status = -1;
  ASSERT_EQ(waitpid(reader, &status, 0), reader);
  EXPECT_FALSE(connection_.HeldElsewhere());
  EXPECT_FALSE(connection_.InTransaction());
}

// A statement compiled on a connection that is moved on (as a stage's source is lent and handed
// back) notes its file's fault where the connection now is, also once the object it was
// compiled on is gone.
TEST_F(ConnectionTest, StatementNotesItsFileFaultOnTheConnectionItWasMovedTo) {
  Connection moved_to;
  Statement count;
  {
    Connection compiled_on;
    ASSERT_TRUE(compiled_on.Open(path_).Done());
    ASSERT_TRUE(compiled_on.Prepare("select count(*) from t", count).Done());
    moved_to = std::move(compiled_on);
  }
  // Another connection holds the file's write lock, so the read cannot begin.
  ASSERT_TRUE(connection_.Execute("BEGIN EXCLUSIVE;").Done());
  EXPECT_EQ(count.Step(), SQLITE_BUSY);
  EXPECT_EQ(moved_to.FirstFileFault(), FileFault::kHeldElsewhere);
  ASSERT_TRUE(connection_.Execute("ROLLBACK;").Done());
  count.Reset();
  EXPECT_EQ(count.Step(), SQLITE_ROW);
}

}  // namespace
