// The engine's own text form of a value, made outside the engine.
#include "db/ValueText.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// The engine writes a real with 15 significant digits ("%!.15g"). It gets them by scaling the
// value into [1, 10) in long double, adding half a unit of the 15th digit and truncating, so
// its digits are the value's correctly rounded ones (half away from zero) except where the part
// past the 15th digit lies within its arithmetic's error of one half. We find the digits and
// that part exactly (to a thousandth of the 15th digit's unit) and decide ourselves only where
// the part is clearly away from one half; the rest, and every value that is not a finite
// number, the engine writes itself.
constexpr int kDigits = 15;
constexpr int kGuardDigits = 3;
constexpr int kGuardHalf = 500;  // one half of the 15th digit, in units of the last guard digit

// How far from one half, in units of the last guard digit, the engine's rounding may not be
// ours, for a value whose first digit is at 10^exponent. The engine's long double (64-bit
// significand) arithmetic misplaces a value below 10^100 by under 0.003 of the 15th digit's
// unit (about 50 roundings of 2^-64 each); above it, each factor 1e100 of its scale is a double
// 1.6e-17 too large, which lowers the scaled value by up to 0.016 of that unit per factor. The
// margins below are those bounds with room to spare (zendrik-real-text-check shows how near
// one half the engine's rounding is seen to stray): a value inside one costs what the engine's
// own printf costs, no more.
int EngineRoundingMargin(int exponent) {
  const int factors_of_1e100 = exponent >= 0 ? (exponent + 1) / 100 : 0;
  return 10 + 30 * factors_of_1e100;
}

// A finite non-negative real as the engine writes it: its 15 significant digits and the power
// of ten of the first.
struct Decimal {
  char digits[kDigits];
  int exponent = 0;
};

// The first 15 significant digits of a finite non-negative real, exactly, the power of ten of
// the first, and what lies past them, in thousandths of the 15th digit's unit (0 to 999,
// rounded down or to nearest: the margins above leave room for either).
struct Digits {
  uint64_t leading = 0;  // 10^14 <= leading < 10^15, or 0 for zero
  int exponent = 0;
  int past = 0;
};

constexpr uint64_t kLeadingLimit = 1000000000000000;  // 10^15
constexpr int kLowestScaled = -13;  // 10^(14 - -13) = 5^27 x 2^27: 5^27 still fits 64 bits

// base^0 to base^(count - 1).
template <uint64_t kBase, size_t kCount>
struct Powers {
  uint64_t at[kCount];
  constexpr Powers() : at() {
    uint64_t power = 1;
    for (uint64_t& at_k : at) {
      at_k = power;
      power *= kBase;
    }
  }
};
constexpr Powers<5, kDigits - kLowestScaled> kPowersOfFive;  // 5^0 to 5^27
constexpr Powers<10, 18> kPowersOfTen;                        // 10^0 to 10^17

// The digits by exact integer arithmetic, for a normal real whose first digit is at 10^-13 to
// 10^14 (the values a log holds): the real is m x 2^(b-52), so m x 5^k, shifted right by
// 52 - b - k, is the real times 10^k, whole part and fraction. False outside that range.
bool ScaledDigits(double magnitude, Digits& digits) {
  uint64_t bits = 0;
  std::memcpy(&bits, &magnitude, sizeof bits);
  const int biased = static_cast<int>(bits >> 52);
  if (biased == 0) return false;  // zero and subnormals
  const uint64_t significand = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  const int power_of_two = biased - 1023;  // magnitude in [2^b, 2^(b+1))
  // floor(b log10 2), the first digit's power of ten or one below it.
  int exponent = (power_of_two * 78913) >> 18;
  for (;;) {  // at most twice
    if (exponent < kLowestScaled || exponent > kDigits - 1) return false;
    const int k = kDigits - 1 - exponent;
    const int shift = 52 - power_of_two - k;  // 1 to 78 in this range
    const unsigned __int128 scaled =
        static_cast<unsigned __int128>(significand) * kPowersOfFive.at[k];
    const uint64_t leading = static_cast<uint64_t>(scaled >> shift);
    if (leading >= kLeadingLimit) {
      ++exponent;
      continue;
    }
    const unsigned __int128 rest = scaled & ((static_cast<unsigned __int128>(1) << shift) - 1);
    digits.leading = leading;
    digits.exponent = exponent;
    digits.past = static_cast<int>((rest * 1000) >> shift);
    return true;
  }
}

