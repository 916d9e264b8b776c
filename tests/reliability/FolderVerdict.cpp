// What the display's folder holds, judged as a run judges it.
#include "tests/reliability/FolderVerdict.h"

#include <sqlite3.h>

#include <filesystem>
#include <memory>

#include "db/OutputMark.h"

namespace fs = std::filesystem;

// Copies a folder to a scratch place, opens each output and backup there with SQLite, and turns it
// into a kind and a list of text lines that can be compared for equality. A file must first open
// and pass the quick check; only then are its header value, schema and rows read, in that order.
// The order of these names matters to callers: a backup stands two places after its output.
const char* const kJudgedNames[kJudgedFiles] = {"Qarx.sqb", "Lorvex.sqb", "Qarx_Backup.sqb",
                                                "Lorvex_Backup.sqb"};

const char* NameOf(FileVerdict::Kind kind) {
  switch (kind) {
    case FileVerdict::kAbsent:
      return "absent";
    case FileVerdict::kUnreadable:
      return "unreadable";
    case FileVerdict::kDamaged:
      return "damaged";
    case FileVerdict::kUnfinished:
      return "unfinished";
    case FileVerdict::kEmpty:
      return "empty";
    case FileVerdict::kLooksComplete:
      return "complete";
  }
  return "?";
}

namespace {

using Database = std::unique_ptr<sqlite3, int (*)(sqlite3*)>;

// Appends every row of `query` to `lines`, each value as "<storage class>:<text>". False with the
// engine's words in `detail` when the query fails.
bool Rows(sqlite3* db, const std::string& query, std::vector<std::string>& lines,
          std::string& detail) {
  // Indexed by SQLite's type codes, which run from 1 for integer to 5 for null, so place 0 is only
  // a filler.
  static const char* const kClasses[] = {"", "integer", "real", "text", "blob", "null"};
  sqlite3_stmt* statement = nullptr;
  int result = sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr);
  if (result == SQLITE_OK) {
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
      std::string line;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const unsigned char* text = sqlite3_column_text(statement, i);
        line += std::string(i > 0 ? "|" : "") + kClasses[sqlite3_column_type(statement, i)] + ":" +
                (text != nullptr ? reinterpret_cast<const char*>(text) : "");
      }
      lines.push_back(line);
    }
  }
  sqlite3_finalize(statement);
  // Only a query stepped to its end counts as read; after a failure `lines` may already hold some
  // of its rows.
  if (result == SQLITE_DONE) return true;
  detail = sqlite3_errmsg(db);
  return false;
}

// The rows of each table, as the run's copy fills them.
bool TableRows(sqlite3* db, std::vector<std::string>& content, std::string& detail) {
  std::vector<std::string> tables;
  if (!Rows(db,
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence' "
            "ORDER BY name",
            tables, detail)) {
    return false;
  }
  for (const std::string& table : tables) {
    // Rows put the storage class in front, so "text:AircraftData" is cut after its first colon to
    // "AircraftData"; a later colon in a name is kept.
    const std::string name = table.substr(table.find(':') + 1);
    content.push_back("table " + name);
    const std::string columns =
        name == "AircraftData" ? "Hex, Registration, Manufacturer, ICAOTypeCode, Type" : "*";
    // A fixed row order is needed because contents are compared line by line.
    if (!Rows(db, "SELECT " + columns + " FROM \"" + name + "\" ORDER BY rowid", content, detail)) {
      return false;
    }
  }
  return true;
}

FileVerdict JudgeDatabase(const std::string& path) {
  FileVerdict verdict;
  // Returned as kAbsent, the default kind. Without this test the open below would fail, as it may
  // not create files, and a missing file would count as unreadable.
  if (!fs::exists(path)) return verdict;
  sqlite3* opened = nullptr;
  // Read-write, so that a hot journal beside the copy is rolled back before anything is read.
  const int result = sqlite3_open_v2(path.c_str(), &opened, SQLITE_OPEN_READWRITE, nullptr);
  // Owned before the result is looked at, because SQLite can hand out a connection to be closed
  // even when the open fails.
  const Database db(opened, sqlite3_close);
  std::vector<std::string> check;
  if (result != SQLITE_OK || !Rows(db.get(), "PRAGMA quick_check", check, verdict.detail)) {
    verdict.kind = FileVerdict::kUnreadable;
    // When the open itself failed no query ran, so the text comes from the result code.
    if (verdict.detail.empty()) verdict.detail = sqlite3_errstr(result);
    return verdict;
  }
  // A sound database answers with the single row "ok"; anything else is a list of problems.
  if (check != std::vector<std::string>{"text:ok"}) {
    verdict.kind = FileVerdict::kDamaged;
    for (const std::string& line : check) verdict.detail += line + "\n";
    return verdict;
  }
  // user_version must be read first, as the mark is looked for in the first line of content.
  if (!Rows(db.get(), "PRAGMA user_version", verdict.content, verdict.detail) ||
      !Rows(db.get(), "SELECT type, name, sql FROM sqlite_master ORDER BY name", verdict.content,
            verdict.detail) ||
      !TableRows(db.get(), verdict.content, verdict.detail)) {
    verdict.kind = FileVerdict::kUnreadable;
    return verdict;
  }
  const bool marked = verdict.content.at(0) == "integer:" + std::to_string(kUnfinishedMark);
  const bool empty = verdict.content.size() == 1;  // the header's value, and no schema
  // The mark is tested before emptiness, so a marked file without any table is unfinished, not
  // empty.
  verdict.kind = marked  ? FileVerdict::kUnfinished
                 : empty ? FileVerdict::kEmpty
                         : FileVerdict::kLooksComplete;
  return verdict;
}

}  // namespace

FolderVerdict JudgeFolder(const std::string& folder, const std::string& scratch) {
  // Removes the whole scratch folder, so that no file or journal of an earlier judgement is taken
  // for one of this folder; it must not be `folder` itself.
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  for (const auto& entry : fs::directory_iterator(folder)) {
    // Every regular file is copied, not just the four judged, since a journal has to lie beside
    // its database under its own name to be rolled back.
    if (entry.is_regular_file())
      fs::copy_file(entry.path(), fs::path(scratch) / entry.path().filename());
  }
  FolderVerdict verdict;
  for (int i = 0; i < kJudgedFiles; ++i) {
    verdict.files[i] = JudgeDatabase((fs::path(scratch) / kJudgedNames[i]).string());
  }
  return verdict;
}
