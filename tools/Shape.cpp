// The shapes' values and how the Shaper bends each row's values towards its shape.
#include "Shape.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

namespace {

const ShapeName kShapes[] = {
    {"standard", Shape::Standard},
    {"text-heavy", Shape::TextHeavy},
    {"nulls", Shape::Nulls},
    {"int-limits", Shape::IntLimits},
    {"full-reals", Shape::FullReals},
    {"id-gaps", Shape::IdGaps},
    {"flights-index", Shape::FlightsIndex},
};

const std::int64_t kIntExtremes[] = {
    std::numeric_limits<std::int64_t>::max(),
    std::numeric_limits<std::int64_t>::min(),
    -std::numeric_limits<std::int64_t>::max(),
    std::numeric_limits<std::int64_t>::max() - 1,
    std::numeric_limits<std::int64_t>::min() + 1,
    9007199254740993,  // 2^53 + 1: no double holds it
    -9007199254740993,
    4611686018427387904,  // 2^62
    999999999999999999,
    -1000000000000000000,
    2147483648,  // just past 32 bits, both ways
    -2147483649,
    4294967296,
};

const double kAwkwardReals[] = {
    std::numeric_limits<double>::denorm_min(),
    -std::numeric_limits<double>::denorm_min(),
    0x0.fffffffffffffp-1022,  // the largest subnormal
    std::numeric_limits<double>::min(),
    1e308,
    -1e308,
    std::numeric_limits<double>::max(),
    -std::numeric_limits<double>::max(),
    -0.0,
    0.30000000000000004,  // 0.1 + 0.2; 17 digits to read back
    0.1,
    1.0 / 3.0,
    51.477499999999992,
    -87.904801388888891,
    123456789012345.67,
    9007199254740994.0,  // integral, beyond 2^53
    2.5e-310,
};

// Byte sequences that are not UTF-8: stray bytes, a surrogate, an overlong form, a code
// point past U+10FFFF and a sequence cut short.
const char* const kInvalidUtf8[] = {
    "\xff", "\xfe\xfe", "\xc3", "\x80", "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80", "\xe2\x82",
};

const char* const kNoteWords[] = {
    "O'Hare",       "pilot's",  "crew's",     "approach",  "go-around", "runway",  "27R",
    "Zürich",       "Überflug", "Ålesund",    "Côte",      "d'Ivoire",  "naïve",   "Réunion",
    "東京",         "羽田",     "✈",          "𝔸𝕚𝕣",       "—",         "½",       "holding",
    "diverted",     "squawk",   "7700",       "cancelled", "formation", "low",     "pass",
    "photographed", "livery",   "l'aéroport", "Москва",    "Ελλάδα",    "weather", "ILS",
};

}  // namespace

const ShapeName* FindShape(const char* name) {
  for (const ShapeName& s : kShapes)
    if (std::strcmp(name, s.name) == 0) return &s;
  return nullptr;
}

std::int64_t Shaper::Id(std::int64_t plain, bool nearEnd) {
  if (shape_ != Shape::IdGaps) return plain;
  const std::int64_t step = 7 * (plain - lastPlain_);
  std::int64_t id = lastId_ + step + (rng_.Chance(0.05) ? rng_.Range(1, 100000) : 0);
  if (nearEnd) id = std::max(id, (std::int64_t{1} << 62) - 1000 + step);
  lastPlain_ = plain;
  lastId_ = id;
  return id;
}

void Shaper::Apply(char kind, std::size_t column, Value& v) {
  if (kind == '-') return;
  switch (shape_) {
    case Shape::Nulls:
      if (rng_.Chance(0.5)) v = Value{};
      break;
    case Shape::TextHeavy:
      LengthenText(kind, v);
      break;
    case Shape::IntLimits:
      if (kind == 'i' && v.type == Value::Type::Int) StretchInt(column, v);
      break;
    case Shape::FullReals:
      if (kind == 'r' && v.type == Value::Type::Real) SharpenReal(column, v);
      break;
    default:
      break;
  }
}

void Shaper::LengthenText(char kind, Value& v) {
  if (kind == 'n' && v.type == Value::Type::Text) v.t = Words(20, 120);
  if (kind == 'm' && (row_ < std::size(kInvalidUtf8) || rng_.Chance(0.6))) {
    v.type = Value::Type::Text;
    v.t = Words(150, 900);
  }
}

void Shaper::StretchInt(std::size_t column, Value& v) {
  // The first rows hold every extreme in every column.
  if (row_ < std::size(kIntExtremes)) {
    v.i = kIntExtremes[(row_ + column) % std::size(kIntExtremes)];
  } else if (rng_.Chance(0.3)) {
    v.i = LargeInt();
  }
}

void Shaper::SharpenReal(std::size_t column, Value& v) {
  if (row_ < std::size(kAwkwardReals)) {
    v.r = kAwkwardReals[(row_ + column) % std::size(kAwkwardReals)];
  } else if (rng_.Chance(0.5)) {
    v.r = AwkwardReal();
  }
}

// Words to at least `min` bytes and at most about `max`, with apostrophes, non-ASCII
// letters and in a few texts bytes that are not UTF-8 at all. The first rows' texts end
// in each such sequence in turn.
std::string Shaper::Words(std::size_t min, std::size_t max) {
  const std::size_t target = min + rng_.Below(max - min + 1);
  std::string out;
  while (out.size() < target) {
    if (!out.empty()) out += ' ';
    out += rng_.Pick(kNoteWords);
  }
  if (rng_.Chance(0.03)) {
    const std::size_t space = out.find(' ', rng_.Below(out.size()));
    out.insert(space == std::string::npos ? out.size() : space, rng_.Pick(kInvalidUtf8));
  }
  if (row_ < std::size(kInvalidUtf8)) out += kInvalidUtf8[row_];
  return out;
}

std::int64_t Shaper::LargeInt() {
  if (rng_.Chance(0.3)) return rng_.Pick(kIntExtremes);
  // Anything from 2^40 up to 2^63 - 1 in size, either sign.
  const auto magnitude = static_cast<std::int64_t>(rng_.Next() >> (1 + rng_.Below(23)));
  return rng_.Chance(0.5) ? -magnitude : magnitude;
}

double Shaper::AwkwardReal() {
  const double roll = rng_.Unit();
  if (roll < 0.3) return rng_.Pick(kAwkwardReals);
  if (roll < 0.6) return AnyFiniteDouble();
  return ShortDigitsMiss();
}

// Any finite double at all, by its bits; a quarter of them subnormal.
double Shaper::AnyFiniteDouble() {
  const bool subnormal = rng_.Chance(0.25);
  for (;;) {
    std::uint64_t bits = rng_.Next();
    if (subnormal) bits &= 0x800FFFFFFFFFFFFFULL;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (std::isfinite(d)) return d;
  }
}

// One that 16 significant digits do not bring back: about half of all doubles.
double Shaper::ShortDigitsMiss() {
  for (;;) {
    const double d = (rng_.Unit() * 2.0 - 1.0) * 180.0;
    char text[32];
    std::snprintf(text, sizeof text, "%.16g", d);
    if (std::strtod(text, nullptr) != d) return d;
  }
}
