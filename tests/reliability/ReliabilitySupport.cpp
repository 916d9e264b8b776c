// Helpers for the reliability tests: child processes, snapshots, integrity checks, the backup rule.
#include "tests/reliability/ReliabilitySupport.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "tests/TestSupport.h"

namespace fs = std::filesystem;

const OutputName kOutputs[2] = {{"Qarx.sqb", "Qarx_Backup.sqb"},
                                {"Lorvex.sqb", "Lorvex_Backup.sqb"}};

int RunInChild(const std::function<int()>& body) {
  std::fflush(nullptr);  // nothing buffered twice
  const pid_t pid = fork();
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

bool DropRootPrivileges() {
  if (geteuid() != 0) return true;
  constexpr uid_t kNobody = 65534;
  return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
}

std::optional<std::string> BytesIfFile(const std::string& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  return ReadFile(path);
}

std::map<std::string, std::string> FolderFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.is_regular_file()) files[entry.path().filename().string()] = ReadFile(entry.path());
  }
  return files;
}

std::string IntegrityOfCopy(const std::string& path) {
  ScopedWorkDir scratch;  // also keeps the check's own files out of the folder under test
  fs::copy_file(path, scratch.File("copy.sqb"));
  std::error_code error;
  if (fs::exists(path + "-journal", error)) {
    fs::copy_file(path + "-journal", scratch.File("copy.sqb-journal"));
  }
  std::string result;
  for (const std::string& row : Dump(scratch.File("copy.sqb"), "PRAGMA integrity_check;")) {
    result += (result.empty() ? "" : "\n") + row.substr(row.find(':') + 1);
  }
  return result;
}

std::vector<std::string> ReadableFirstColumn(const std::string& path, const std::string& query) {
  std::vector<std::string> values;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(statement, 0);
        values.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
      }
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return values;
}

void ExpectEveryChangedOutputBackedUp(const std::string& folder,
                                      const std::map<std::string, std::string>& before) {
  for (const OutputName& output : kOutputs) {
    const auto earlier = before.find(output.file);
    if (earlier == before.end()) continue;
    const std::optional<std::string> now = BytesIfFile(folder + "/" + output.file);
    if (now == earlier->second) continue;
    EXPECT_EQ(BytesIfFile(folder + "/" + output.backup), earlier->second)
        << output.file << " was changed without a backup of its earlier content beside it";
  }
}
