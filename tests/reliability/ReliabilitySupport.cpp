// Helpers for the reliability tests: child processes, snapshots, integrity checks, the backup rule.
#include "tests/reliability/ReliabilitySupport.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "tests/TestSupport.h"

namespace fs = std::filesystem;

const OutputName kOutputs[2] = {{"Qarx.sqb", "Qarx_Backup.sqb"},
                                {"Lorvex.sqb", "Lorvex_Backup.sqb"}};

// The status starts at -1 and stays there when fork or waitpid fails. The caller then gets a
// recorded test failure and a value that DescribeStatus shows on Linux as "wait status -1", not a
// false exit status 0.
int RunInChild(const std::function<int()>& body) {
  std::fflush(nullptr);  // nothing buffered twice
  const pid_t pid = fork();
  // _exit runs no exit handlers and flushes no stdio buffers, so a child whose body returns does
  // not repeat the clean-up inherited from the test process. Text that the body leaves in a stdio
  // buffer is lost.
  if (pid == 0) _exit(body());
  int status = -1;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) ADD_FAILURE() << "could not run a child";
  return status;
}

std::string DescribeStatus(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

// Groups go first and the user last, because after setuid the process may no longer change its
// groups. From root, setuid gives up the saved user id too, so there is no way back: call this in
// a child whose later work needs no root rights.
bool DropRootPrivileges() {
  if (geteuid() != 0) return true;
  constexpr uid_t kNobody = 65534;
  return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
}

// An empty file gives an empty string, which differs from no value, so a missing file cannot pass
// for an empty one in a comparison.
std::optional<std::string> BytesIfFile(const std::string& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  return ReadFile(path);
}

std::map<std::string, std::string> FolderFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  std::error_code error;
  // With the error code, a folder that cannot be opened gives an empty map instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.is_regular_file()) files[entry.path().filename().string()] = ReadFile(entry.path());
  }
  return files;
}

namespace {

// Copies the database at `path` with whichever of its journal and -wal exist to `copy`.
void CopyDatabase(const fs::path& path, const std::string& copy) {
  // The copy must not exist yet, since copy_file throws rather than overwrite. SQLite finds a
  // journal or -wal by the database's name plus the suffix, so these have to follow the copy's new
  // name.
  fs::copy_file(path, copy);
  std::error_code error;
  for (const char* suffix : {"-journal", "-wal"}) {
    if (fs::exists(path.string() + suffix, error))
      fs::copy_file(path.string() + suffix, copy + suffix);
  }
}

// Where each of the four data tables of the outputs comes from: the source query and the
// statement that takes one of its rows, quoted. Written out here rather than taken from the
// program, so that a slip there shows.
struct CopiedTable {
  const char* output;
  const char* table;
  const char* query;
  // The statement is this prefix, the row's quoted values joined by commas, then the suffix. For
  // Sessions the suffix adds a fourth, empty value: a row 1, a, b becomes INSERT INTO Sessions
  // VALUES('1','a','b','');
  const char* insert_prefix;
  const char* insert_suffix;
  const char* compared_columns;  // AircraftData's ID goes on counting across runs
};
const CopiedTable kCopiedTables[] = {
    {"Lorvex.sqb", "AircraftData",
     "select ModeS,Registration,Manufacturer,ICAOTypeCode,Type from Aircraft",
     "INSERT INTO AircraftData(Hex,Registration,Manufacturer,ICAOTypeCode,Type) VALUES(", ");",
     "Hex,Registration,Manufacturer,ICAOTypeCode,Type"},
    {"Qarx.sqb", "Aircraft",
     "select AircraftID,FirstCreated,LastModified,ModeS,Country,Registration,Manufacturer,"
     "ICAOTypeCode,Type,Interested from Aircraft",
     "INSERT INTO Aircraft VALUES(", ");", "*"},
    {"Qarx.sqb", "Flights",
     "select FlightID,SessionID,AircraftID,StartTime,EndTime,Callsign,FirstIsOnGround,"
     "LastIsOnGround,FirstLat,LastLat,FirstLon,LastLon,FirstGroundSpeed,LastGroundSpeed,"
     "FirstAltitude,LastAltitude,FirstVerticalRate,LastVerticalRate,FirstTrack,LastTrack,"
     "FirstSquawk,LastSquawk,HadAlert,HadEmergency,HadSPI,UserNotes from Flights",
     "INSERT INTO Flights VALUES(", ");", "*"},
    {"Qarx.sqb", "Sessions", "select SessionID,StartTime,EndTime from Sessions",
     "INSERT INTO Sessions VALUES(", ",'');", "*"},
};

}  // namespace

std::string IntegrityOfCopy(const std::string& path) {
  // Made absolute before the scratch folder is set up, so that a relative path still means the
  // same file if the working directory changes with it.
  const fs::path original = fs::absolute(path);
  ScopedWorkDir scratch;  // also keeps the check's own files out of the folder under test
  CopyDatabase(original, scratch.File("copy.sqb"));
  std::string result;
  for (const std::string& row : Dump(scratch.File("copy.sqb"), "PRAGMA integrity_check;")) {
    // Dump puts the value's type before a colon, so "text:ok" becomes "ok".
    result += (result.empty() ? "" : "\n") + row.substr(row.find(':') + 1);
  }
  return result;
}

