// The names of the files the run writes into the destination folder, and their paths.
#pragma once

#include <string>

extern const char kQarxName[];  // the primary output
extern const char kQarxBackupName[];
extern const char kLorvexName[];  // the aircraft data output
extern const char kLorvexBackupName[];
// Held by the run that writes the folder's files, so that a second run waits its turn.
extern const char kRunLockName[];

// The folder text exactly as the folder dialog gave it, the platform's separator, then `name`.
// Nothing else in the folder text changes: a folder ending in a separator gives a doubled one.
std::string OutputPath(const std::string& folder, const char* name);
