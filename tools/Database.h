// The sample log's database file: opened new, written by scripts and inserts, closed checked.
// Every failure is a Failure carrying the engine's text.
#pragma once

#include <memory>
#include <string>

struct sqlite3;

struct DbCloser {
  void operator()(sqlite3* db) const;
};
using DbPtr = std::unique_ptr<sqlite3, DbCloser>;

// Opens (creating it if need be) the database at `path` for writing.
DbPtr OpenDatabase(const std::string& path);

// Runs every statement of `sql` in turn.
void Exec(sqlite3* db, const char* sql);

// Closes `db`, failing when the engine cannot.
void CloseDatabase(DbPtr db);
