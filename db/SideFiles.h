// The files the engine keeps beside a database file while it writes it.
#pragma once

#include <string>

class FileSystem;

// Appended to the database file's path: its rollback journal, its write-ahead log and that log's
// index. A side file left beside a database is taken for part of it when it is next opened.
inline constexpr const char* kSideFileSuffixes[] = {"-journal", "-wal", "-shm"};

// Removes every side file of the database at `path`; true when none is left (also where there
// was none).
bool RemoveSideFiles(FileSystem& files, const std::string& path);
