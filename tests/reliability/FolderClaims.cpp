// What a run's log and boxes say of the folder it found, checked against the folder.
#include "tests/reliability/FolderClaims.h"

#include <algorithm>
#include <sstream>

namespace {

using Lines = std::vector<std::string>;

// Per output, Qarx.sqb and Lorvex.sqb, as kJudgedNames orders them; each backup two places on.
const char* const kBackedUpLines[] = {"Copies backup file Qarx.sqb",
                                      "Copied backup file Lorvex.sqb"};
const char kLeftUnfinished[] = " was left unfinished by an earlier run";
const char kBackupBox[] =
    "Message \"Message\" \"Previous files found, backed up and renamed with _Backup.sql added to "
    "the end of the filename.\"";
const char kNoSuchTable[] = "SQL Warning: no such table: ";
const char kAlreadyExists[] = " already exists";

Lines SplitLines(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool SameFile(const FileVerdict& one, const FileVerdict& other) {
  return one.kind == other.kind && one.content == other.content;
}

bool HasTable(const FileVerdict& file, const std::string& table) {
  return std::find(file.content.begin(), file.content.end(), "table " + table) !=
         file.content.end();
}

// The table named by a warning on a preparation statement, and whether the warning says it is
// there; empty when the line is no such warning.
std::string TableOfWarning(const std::string& line, bool& says_there) {
  if (line.rfind(kNoSuchTable, 0) == 0) {
    says_there = false;
    return line.substr(sizeof kNoSuchTable - 1);
  }
  const std::string opening = "SQL Warning: table ";
  const size_t end = line.size() - (sizeof kAlreadyExists - 1);
  if (line.rfind(opening, 0) == 0 && line.size() > opening.size() + sizeof kAlreadyExists &&
      line.compare(end, std::string::npos, kAlreadyExists) == 0) {
    says_there = true;
    return line.substr(opening.size(), end - opening.size());
  }
  return "";
}

// Whether `line` says how output `i` was backed up, checking it if so; `said` notes it.
bool BackupClaim(const std::string& line, int i, const FolderVerdict& before,
                 const FolderVerdict& after, bool& said, Lines& falsehoods) {
  const FileVerdict& output = before.files[i];
  const FileVerdict& backup_before = before.files[i + 2];
  const FileVerdict& backup_after = after.files[i + 2];
  const std::string quoted = "the log says \"" + line + "\", ";
  if (line == kBackedUpLines[i]) {
    said = true;
    if (output.kind == FileVerdict::kAbsent) {
      falsehoods.push_back(quoted + "but there was no " + kJudgedNames[i]);
    } else if (!SameFile(backup_after, output)) {
      falsehoods.push_back(quoted + "but " + kJudgedNames[i + 2] + " does not hold the " +
                           NameOf(output.kind) + " " + kJudgedNames[i] + " it found");
    }
    return true;
  }
  // The backup is kept where either output was left unfinished, so that the backups stay a pair;
  // the line names that output.
  for (int unfinished = 0; unfinished < 2; ++unfinished) {
    if (line != std::string("Kept ") + kJudgedNames[i + 2] + ": " + kJudgedNames[unfinished] +
                    kLeftUnfinished) {
      continue;
    }
    said = true;
    const FileVerdict& named = before.files[unfinished];
    if (named.kind != FileVerdict::kUnfinished) {
      falsehoods.push_back(quoted + "but " + kJudgedNames[unfinished] + " was " +
                           NameOf(named.kind));
    } else if (backup_before.kind == FileVerdict::kAbsent ||
               !SameFile(backup_after, backup_before)) {
      falsehoods.push_back(quoted + "but " + kJudgedNames[i + 2] + " was not kept as it was");
    }
    return true;
  }
  return false;
}

// The boxes but the one that says previous files were backed up, which must be there when one
// was and only then.
std::string BoxesBut(const std::string& boxes, bool backed_up, Lines& falsehoods) {
  std::string rest;
  bool box = false;
  for (const std::string& line : SplitLines(boxes)) {
    if (line == kBackupBox) {
      box = true;
    } else {
      rest += line + "\n";
    }
  }
  if (box != backed_up) {
    falsehoods.push_back(box ? "the box says previous files were backed up, but none was"
                             : "previous files were backed up, but no box said so");
  }
  return rest;
}

}  // namespace

RestOfRun CheckFolderClaims(const std::string& log, const std::string& boxes,
                            const FolderVerdict& before, const FolderVerdict& after,
                            Lines& falsehoods) {
  RestOfRun rest;
  const Lines lines = SplitLines(log);
  bool said[2] = {false, false};
  bool backed_up = false;
  for (size_t at = 0; at < lines.size(); ++at) {
    const std::string& line = lines[at];
    bool claim = false;
    for (int i = 0; i < 2 && !claim; ++i) {
      claim = BackupClaim(line, i, before, after, said[i], falsehoods);
      backed_up = backed_up || (claim && line == kBackedUpLines[i]);
    }
    if (claim) continue;
    bool says_there = false;
    const std::string table = line.rfind("From: ", 0) == 0 && at + 1 < lines.size()
                                  ? TableOfWarning(lines[at + 1], says_there)
                                  : "";
    if (table.empty()) {
      rest.log += line + "\n";
      continue;
    }
    const FileVerdict& output = before.files[table == "AircraftData" ? 1 : 0];
    if (HasTable(output, table) != says_there) {
      falsehoods.push_back("the log says \"" + lines[at + 1] + "\" of the table " + table +
                           ", but it was" + (says_there ? " not" : "") + " there");
    }
    ++at;  // the warning line, with its statement
  }
  for (int i = 0; i < 2; ++i) {
    // Nothing complete may go without a backup, nor without a word on why.
    if (!said[i] && before.files[i].kind == FileVerdict::kLooksComplete) {
      falsehoods.push_back(std::string("the run found a complete ") + kJudgedNames[i] +
                           " and its log says neither that it was backed up nor why not");
    }
  }
  rest.boxes = BoxesBut(boxes, backed_up, falsehoods);
  return rest;
}
