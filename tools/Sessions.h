// The sample log's Locations and Sessions tables: where the receiver ran, and when.
#pragma once

#include <cstdint>
#include <vector>

#include "Locations.h"
#include "Rng.h"
#include "Shape.h"

struct sqlite3;

// What the flights need to know about a session.
struct SessionSpan {
  std::int64_t id;
  std::int64_t start;
  std::int64_t end;  // also set when EndTime is NULL, to place its flights
  const Location* location;
};

// Writes every location, numbered from 1 in the order kLocations holds them.
void WriteLocations(sqlite3* db);

// Writes `count` sessions one after another in time, each at a location drawn by weight;
// returns them in order.
std::vector<SessionSpan> WriteSessions(sqlite3* db, Rng& rng, std::uint64_t count, Shaper& shaper);
