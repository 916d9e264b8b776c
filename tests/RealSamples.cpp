// Reals whose text form is easy to get wrong, drawn at random by class.
#include "tests/RealSamples.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

int Uniform(std::mt19937_64& random, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(random);
}

uint64_t UniformU64(std::mt19937_64& random, uint64_t low, uint64_t high) {
  return std::uniform_int_distribution<uint64_t>(low, high)(random);
}

double FromBits(uint64_t bits) {
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The double nearest `digits` x 10^exponent, as a reader of the decimal text gets it.
double NearestDouble(const char* digits, int exponent) {
  char text[64];
  std::snprintf(text, sizeof text, "%se%d", digits, exponent);
  return std::strtod(text, nullptr);
}

// `steps` doubles up (positive) or down from `value`, staying finite and non-negative.
double Step(double value, int steps) {
  for (; steps > 0; --steps) value = std::nextafter(value, std::numeric_limits<double>::infinity());
  for (; steps < 0 && value > 0; ++steps) value = std::nextafter(value, 0.0);
  return std::isfinite(value) ? value : std::numeric_limits<double>::max();
}

// A decimal of `digits` significant digits, its first anywhere from 10^-330 to 10^308 (those
// below the smallest subnormal read as zero, those above the largest double as the largest).
double Decimal(std::mt19937_64& random, int digits) {
  uint64_t low = 1;
  for (int i = 1; i < digits; ++i) low *= 10;
  char text[24];
  std::snprintf(text, sizeof text, "%llu",
                static_cast<unsigned long long>(UniformU64(random, low, low * 10 - 1)));
  const double value = NearestDouble(text, Uniform(random, -330, 308) - (digits - 1));
  return std::isfinite(value) ? value : std::numeric_limits<double>::max();
}

double AnyBits(std::mt19937_64& random) {
  for (;;) {
    const double value = FromBits(random() >> 1);  // sign bit clear
    if (std::isfinite(value)) return value;
  }
}

double ShortDecimal(std::mt19937_64& random) { return Decimal(random, Uniform(random, 1, 15)); }

double LongDecimal(std::mt19937_64& random) { return Decimal(random, Uniform(random, 16, 17)); }

// Exactly half a unit of the 15th digit past a 15-digit decimal, as near as a double gets, and
// the doubles next to that.
double HalfwayAt15thDigit(std::mt19937_64& random) {
  char text[24];
  std::snprintf(
      text, sizeof text, "%llu5",
      static_cast<unsigned long long>(UniformU64(random, 100000000000000ULL, 999999999999999ULL)));
  const double value = NearestDouble(text, Uniform(random, -330, 308) - 15);
  return Step(std::isfinite(value) ? value : std::numeric_limits<double>::max(),
              Uniform(random, -2, 2));
}

// Whole numbers and eighths around 10^14, 10^15 and 10^16, where the positional form gives way
// to the exponent form and where doubles stop holding every whole number.
double NearPowerOfTenWhole(std::mt19937_64& random) {
  static const double kPowers[] = {1e14, 1e15, 1e16};
  const double whole = kPowers[Uniform(random, 0, 2)] + Uniform(random, -(1 << 20), 1 << 20);
  return whole + Uniform(random, 0, 7) / 8.0;
}

double PowerOfTenAndNeighbours(std::mt19937_64& random) {
  return Step(NearestDouble("1", Uniform(random, -323, 308)), Uniform(random, -3, 3));
}

double Subnormal(std::mt19937_64& random) {
  return FromBits(UniformU64(random, 1, (uint64_t{1} << 52) - 1));
}

// The largest and smallest doubles, normal and subnormal, and those next to them.
double Extreme(std::mt19937_64& random) {
  static const double kExtremes[] = {std::numeric_limits<double>::max(),
                                     std::numeric_limits<double>::min(),
                                     std::numeric_limits<double>::denorm_min()};
  return Step(kExtremes[Uniform(random, 0, 2)], Uniform(random, -16, 16));
}

// What a flight log holds: coordinates, altitudes, speeds and tracks with a few decimals.
double Logged(std::mt19937_64& random) {
  static const double kScales[] = {1.0, 10.0, 100.0, 1e3, 1e4, 1e5, 1e6, 1e7};
  const double scale = kScales[Uniform(random, 0, 7)];
  return std::round(std::uniform_real_distribution<double>(0, 50000)(random) * scale) / scale;
}

}  // namespace

const RealClass kRealClasses[] = {
    {"random bit patterns", AnyBits},
    {"decimals of 1-15 digits", ShortDecimal},
    {"decimals of 16-17 digits", LongDecimal},
    {"halfway at the 15th digit", HalfwayAt15thDigit},
    {"whole numbers near 1e14-1e16", NearPowerOfTenWhole},
    {"powers of ten and neighbours", PowerOfTenAndNeighbours},
    {"subnormals", Subnormal},
    {"largest and smallest", Extreme},
    {"flight-log values", Logged},
};
const size_t kRealClassCount = sizeof kRealClasses / sizeof kRealClasses[0];
