// Helpers for the reliability tests: child processes, file snapshots, integrity checks and the
// rule that no output changes without a backup of its earlier content beside it.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Runs `body` in a forked child and waits for it; `body` ends the child itself (as the program
// does, with exit) or returns its exit status. Gives the wait status.
int RunInChild(const std::function<int()>& body);
// "exit status N" or "killed by signal N", for failure messages.
std::string DescribeStatus(int status);

// Makes this process run as the unprivileged user "nobody" when it runs as root, so that file
// permissions hold; false when that failed.
bool DropRootPrivileges();

// A file's bytes, or nothing when it is not a regular file.
std::optional<std::string> BytesIfFile(const std::string& path);
// The regular files directly inside `folder`, by name, with their bytes.
std::map<std::string, std::string> FolderFiles(const std::string& folder);

// "PRAGMA integrity_check" of the database at `path`, its rows joined by line feeds ("ok" when
// sound). The check runs on a copy of the file and of its journal, if any, in a scratch folder,
// so that a hot journal is rolled back there and not beside the file itself.
std::string IntegrityOfCopy(const std::string& path);

// The rows that `query` delivers from the database at `path`, each value as text (a NULL as the
// empty text, a text up to a zero byte in it), up to the first row the engine cannot read: what
// a reader of a damaged file can get out of it.
std::vector<std::vector<std::string>> ReadableRows(const std::string& path,
                                                   const std::string& query);
// Column 0 of ReadableRows.
std::vector<std::string> ReadableFirstColumn(const std::string& path, const std::string& query);

// Whether the run converts the source at `path`: its quick check answers at least one row, and
// it holds at least one of a flight log's tables (or its list of tables cannot be read).
bool IsConvertibleSource(const std::string& path);

// The two outputs and their backups, as the run names them.
struct OutputName {
  const char* file;
  const char* backup;
};
extern const OutputName kOutputs[2];

// Checks that both outputs in `folder` are sound databases and that their four data tables hold
// exactly what the readable rows of `source` give: each row's values quoted in one INSERT into a
// table made as the output's own, a row the table refuses left out.
void ExpectOutputsHoldTheReadableSource(const std::string& source, const std::string& folder);

// Checks that every output that existed in `before` (a FolderFiles snapshot) either still holds
// its bytes or has a backup beside it holding them, adding a test failure for each that has not.
void ExpectEveryChangedOutputBackedUp(const std::string& folder,
                                      const std::map<std::string, std::string>& before);
