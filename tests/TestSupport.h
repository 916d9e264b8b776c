// Helpers shared by the tests: a fresh working folder, whole-file reads, and SQLite fixtures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

class DatabaseHandler;
class ProgressDialog;
class RunLog;
struct TransferStage;
enum class SourceReads;

// A fresh temporary folder that is the working directory while the object lives, so the run log
// lands there; removed afterwards.
class ScopedWorkDir {
 public:
  ScopedWorkDir();
  ~ScopedWorkDir();
  ScopedWorkDir(const ScopedWorkDir&) = delete;
  ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // `name` inside the folder, as a path text.
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
// The run log's whole content in the working directory.
std::string RunLogText();
// The lines that end every run's log.
extern const char kEndLines[];

// Whether every text of `parts` is in `text`, in this order, each after the end of the one
// before; when not, the failure names the first one missing and shows the text.
::testing::AssertionResult HasInOrder(const std::string& text,
                                      const std::vector<std::string>& parts);

// The lines of `parts`, one part after the other.
std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts);

// `sql` after a common table expression c(i) of the numbers from `first` to `last` (none when
// `first` is past it), `step` apart: the statement that makes one numbered row a number, as in
// Numbered(1, 300, "INSERT INTO Sessions SELECT i, 's' || i, 'e' FROM c;").
std::string Numbered(int64_t first, int64_t last, const std::string& sql, int64_t step = 1);

// Runs `sql` (any number of statements) on the database at `path`, creating it when missing;
// fails the test on an error.
void RunSql(const std::string& path, const std::string& sql);
// Every row of `query` on the database at `path`, one line each: the values separated by "|",
// each as "<storage class>:<text>", e.g. "integer:1|text:N123|real:51.4775|null:".
std::vector<std::string> Dump(const std::string& path, const std::string& query);
// Whether `table` exists in the database at `path`.
bool HasTable(const std::string& path, const std::string& table);
// Commits a change of the header's user_version to the database at `path` as another program
// would, waiting up to `wait_ms` for the locks it needs: whether the commit went through. A
// reader that keeps its read transaction open all along keeps it out.
bool CommitBeside(const std::string& path, int wait_ms);

// Runs `stage` as the run does: in a write transaction of its own (with its "Begin Transaction"
// line), which the stage commits.
void RunStage(const TransferStage& stage, DatabaseHandler& input, DatabaseHandler& output,
              ProgressDialog& progress, SourceReads reads, RunLog& log);

// The CREATE TABLE statement with which a run makes the output table `table` (one of Qarx.sqb's
// or Lorvex.sqb's), as the run's own preparation steps hold it; fails the test when none does.
std::string OutputTableSql(const std::string& table);
