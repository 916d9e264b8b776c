// The flight profiles of the sample log's aircraft categories and the draws made from them.
#include "FlightProfile.h"

#include <cmath>

// Supplies fixed flight limits per category and draws single values from them, all randomness
// coming from the caller's Rng. The profiles are shared static constants, so the references stay
// valid. The draws are independent of each other; the caller links them by passing the same
// profile and on-ground flag.
const FlightProfile& ProfileOf(Category c) {
  static const FlightProfile kAirliner{380.0, 450.0, 1500, 41000, 25, 70, 0.06};
  static const FlightProfile kBizJet{330.0, 430.0, 2000, 45000, 25, 60, 0.05};
  static const FlightProfile kLight{140.0, 110.0, 500, 9500, 100, 120, 0.15};
  static const FlightProfile kHeli{70.0, 105.0, 300, 3000, 100, 45, 0.20};
  switch (c) {
    case Category::Airliner:
      return kAirliner;
    case Category::BizJet:
      return kBizJet;
    case Category::Light:
      return kLight;
    default:
      return kHeli;
  }
}

Position RandomPosition(Rng& rng, const Location& loc, double rangeKm) {
  double x, y, len2;
  // Rejects points outside the unit circle, so every direction is equally likely, and the centre,
  // which would divide by zero below.
  do {
    x = rng.Unit() * 2.0 - 1.0;
    y = rng.Unit() * 2.0 - 1.0;
    len2 = x * x + y * y;
  } while (len2 > 1.0 || len2 == 0.0);
  // The square root spreads points evenly by area: a draw of 0.25 lands at half the range, which
  // encloses a quarter of the area.
  const double distance = rangeKm * std::sqrt(rng.Unit());
  const double norm = std::sqrt(len2);
  return {loc.latitude + distance * (y / norm) / kKmPerDegreeLat,
          loc.longitude + distance * (x / norm) / loc.kmPerDegreeLon};
}

std::int64_t RandomSquawk(Rng& rng, Category c) {
  // Conspicuity codes dominate for light traffic.
  if (c == Category::Light && rng.Chance(0.4)) return 7000;
  if (c == Category::Light && rng.Chance(0.1)) return 1200;
  std::int64_t code = 0;
  // Each digit is 0 to 7 but is appended in decimal, so 7, 7, 0, 0 gives 7700 and 0, 0, 2, 1 gives
  // 21.
  for (int d = 0; d < 4; ++d) code = code * 10 + static_cast<std::int64_t>(rng.Below(8));
  return code;
}

std::int64_t RandomAltitude(Rng& rng, const FlightProfile& p) {
  // Counted in whole steps so results stay on the grid: an airliner has (41000 - 1500) / 25 = 1580
  // steps.
  const std::int64_t steps = (p.maxAltitude - p.minAltitude) / p.altitudeStep;
  return p.minAltitude + rng.Range(0, steps) * p.altitudeStep;
}

std::optional<std::int64_t> RandomVerticalRate(Rng& rng, bool onGround) {
  if (rng.Chance(0.08)) return std::nullopt;
  if (onGround || rng.Chance(0.3)) return 0;
  return rng.Range(-50, 50) * 64;
}

double RandomSpeed(Rng& rng, const FlightProfile& p, bool onGround) {
  // Airborne speed runs from 0.6 to 1.2 times cruise, so 270 to 540 knots for an airliner.
  return onGround ? 30.0 * rng.Unit() : p.cruiseKnots * (0.6 + 0.6 * rng.Unit());
}
