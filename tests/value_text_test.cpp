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

}  // namespace