// The digits from the standard library's correctly rounded conversion, for any finite real.
bool PrintedDigits(double magnitude, Digits& digits) {
  // "d.ddddddddddddddddde+XXX": the first 18 significant digits, correctly rounded.
  char text[32];
  const std::to_chars_result end =
      std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific,
                    kDigits + kGuardDigits - 1);
  constexpr int kExponentMark = 1 + 1 + kDigits + kGuardDigits - 1;
  if (end.ec != std::errc() || end.ptr - text < kExponentMark + 3 || text[kExponentMark] != 'e') {
    return false;
  }
  int exponent = 0;
  for (const char* p = text + kExponentMark + 2; p < end.ptr; ++p) {
    exponent = exponent * 10 + *p - '0';
  }
  digits.exponent = text[kExponentMark + 1] == '-' ? -exponent : exponent;
  uint64_t leading = static_cast<uint64_t>(text[0] - '0');
  for (int i = 2; i < 1 + kDigits; ++i)
    leading = leading * 10 + static_cast<uint64_t>(text[i] - '0');
  digits.leading = leading;
  const char* guard = text + 1 + kDigits;
  digits.past = (guard[0] - '0') * 100 + (guard[1] - '0') * 10 + (guard[2] - '0');
  return true;
}

// A finite non-negative real as the engine rounds it: its 15 significant digits (`leading`, 0 for
// zero) and the power of ten of the first. False where the engine's rounding cannot be told for
// sure.
bool RoundAsTheEngine(double magnitude, Digits& rounded) {
  if (!ScaledDigits(magnitude, rounded) && !PrintedDigits(magnitude, rounded)) return false;
  const int margin = EngineRoundingMargin(rounded.exponent);
  if (rounded.past >= kGuardHalf - margin && rounded.past <= kGuardHalf + margin) return false;
  if (rounded.past > kGuardHalf && ++rounded.leading == kLeadingLimit) {
    rounded.leading /= 10;  // 9.99...9 became 10: one digit more before the point
    ++rounded.exponent;
  }
  rounded.past = 0;
  return true;
}

// The rounded digits as characters.
Decimal AsDecimal(const Digits& rounded) {
  Decimal decimal;
  // The last eight digits and the first seven, each in 32 bits, where dividing by ten is quicker.
  uint32_t last = static_cast<uint32_t>(rounded.leading % 100000000);
  uint32_t first = static_cast<uint32_t>(rounded.leading / 100000000);
  for (int i = kDigits - 1; i >= kDigits - 8; --i, last /= 10) {
    decimal.digits[i] = static_cast<char>('0' + last % 10);
  }
  for (int i = kDigits - 9; i >= 0; --i, first /= 10) {
    decimal.digits[i] = static_cast<char>('0' + first % 10);
  }
  decimal.exponent = rounded.exponent;
  return decimal;
}

// The number of digits "%!.15g" writes of `decimal` once its trailing zeros are dropped.
int SignificantDigits(const Decimal& decimal) {
  int significant = kDigits;
  while (significant > 1 && decimal.digits[significant - 1] == '0') --significant;
  return significant;
}

// 10^power in long double, 1 <= power <= 307, multiplied out as the engine's reading of a text
// does (by squaring), so that its rounding is the engine's too.
long double PowerOfTenAsTheEngine(int power) {
  long double ten_to_the_bit = 10.0;
  long double result = 1.0;
  for (;;) {
    if (power & 1) result *= ten_to_the_bit;
    power >>= 1;
    if (power == 0) break;
    ten_to_the_bit *= ten_to_the_bit;
  }
  return result;
}

char* WriteDigits(char* out, const char* digits, int count) {
  std::memcpy(out, digits, count);
  return out + count;
}

