// Puts a database file back in its last committed state when a killed run left a journal.
#pragma once

#include <string>

// A process killed inside a transaction leaves the file part-written, with the journal that undoes
// it beside it; the engine rolls it back the next time it reads the file. Doing that here, before
// the file is copied as a backup, keeps the backup a sound database. Nothing is created, logged or
// shown; a file that is missing, unreadable or not a database is left as it is.
void RollBackLeftoverJournal(const std::string& path);
