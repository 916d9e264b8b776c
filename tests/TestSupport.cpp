// Helpers shared by the tests: a fresh working folder, whole-file reads, and SQLite fixtures.
#include "tests/TestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/TransferTable.h"
#include "app/WriteTransaction.h"
#include "schema/LorvexSchema.h"
#include "schema/QarxSchema.h"

// Gives tests a throwaway working directory and lets them build and inspect databases there
// through raw SQLite connections, apart from the program's own classes. RunSql, CommitBeside and
// Dump each open a connection and close it before returning, so they see what others have
// committed and leave no lock behind. The current directory belongs to the whole process, so
// RunLogText and other relative paths depend on which ScopedWorkDir is alive. RunStage and
// OutputTableSql instead drive the program's own transfer code and preparation steps.
ScopedWorkDir::ScopedWorkDir() : previous_(std::filesystem::current_path()) {
  std::string pattern = (std::filesystem::temp_directory_path() / "zendrik-test-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so afterwards `pattern` itself holds the folder's real
  // name.
  const char* made = mkdtemp(pattern.data());
  EXPECT_NE(made, nullptr);
  path_ = pattern;
  std::filesystem::current_path(path_);
}

ScopedWorkDir::~ScopedWorkDir() {
  // Leaves the folder before deleting it, so the process never stands in a removed directory.
  std::filesystem::current_path(previous_);
  std::error_code error;
  // Tests may leave read-only folders behind; make them removable first.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, error)) {
    // A folder gets its permissions before the iterator descends into it, so one that was
    // unreadable can still be walked.
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, error);
  }
  // The walk doesn't yield its own root, and removing entries needs write permission on the folder
  // that holds them.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, error);
  std::filesystem::remove_all(path_, error);
}

// A file that can't be opened gives "", the same as an empty one.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

const char kEndLines[] = "End of program\n--------------------------\n\n";

std::string RunLogText() { return ReadFile("Zendrik_Log.txt"); }

::testing::AssertionResult HasInOrder(const std::string& text,
                                      const std::vector<std::string>& parts) {
  size_t at = 0;
  for (const std::string& part : parts) {
    const size_t found = text.find(part, at);
    if (found == std::string::npos) {
      // Enough of the text to see where it went astray, not megabytes of it.
      return ::testing::AssertionFailure() << "missing, or out of order:\n"
                                           << part << "\nin:\n"
                                           << text.substr(0, 20000);
    }
    // Continuing past the match keeps parts from overlapping: in "abc", "ab" moves `at` to 2, so a
    // following "bc" is not found.
    at = found + part.size();
  }
  return ::testing::AssertionSuccess();
}

std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> joined;
  for (const auto& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

namespace {
struct RawConnection {
  explicit RawConnection(const std::string& path) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK) << path;
  }
  // Statements must be finalized before this runs, or sqlite3_close refuses and the connection
  // stays open.
  ~RawConnection() { sqlite3_close(db); }
  sqlite3* db = nullptr;
};
}  // namespace

// Numbered(1, 10, sql, 4) yields 1, 5 and 9, since 13 fails the bound. `step` must be positive, or
// the recursion never reaches `last`. Only the first statement in `sql` can see c.
std::string Numbered(int64_t first, int64_t last, const std::string& sql, int64_t step) {
  const std::string from = std::to_string(first);
  const std::string to = std::to_string(last);
  const std::string by = std::to_string(step);
  return "WITH RECURSIVE c(i) AS (SELECT " + from + " WHERE " + from + " <= " + to +
         " UNION ALL SELECT i + " + by + " FROM c WHERE i + " + by + " <= " + to + ") " + sql;
}

void RunSql(const std::string& path, const std::string& sql) {
  RawConnection connection(path);
  char* message = nullptr;
  // Execution stops at the first failing statement; earlier ones stay committed unless `sql`
  // opened a transaction.
  EXPECT_EQ(sqlite3_exec(connection.db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
      << (message ? message : "") << "\n in: " << sql;
  sqlite3_free(message);
}

bool CommitBeside(const std::string& path, int wait_ms) {
  RawConnection connection(path);
  // With zero or less, SQLite doesn't wait and a held lock fails the commit at once.
  sqlite3_busy_timeout(connection.db, wait_ms);
  return sqlite3_exec(connection.db, "PRAGMA user_version = 7;", nullptr, nullptr, nullptr) ==
         SQLITE_OK;
}

std::vector<std::string> Dump(const std::string& path, const std::string& query) {
  std::vector<std::string> lines;
  RawConnection connection(path);
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(connection.db, query.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(connection.db) << " in: " << query;
    return lines;
  }
  // Indexed by SQLite's type codes, SQLITE_INTEGER (1) to SQLITE_NULL (5); no code is 0.
  static const char* const kClasses[] = {"", "integer", "real", "text", "blob", "null"};
  while (sqlite3_step(statement) == SQLITE_ROW) {
    std::string line;
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      if (i > 0) line += "|";
      // The type is read before the text, because sqlite3_column_text may convert the value and
      // leave its type undefined.
      line += kClasses[sqlite3_column_type(statement, i)];
      line += ":";
      const unsigned char* text = sqlite3_column_text(statement, i);
      if (text != nullptr) line += reinterpret_cast<const char*>(text);
    }
    lines.push_back(line);
  }
  sqlite3_finalize(statement);
  return lines;
}

// The name is compared with its case, unlike table names in SQL statements, and a view doesn't
// count.
bool HasTable(const std::string& path, const std::string& table) {
  return !Dump(path, "select name from sqlite_master where type='table' and name='" + table + "'")
              .empty();
}

void RunStage(const TransferStage& stage, DatabaseHandler& input, DatabaseHandler& output,
              ProgressDialog& progress, SourceReads reads, RunLog& log) {
  WriteTransaction transaction(output, log);
  // Both results are dropped, so Commit is called even after a failed transfer; a caller learns of
  // failure from the output or the log.
  static_cast<void>(TransferTable(stage, input, output, progress, reads, log));
  static_cast<void>(transaction.Commit());
}

std::string OutputTableSql(const std::string& table) {
  // The trailing " (" keeps a table whose name merely begins with `table` from matching.
  const std::string opening = "CREATE TABLE " + table + " (";
  for (const PreparationSequence* sequence :
       {&kQarxBuilding, &kLorvexBuilding}) {
    for (size_t i = 0; i < sequence->count; ++i) {
      const PreparationStep& step = sequence->steps[i];
      if (step.kind == PreparationStep::kExecute && std::string(step.text).rfind(opening, 0) == 0) {
        return step.text;
      }
    }
  }
  ADD_FAILURE() << "no output table " << table << " in the run's preparation steps";
  return "";
}