// A failed open, a failed prepare and a query without rows all give an empty result, and a read
// error ends the loop just as the last row does. Callers cannot tell these apart from the result.
std::vector<std::vector<std::string>> ReadableRows(const std::string& path,
                                                   const std::string& query) {
  std::vector<std::vector<std::string>> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW) {
        std::vector<std::string>& row = rows.emplace_back();
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
          // The engine's text pointer lasts until the next step at most, so the value is copied
          // into the row at once.
          const unsigned char* text = sqlite3_column_text(statement, column);
          row.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
        }
      }
    }
    // The statement goes before the connection, because sqlite3_close refuses to close while a
    // statement is open. Finalizing a null statement, as after a failed prepare, does nothing.
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return rows;
}

std::vector<std::string> ReadableFirstColumn(const std::string& path, const std::string& query) {
  std::vector<std::string> values;
  for (const std::vector<std::string>& row : ReadableRows(path, query)) values.push_back(row.at(0));
  return values;
}

bool IsConvertibleSource(const std::string& path) {
  const fs::path original = fs::absolute(path);
  ScopedWorkDir scratch;
  const std::string copy = scratch.File("source.sqb");
  CopyDatabase(original, copy);
  // A damaged file that still answers has rows here, even if they list faults; no row means that
  // the check could not run at all.
  if (ReadableRows(copy, "PRAGMA quick_check;").empty()) return false;
  const std::vector<std::string> tables = ReadableFirstColumn(
      copy,
      "SELECT count(*) FROM pragma_table_list WHERE schema = 'main' AND type = 'table' AND "
      "name IN ('Aircraft', 'Flights', 'Sessions') COLLATE NOCASE");
  // count(*) gives one row even when nothing matches, so an empty result means that the query
  // failed, and the source then counts as convertible.
  return tables.empty() || tables[0] != "0";
}

void ExpectOutputsHoldTheReadableSource(const std::string& source, const std::string& folder) {
  const fs::path source_path = fs::absolute(source);
  const fs::path folder_path = fs::absolute(folder);
  for (const OutputName& output : kOutputs) {
    EXPECT_EQ(IntegrityOfCopy((folder_path / output.file).string()), "ok") << output.file;
  }
  // Read from a copy, so that nothing appears beside the source.
  ScopedWorkDir scratch;
  const std::string copy = scratch.File("source.sqb");
  CopyDatabase(source_path, copy);
  const std::string reference = scratch.File("reference.sqb");
  // For each table, the output's own CREATE statement builds a twin in the reference database, the
  // source's readable rows are inserted there, and the two tables are compared. The four table
  // names differ, so one reference file can hold them all.
  for (const CopiedTable& copied : kCopiedTables) {
    const std::string output = (folder_path / copied.output).string();
    const std::vector<std::string> create = Dump(
        output, std::string("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = '") +
                    copied.table + "'");
    // The assertion leaves the function, so the tables after a missing one are not compared.
    ASSERT_EQ(create.size(), 1u) << copied.output << " has no table " << copied.table;
    RunSql(reference, create[0].substr(create[0].find(':') + 1));
    sqlite3* opened = nullptr;
    const int result = sqlite3_open(reference.c_str(), &opened);
    // sqlite3_open can hand back a connection even when it fails, so ownership is taken before the
    // result is checked.
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(opened, sqlite3_close);
    ASSERT_EQ(result, SQLITE_OK);
    // One transaction spares a commit for every row. By SQLite's default a refused INSERT undoes
    // just itself and leaves the transaction open for the next rows.
    sqlite3_exec(db.get(), "BEGIN;", nullptr, nullptr, nullptr);
    for (const std::vector<std::string>& row : ReadableRows(copy, copied.query)) {
      std::string sql = copied.insert_prefix;
      for (size_t column = 0; column < row.size(); ++column) {
        sql += column == 0 ? "'" : ",'";
        // A quote inside a value is doubled, so a'b is written as 'a''b' and cannot end the
        // literal early.
        for (char c : row[column]) sql += c == '\'' ? std::string("''") : std::string(1, c);
        sql += "'";
      }
      // A row that the table refuses is left out, as the run leaves it out.
      sqlite3_exec(db.get(), (sql + copied.insert_suffix).c_str(), nullptr, nullptr, nullptr);
    }
    // Dump is given the file's path, not this connection, so the rows must be committed before it
    // reads them.
    sqlite3_exec(db.get(), "COMMIT;", nullptr, nullptr, nullptr);
    const std::string rows = std::string("SELECT ") + copied.compared_columns + " FROM " +
                             copied.table + " ORDER BY rowid";
    EXPECT_TRUE(Dump(output, rows) == Dump(reference, rows))
        << copied.output << " " << copied.table
        << " does not hold what the readable rows of the source give";
  }
}

void ExpectEveryChangedOutputBackedUp(const std::string& folder,
                                      const std::map<std::string, std::string>& before) {
  for (const OutputName& output : kOutputs) {
    const auto earlier = before.find(output.file);
    if (earlier == before.end()) continue;
    const std::optional<std::string> now = BytesIfFile(folder + "/" + output.file);
    // A deleted output has no bytes now, which differs from its earlier content, so it needs a
    // backup just as a changed one does.
    if (now == earlier->second) continue;
    EXPECT_EQ(BytesIfFile(folder + "/" + output.backup), earlier->second)
        << output.file << " was changed without a backup of its earlier content beside it";
  }
}
