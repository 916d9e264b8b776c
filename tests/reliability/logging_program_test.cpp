// A whole run on a flight log of 200,000 flights while a stand-in for its logging program, a
// process of its own, commits one row every 20 ms with a busy wait of 5 s. None of its commits
// may fail, also while the run stands still in the middle of a table; and each stage copies
// exactly the rows there were when it counted them: those the program added before, none it
// added after.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/ImportRun.h"
#include "platform/RunLog.h"
#include "tests/SourceFixture.h"
#include "tests/TestSupport.h"
#include "tests/reliability/AnsweringDesktop.h"
#include "tests/reliability/ReliabilitySupport.h"

namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::vector<std::string>>;

constexpr int kFlights = 200000;

// One commit of the logging program: the key of the row it added, what the engine answered, and
// the size of the run log just before it began and just after it ended (the log only grows).
struct Commit {
  std::string table;
  int64_t key = 0;
  int result = SQLITE_OK;
  size_t log_before = 0;
  size_t log_after = 0;
};

size_t RunLogSize() {
  struct stat info {};
  return stat(kRunLogName, &info) == 0 ? static_cast<size_t>(info.st_size) : 0;
}

// The logging program's loop, in the child: a flight and a session in turn, each committed on
// its own, until `stop` ends; each commit written to `report` and signalled on `signal` ('+' for
// one that went through, '-' for one that failed). Ends with 0 when every commit went through.
int LogRows(const std::string& path, const std::string& report_path, int stop, int signal) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return 2;
  sqlite3_busy_timeout(db, 5000);
  std::FILE* report = std::fopen(report_path.c_str(), "w");
  if (report == nullptr) return 2;
  int failures = 0;
  for (int n = 0;; ++n) {
    pollfd stopped{stop, POLLIN, 0};
    if (poll(&stopped, 1, 0) != 0) break;
    const bool session = n % 2 == 1;
    const std::string sql =
        session ? "INSERT INTO Sessions(StartTime, EndTime) VALUES('logged', '" +
                      std::to_string(n) + "');"
                : "INSERT INTO Flights(FlightID, Callsign) VALUES(" + std::to_string(1000000 + n) +
                      ", 'LOGGED" + std::to_string(n) + "');";
    const size_t before = RunLogSize();
    const int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    const size_t after = RunLogSize();
    // The row's key as the output holds it: a session's id, a flight's FlightID.
    const long long key = session ? sqlite3_last_insert_rowid(db) : 1000000 + n;
    std::fprintf(report, "%s %lld %d %zu %zu\n", session ? "Sessions" : "Flights", key, result,
                 before, after);
    std::fflush(report);
    const char mark = result == SQLITE_OK ? '+' : '-';
    if (write(signal, &mark, 1) != 1) return 2;
    if (result != SQLITE_OK) ++failures;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::fclose(report);
  sqlite3_close(db);
  return failures == 0 ? 0 : 1;
}

