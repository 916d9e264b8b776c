// How each category of aircraft flies in the sample log, and the draws of a flight's
// position, speed, altitude, vertical rate and squawk that follow from it.
#pragma once

#include <cstdint>
#include <optional>

#include "AircraftVocabulary.h"
#include "Locations.h"
#include "Rng.h"

struct FlightProfile {
  double rangeKm;
  double cruiseKnots;
  std::int64_t minAltitude, maxAltitude, altitudeStep;
  std::int64_t maxMinutes;
  double onGround;
};

const FlightProfile& ProfileOf(Category c);

struct Position {
  double lat = 0;
  double lon = 0;
};

// A point uniformly spread over the receiver's range; only + - * / and sqrt, which are
// exactly rounded everywhere, so the reals are the same on every platform.
Position RandomPosition(Rng& rng, const Location& loc, double rangeKm);

// Stored as the integer of its four octal digits.
std::int64_t RandomSquawk(Rng& rng, Category c);

std::int64_t RandomAltitude(Rng& rng, const FlightProfile& p);

// In steps of 64 feet a minute; none (NULL) now and then.
std::optional<std::int64_t> RandomVerticalRate(Rng& rng, bool onGround);

double RandomSpeed(Rng& rng, const FlightProfile& p, bool onGround);
