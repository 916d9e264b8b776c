// The sample log's database file through the engine's C interface.
#include "Database.h"

#include <sqlite3.h>

#include "Failure.h"

// Wraps a SQLite connection in an owning pointer and turns engine errors into Failure; this
// deleter drops the close result, so a caller who needs it ends with CloseDatabase.
void DbCloser::operator()(sqlite3* db) const { sqlite3_close(db); }

DbPtr OpenDatabase(const std::string& path) {
  sqlite3* raw = nullptr;
  const int rc =
      sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // SQLite usually returns a handle even when opening fails, so it is owned before the check and
  // closed during the throw, after its message is copied.
  DbPtr db(raw);
  if (rc != SQLITE_OK)
    throw Failure(std::string("cannot create: ") + (raw ? sqlite3_errmsg(raw) : "out of memory"));
  return db;
}

void Exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    throw Failure("SQL failed: " + text);
  }
}

void CloseDatabase(DbPtr db) {
  // release() keeps the deleter from closing the handle again.
  if (sqlite3_close(db.release()) != SQLITE_OK) throw Failure("cannot close the database");
}
