// The sample log's Aircraft table: one record per aircraft the receiver has seen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "AircraftVocabulary.h"
#include "Rng.h"
#include "Shape.h"

struct sqlite3;

// What the flights need to know about an aircraft.
struct AircraftRef {
  std::int64_t id;
  Category category;
  std::string callsignBase;  // flag code for operators, else registration without dash
  bool byFlagCode;
};

// Writes `count` aircraft, created one after another as they were first seen; returns them
// in order.
std::vector<AircraftRef> WriteAircraft(sqlite3* db, Rng& rng, std::uint64_t count, Shaper& shaper);
