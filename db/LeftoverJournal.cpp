// Puts a database file back in its last committed state when a killed run left a journal.
#include "db/LeftoverJournal.h"

#include <sqlite3.h>

void RollBackLeftoverJournal(const std::string& path) {
  sqlite3* connection = nullptr;
  if (sqlite3_open_v2(path.c_str(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                      nullptr) == SQLITE_OK) {
    // Any read of the file makes the engine roll a hot journal back first.
    sqlite3_exec(connection, "PRAGMA schema_version;", nullptr, nullptr, nullptr);
  }
  sqlite3_close(connection);
}
