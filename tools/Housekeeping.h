// The sample log's housekeeping tables, which the converter does not read: DBInfo, DBHistory
// and SystemEvents.
#pragma once

#include <vector>

#include "Rng.h"
#include "Sessions.h"

struct sqlite3;

// The schema's version and history, and the receiver's connects and disconnects of `sessions`.
void WriteHousekeeping(sqlite3* db, Rng& rng, const std::vector<SessionSpan>& sessions);