// The logging program, run in a child process while it lives.
class LoggingProgram {
 public:
  LoggingProgram(const std::string& path, const std::string& report) : report_(report) {
    int stop[2];
    int signal[2];
    EXPECT_EQ(pipe(stop), 0);
    EXPECT_EQ(pipe(signal), 0);
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      close(stop[1]);
      close(signal[0]);
      _exit(LogRows(path, report, stop[0], signal[1]));
    }
    close(stop[0]);
    close(signal[1]);
    stop_ = stop[1];
    signal_ = signal[0];
    fcntl(signal_, F_SETFL, O_NONBLOCK);
  }
  LoggingProgram(const LoggingProgram&) = delete;
  LoggingProgram& operator=(const LoggingProgram&) = delete;
  ~LoggingProgram() {
    if (pid_ > 0) Stop();
  }

  // Waits until it has committed `commits` rows from now on, up to half a minute: false when one
  // of them failed or they did not come.
  bool CommitsMeanwhile(int commits) {
    char mark;
    while (read(signal_, &mark, 1) == 1) {
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (commits > 0 && std::chrono::steady_clock::now() < give_up) {
      pollfd ready{signal_, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      if (read(signal_, &mark, 1) != 1) return false;
      if (mark != '+') return false;
      --commits;
    }
    return commits == 0;
  }

  // Stops it and gives its wait status.
  int Stop() {
    close(stop_);
    int status = -1;
    waitpid(pid_, &status, 0);
    close(signal_);
    pid_ = -1;
    return status;
  }

  std::vector<Commit> Commits() const {
    std::vector<Commit> commits;
    std::ifstream in(report_);
    Commit commit;
    while (in >> commit.table >> commit.key >> commit.result >> commit.log_before >>
           commit.log_after) {
      commits.push_back(commit);
    }
    return commits;
  }

 private:
  std::string report_;
  pid_t pid_ = -1;
  int stop_ = -1;
  int signal_ = -1;
};

// Where one stage's copy stands in the run log: from its opening line to its "Got" line, and from
// there to the line that ends its rows.
struct StageSpan {
  size_t opened = std::string::npos;   // where "\nCreating <table> table\n" begins
  size_t counted = std::string::npos;  // where the "Got" line ends
  size_t written = std::string::npos;  // where the "Wrote" line begins
  unsigned got = 0;
};

StageSpan SpanOf(const std::string& log, const std::string& table) {
  StageSpan span;
  const std::string opening = "\nCreating " + table + " table\n";
  span.opened = log.find(opening);
  if (span.opened == std::string::npos) return span;
  const size_t got = span.opened + opening.size();
  if (log.compare(got, 4, "Got ") != 0) return span;
  span.got = static_cast<unsigned>(std::stoul(log.substr(got + 4)));
  span.counted = log.find('\n', got) + 1;
  span.written = log.find("Wrote ", span.counted);
  return span;
}

// Answers as the run wants and, where a copy stage's gauge shows chosen values, holds the run
// still there until the logging program has committed twice more: the gauge moves as a stage
// reaches its rows, and the hold stands for whatever may keep a stage's writing waiting (a slow
// disk, an output that another program holds for a while).
class HoldingDesktop : public AnsweringDesktop {
 public:
  struct Hold {
    std::string table;
    int gauge;  // the value the gauge showed
    bool committed;
  };

  HoldingDesktop(const std::string& source, const std::string& folder, LoggingProgram& logger,
                 std::map<std::string, std::set<int>> holds)
      : AnsweringDesktop(source, folder), logger_(logger), hold_at_(std::move(holds)) {}

  const std::vector<Hold>& holds() const { return holds_; }

 protected:
  void GaugeShows(int value) override {
    // The stage whose rows are being copied, if any: its "Got" line is the log's last.
    const std::string log = ReadFile(kRunLogName);
    const size_t opening = log.rfind("\nCreating ");
    if (opening == std::string::npos) return;
    const size_t name = opening + std::string("\nCreating ").size();
    const std::string table = log.substr(name, log.find(' ', name) - name);
    const StageSpan span = SpanOf(log.substr(opening), table);
    if (span.counted == std::string::npos || span.written != std::string::npos) return;
    if (hold_at_[table].count(value) > 0) {
      holds_.push_back({table, value, logger_.CommitsMeanwhile(2)});
    }
  }

 private:
  LoggingProgram& logger_;
  std::map<std::string, std::set<int>> hold_at_;
  std::vector<Hold> holds_;
};

TEST(LoggingProgramTest, RunCopiesTheRowsThereWereAtEachCountWhileTheProgramCommitsThroughout) {
  ScopedWorkDir dir;
  const fs::path log_dir = dir.path() / "log";
  const fs::path folder = dir.path() / "display";
  fs::create_directory(log_dir);
  fs::create_directory(folder);
  const std::string source = (log_dir / "flight-log.sqb").string();
  RunSql(source, "BEGIN;" + GeneratedFlightLog(kFlights) + "COMMIT;");
  const std::string qarx = (folder / "Qarx.sqb").string();

  std::vector<HoldingDesktop::Hold> holds;
  std::string log;
  int logger_status = -1;
  std::vector<Commit> commits;
  {
    LoggingProgram logger(source, dir.File("commits.txt"));
    // Flights at rows 8,000, 96,000 and 192,000; Aircraft and Sessions at their first row.
    HoldingDesktop desktop(source, folder.string(), logger,
                           {{"Flights", {51, 62, 74}}, {"Aircraft", {25}}, {"Sessions", {75}}});
    RunImport(desktop);
    holds = desktop.holds();
    logger_status = logger.Stop();
    commits = logger.Commits();
    log = RunLogText();
  }
  ASSERT_TRUE(HasInOrder(log, {"Valid db ok\n", "Commited data\n", kEndLines}));

  // Every commit went through, also those made while the run stood mid-table.
  EXPECT_TRUE(WIFEXITED(logger_status) && WEXITSTATUS(logger_status) == 0)
      << "the logging program: " << DescribeStatus(logger_status);
  for (const Commit& commit : commits) {
    EXPECT_EQ(commit.result, SQLITE_OK) << "the commit of " << commit.table << " " << commit.key;
  }
  ASSERT_EQ(holds.size(), 5u) << "the run did not pass every row it was to stand still at";
  for (const HoldingDesktop::Hold& hold : holds) {
    EXPECT_TRUE(hold.committed) << "no commit while the " << hold.table
                                << " stage stood at gauge value " << hold.gauge;
  }

  struct Copied {
    const char* table;
    const char* source_query;  // the rows in the order their ids run, as the output has them
    const char* output_query;
  };
  const Copied kCopied[] = {
      {"Flights", "select FlightID, Callsign from Flights order by rowid",
       "select FlightId, Callsign from Flights order by rowid"},
      {"Sessions", "select SessionID, StartTime, EndTime from Sessions order by SessionID",
       "select SessionId, StartTime, EndTime from Sessions order by SessionId"},
  };
  for (const Copied& copied : kCopied) {
    SCOPED_TRACE(copied.table);
    const StageSpan span = SpanOf(log, copied.table);
    ASSERT_NE(span.counted, std::string::npos) << "no Got line";
    // The rows up to the highest id at the count: the first ones, as the program only adds.
    Rows expected = ReadableRows(source, copied.source_query);
    ASSERT_GE(expected.size(), span.got);
    expected.resize(span.got);
    const Rows output = ReadableRows(qarx, copied.output_query);
    EXPECT_EQ(output.size(), span.got) << "the Got line is not the rows stored";
    EXPECT_TRUE(output == expected) << "the output is not the first " << span.got << " rows";
    EXPECT_TRUE(HasInOrder(
        log, {"\nCreating " + std::string(copied.table) + " table\nGot " +
              std::to_string(span.got) + " lines\nWrote " + std::to_string(span.got) + " lines"}));

    // Rows added before the stage began are copied; rows added after its count are not.
    std::set<int64_t> copied_keys;
    for (const std::vector<std::string>& row : output) copied_keys.insert(std::stoll(row[0]));
    int before = 0;
    int after = 0;
    for (const Commit& commit : commits) {
      if (commit.table != copied.table || commit.result != SQLITE_OK) continue;
      if (commit.log_after <= span.opened) {
        ++before;
        EXPECT_EQ(copied_keys.count(commit.key), 1u) << commit.key << ", added before the stage";
      } else if (commit.log_before >= span.counted) {
        ++after;
        EXPECT_EQ(copied_keys.count(commit.key), 0u) << commit.key << ", added after the count";
      }
    }
    EXPECT_GT(before, 0) << "no row was added before the stage";
    EXPECT_GT(after, 0) << "no row was added after the count";
  }
}

}  // namespace