// Lays the digits out as "%!.15g" does: positional from 10^-4 up to 10^14, else with an
// exponent of at least two digits; trailing zeros dropped, but never the one digit after the
// point ("3.0", "1.0e+300").
void WriteAsTheEngine(bool negative, const Decimal& decimal, char (&text)[kRealTextSize]) {
  const int significant = SignificantDigits(decimal);
  const int exponent = decimal.exponent;
  char* out = text;
  if (negative) *out++ = '-';
  if (exponent < -4 || exponent > kDigits - 1) {
    *out++ = decimal.digits[0];
    *out++ = '.';
    out = significant > 1 ? WriteDigits(out, decimal.digits + 1, significant - 1)
                          : WriteDigits(out, "0", 1);
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude >= 100) {
      *out++ = static_cast<char>('0' + magnitude / 100);
      magnitude %= 100;
    }
    *out++ = static_cast<char>('0' + magnitude / 10);
    *out++ = static_cast<char>('0' + magnitude % 10);
  } else if (exponent >= 0) {
    const int whole = exponent + 1;
    out = WriteDigits(out, decimal.digits, whole);
    *out++ = '.';
    out = significant > whole ? WriteDigits(out, decimal.digits + whole, significant - whole)
                              : WriteDigits(out, "0", 1);
  } else {
    out = WriteDigits(out, "0.0000", 1 - exponent);
    out = WriteDigits(out, decimal.digits, significant);
  }
  *out = '\0';
}

}  // namespace

void RealAsText(double value, char (&text)[kRealTextSize]) {
  Digits rounded;
  if (std::isfinite(value) && RoundAsTheEngine(std::fabs(value), rounded)) {
    WriteAsTheEngine(value < 0, AsDecimal(rounded), text);
    return;
  }
  // The engine's printf, with the format it renders a real with when asked for text.
  sqlite3_snprintf(static_cast<int>(kRealTextSize), text, "%!.15g", value);
}

bool RealAsReadBack(double value, double& stored) {
  // The engine's arithmetic is long double's; where that is no wider than a double here, its
  // steps could not be followed for sure.
  if (std::numeric_limits<long double>::digits != 64) return false;
  Digits rounded;
  if (!std::isfinite(value) || !RoundAsTheEngine(std::fabs(value), rounded)) return false;
  if (rounded.leading == 0) {
    stored = 0.0;  // the text of either zero is "0.0"
    return true;
  }
  // The digits the text shows, as one integer: the significant ones, ...
  uint64_t significant_digits = rounded.leading;
  int significant = kDigits;
  while (significant_digits % 10 == 0) {
    significant_digits /= 10;
    --significant;
  }
  // ... then the zeros written after them: the rest of the whole part and "0" after the point
  // where nothing else goes there ("3.0", "100.0", "1.0e+300").
  const int exponent = rounded.exponent;
  const bool positional = exponent >= -4 && exponent <= kDigits - 1;
  int zeros = 0;
  if (positional && exponent >= 0 && significant <= exponent + 1) {
    zeros = exponent + 2 - significant;
  } else if (!positional && significant == 1) {
    zeros = 1;
  }
  // The engine gathers all of them, then makes the power of ten smaller as the digits allow: it
  // takes the written zeros off again while the power is negative (the significant digits end
  // in another digit) and adds zeros while it is positive and the digits stay below 2^63 / 10.
  int power = exponent - (significant + zeros - 1);
  const int zeros_taken_off = power < 0 ? std::min(zeros, -power) : 0;
  int64_t digits = static_cast<int64_t>(significant_digits * kPowersOfTen.at[zeros - zeros_taken_off]);
  power += zeros_taken_off;
  while (power > 0 && digits < std::numeric_limits<int64_t>::max() / 10) {
    digits *= 10;
    --power;
  }
  if (value < 0) digits = -digits;
  if (power == 0) {
    stored = static_cast<double>(digits);
    return true;
  }
  // Past 10^307 the engine takes other steps, which are left to it.
  if (power > 307 || power < -307) return false;
  // One multiplication or division by the power of ten, rounded to a double once.
  const long double scale = PowerOfTenAsTheEngine(power < 0 ? -power : power);
  stored = static_cast<double>(power < 0 ? static_cast<long double>(digits) / scale
                                         : static_cast<long double>(digits) * scale);
  return true;
}
