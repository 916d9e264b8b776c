// The shapes of log: the same log bent towards one kind of awkward content, to see how the
// converter copes with it, and the Shaper that bends each value on its way into a row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Rng.h"

enum class Shape { Standard, TextHeavy, Nulls, IntLimits, FullReals, IdGaps, FlightsIndex };

struct ShapeName {
  const char* name;
  Shape shape;
};
// The shape called `name` on the command line, or nullptr.
const ShapeName* FindShape(const char* name);

// One value on its way to a bound parameter.
struct Value {
  enum class Type { Null, Int, Real, Text } type = Type::Null;
  std::int64_t i = 0;
  double r = 0;
  std::string t;
};

// What a shape may do to each bound value is given as one letter per parameter of an INSERT:
//   -  nothing (ids, references, NOT NULL columns, flags)
//   T  nullable date-time text        s  nullable short text
//   n  nullable name: callsign, registration, type and the like
//   m  nullable note                  i  nullable integer        r  nullable real
//
// Each table's values pass through a Shaper of their own, which draws from a random stream of
// its own, so that the standard streams, and with them the standard log, are the same whatever
// a shape does.
class Shaper {
 public:
  Shaper(Shape shape, std::uint64_t seed) : shape_(shape), rng_(seed) {}

  bool ChangesValues() const {
    return shape_ == Shape::TextHeavy || shape_ == Shape::Nulls || shape_ == Shape::IntLimits ||
           shape_ == Shape::FullReals;
  }

  // The row id to store for the `plain` one; rising with it. `nearEnd` rows jump close to
  // 2^62, where an id squeezed through a narrower type would show.
  std::int64_t Id(std::int64_t plain, bool nearEnd);

  // Bends the value bound to parameter `column` (0-based) of kind `kind`.
  void Apply(char kind, std::size_t column, Value& v);

  void EndRow() { ++row_; }

 private:
  void LengthenText(char kind, Value& v);
  void StretchInt(std::size_t column, Value& v);
  void SharpenReal(std::size_t column, Value& v);
  std::string Words(std::size_t min, std::size_t max);
  std::int64_t LargeInt();
  double AwkwardReal();
  double AnyFiniteDouble();
  double ShortDigitsMiss();

  Shape shape_;
  Rng rng_;
  std::size_t row_ = 0;
  std::int64_t lastPlain_ = 0;
  std::int64_t lastId_ = 0;
};
