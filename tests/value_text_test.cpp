// A real's text form made outside the engine must be the engine's own, byte for byte: the writer
// binds it where the reader would have bound the engine's.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "db/ValueText.h"
#include "tests/RealSamples.h"

namespace {

class RealTextTest : public ::testing::Test {
 protected:
  RealTextTest() {
    EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    EXPECT_EQ(sqlite3_prepare_v2(db_, "SELECT ?1", -1, &select_, nullptr), SQLITE_OK);
  }
  ~RealTextTest() override {
    sqlite3_finalize(select_);
    sqlite3_close(db_);
  }

  // The engine's text form of `value`, as a read of the value as text gives it.
  std::string EngineText(double value) {
    sqlite3_reset(select_);
    sqlite3_bind_double(select_, 1, value);
    EXPECT_EQ(sqlite3_step(select_), SQLITE_ROW);
    const unsigned char* text = sqlite3_column_text(select_, 0);
    return text != nullptr ? reinterpret_cast<const char*>(text) : "(null)";
  }

  // The engine's printf with the format it renders a real with.
  static std::string EnginePrintf(double value) {
    char text[kRealTextSize];
    sqlite3_snprintf(static_cast<int>(kRealTextSize), text, "%!.15g", value);
    return text;
  }

  static std::string OurText(double value) {
    char text[kRealTextSize];
    RealAsText(value, text);
    return text;
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
};

TEST_F(RealTextTest, EdgeValuesReadAsTheEngineReadsThem) {
  const std::vector<double> values = {0.0,
                                      -0.0,
                                      0.1,
                                      1.0 / 3,
                                      3.0,
                                      -3.0,
                                      51.4775,
                                      1e15,
                                      1e16,
                                      123456789012345678.0,
                                      9007199254740993.0,
                                      1e300,
                                      -1e300,
                                      4.5e-308,
                                      std::numeric_limits<double>::denorm_min(),
                                      std::numeric_limits<double>::min(),
                                      std::numeric_limits<double>::max(),
                                      std::numeric_limits<double>::lowest(),
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity()};
  for (const double value : values) EXPECT_EQ(OurText(value), EngineText(value)) << value;
}

// Every bit pattern is a real somewhere: a million drawn at random, and a million of the kind a
// flight log holds (coordinates, speeds and tracks with a few decimals).
TEST_F(RealTextTest, MillionsOfRealsReadAsTheEngineReadsThem) {
  std::mt19937_64 random(20261216);
  std::uniform_real_distribution<double> coordinate(-180.0, 180.0);
  for (int i = 0; i < 1000000; ++i) {
    const uint64_t bits = random();
    double any = 0;
    std::memcpy(&any, &bits, sizeof any);
    const double logged = std::round(coordinate(random) * 1e5) / 1e5;
    for (const double value : {any, logged}) {
      if (std::isnan(value)) continue;  // the engine holds no NaN: it binds one as NULL
      ASSERT_EQ(OurText(value), EngineText(value)) << "bits " << bits;
    }
  }
}

// How the engine lays a real out, whole texts: where the positional form gives way to the
// exponent form, the ".0" it keeps, a negative zero read as zero, three-digit exponents, and
// rounding at the 15th digit that carries into a new leading digit.
TEST_F(RealTextTest, LayoutIsTheEngines) {
  static const struct {
    double value;
    const char* text;
  } kCases[] = {
      {0.0, "0.0"},
      {-0.0, "0.0"},
      {100.0, "100.0"},
      {-2.5, "-2.5"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {0.00001, "1.0e-05"},
      {-0.000012345, "-1.2345e-05"},
      {123456789012345.0, "123456789012345.0"},
      {99999999999999.99, "100000000000000.0"},
      {999999999999999.9, "1.0e+15"},
      {1e15, "1.0e+15"},
      {1234567890123456.0, "1.23456789012346e+15"},
      {9.9999999999999999e22, "1.0e+23"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {1e100, "1.0e+100"},
      {-1.5e-300, "-1.5e-300"},
      {std::numeric_limits<double>::max(), "1.79769313486232e+308"},
      {std::numeric_limits<double>::min(), "2.2250738585072e-308"},
      {std::numeric_limits<double>::denorm_min(), "4.94065645841247e-324"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(OurText(c.value), c.text) << c.text;
    EXPECT_EQ(EngineText(c.value), c.text) << c.text;
  }
}

// Every class of reals that is hard to get right (halfway at the 15th digit and the doubles
// next to it, whole numbers where the exponent form begins, powers of ten, subnormals, the
// extremes), each value and its negation against the engine's printf and against SQL's reading
// of it as text. The bench's checker runs the same classes at hundreds of times the count.
TEST_F(RealTextTest, EveryHardClassReadsAsTheEngineReadsIt) {
  std::mt19937_64 random(20261217);
  for (size_t c = 0; c < kRealClassCount; ++c) {
    for (int i = 0; i < 20000; ++i) {
      const double drawn = kRealClasses[c].draw(random);
      for (const double value : {drawn, -drawn}) {
        const std::string ours = OurText(value);
        ASSERT_EQ(ours, EnginePrintf(value)) << kRealClasses[c].name << " " << value;
        if (i % 8 == 0) {
          ASSERT_EQ(ours, EngineText(value)) << kRealClasses[c].name << " " << value;
        }
      }
    }
  }
}

}  // namespace
