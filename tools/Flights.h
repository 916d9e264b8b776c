// The sample log's Flights table: each flight of an aircraft seen in one session.
#pragma once

#include <cstdint>
#include <vector>

#include "Aircraft.h"
#include "Rng.h"
#include "Sessions.h"
#include "Shape.h"

struct sqlite3;

// Writes `count` flights spread over `sessions` in proportion to their length, each of an
// aircraft drawn from `aircraft`, a few of which are seen far more often than the rest.
void WriteFlights(sqlite3* db, Rng& rng, std::uint64_t count,
                  const std::vector<SessionSpan>& sessions,
                  const std::vector<AircraftRef>& aircraft, Shaper& shaper);
