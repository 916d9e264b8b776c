// zendrik-real-text-check: compares the text form we make of a real with the engine's own over
// many reals of each hard class, and the real we bind for that text in a numeric column with the
// engine's own reading of the text; counts how often we ask the engine, and times both ways.
// Usage: zendrik-real-text-check [VALUES_PER_CLASS]   (each value also checked negated)
// Prints per class: values compared, of them also through SQL, mismatches, the share RealAsText
// left to the engine, values read back by RealAsReadBack and how many of them differ from the
// engine's reading (to the bit), wall seconds of the comparison, and processor ns per value of each way;
// then how near one half the engine's own rounding strays from correct rounding.
// Exit status 0 when every text and every real read back matched, 1 otherwise.
#include <sqlite3.h>

#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "db/ValueText.h"
#include "tests/RealSamples.h"

// The program is linked with --wrap=sqlite3_snprintf: every call RealAsText makes to the
// engine's printf passes here and is counted; the reference texts below call the engine directly.
extern "C" {
char* __real_sqlite3_snprintf(int size, char* text, const char* format, ...);
static uint64_t engine_calls = 0;
char* __wrap_sqlite3_snprintf(int size, char* text, const char* format, ...) {
  ++engine_calls;
  va_list arguments;
  va_start(arguments, format);
  char* written = sqlite3_vsnprintf(size, text, format, arguments);
  va_end(arguments);
  return written;
}
}

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// The text the engine gives when SQL reads a bound real as text.
class SqlText {
 public:
  SqlText() {
    sqlite3_open(":memory:", &db_);
    sqlite3_prepare_v2(db_, "SELECT CAST(?1 AS TEXT)", -1, &select_, nullptr);
    sqlite3_prepare_v2(db_, "SELECT ?1", -1, &read_back_, nullptr);
  }
  ~SqlText() {
    sqlite3_finalize(select_);
    sqlite3_finalize(read_back_);
    sqlite3_close(db_);
  }
  SqlText(const SqlText&) = delete;
  SqlText& operator=(const SqlText&) = delete;

  const char* Of(double value) {
    sqlite3_reset(select_);
    sqlite3_bind_double(select_, 1, value);
    if (sqlite3_step(select_) != SQLITE_ROW) return "(no row)";
    const unsigned char* text = sqlite3_column_text(select_, 0);
    return text != nullptr ? reinterpret_cast<const char*>(text) : "(null)";
  }

  // The real the engine reads from `text`, with the reading a numeric column's affinity makes.
  double ReadBack(const char* text) {
    sqlite3_reset(read_back_);
    sqlite3_bind_text(read_back_, 1, text, -1, SQLITE_STATIC);
    if (sqlite3_step(read_back_) != SQLITE_ROW) return std::nan("");
    return sqlite3_column_double(read_back_, 0);
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
  sqlite3_stmt* read_back_ = nullptr;
};

struct Tally {
  uint64_t compared = 0;
  uint64_t through_sql = 0;
  uint64_t engine_asked = 0;
  uint64_t mismatched = 0;
  uint64_t read_back = 0;
  uint64_t read_back_mismatched = 0;
};

// Compares every drawn value and its negation with the engine's printf, and one in 64 also
// with SQL's reading of it as text.
Tally Compare(const RealClass& real_class, uint64_t count, std::mt19937_64& random, SqlText& sql) {
  Tally tally;
  const uint64_t calls_before = engine_calls;
  char ours[kRealTextSize];
  char engine[kRealTextSize];
  for (uint64_t i = 0; i < count; ++i) {
    const double drawn = real_class.draw(random);
    for (const double value : {drawn, -drawn}) {
      RealAsText(value, ours);
      __real_sqlite3_snprintf(static_cast<int>(kRealTextSize), engine, "%!.15g", value);
      ++tally.compared;
      bool same = std::strcmp(ours, engine) == 0;
      if (i % 64 == 0) {
        ++tally.through_sql;
        same = same && std::strcmp(ours, sql.Of(value)) == 0;
      }
      if (!same && ++tally.mismatched <= 5) {
        std::printf("  MISMATCH %a: ours %s, engine %s\n", value, ours, engine);
      }
      double read_back = 0;
      if (RealAsReadBack(value, read_back)) {
        ++tally.read_back;
        const double engine_read_back = sql.ReadBack(engine);
        if (std::memcmp(&read_back, &engine_read_back, sizeof read_back) != 0 &&
            ++tally.read_back_mismatched <= 5) {
          std::printf("  READ BACK MISMATCH %a (%s): ours %a, engine %a\n", value, engine,
                      read_back, engine_read_back);
        }
      }
    }
  }
  tally.engine_asked = engine_calls - calls_before;
  return tally;
}

// This thread's processor time in seconds: on a machine other processes share, the time the
// conversions took, not the time they waited.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec * 1e-9;
}

// Processor nanoseconds per value of the engine's printf and of RealAsText over the same
// values; the best of three passes, so that a pass slowed by other processes does not count.
void Time(const std::vector<double>& values, double& engine_ns, double& ours_ns) {
  char text[kRealTextSize];
  volatile char sink = 0;
  engine_ns = ours_ns = 1e18;
  for (int pass = 0; pass < 3; ++pass) {
    double start = ThreadSeconds();
    for (const double value : values) {
      __real_sqlite3_snprintf(static_cast<int>(kRealTextSize), text, "%!.15g", value);
      sink = sink + text[1];
    }
    const double engine = (ThreadSeconds() - start) * 1e9 / values.size();
    start = ThreadSeconds();
    for (const double value : values) {
      RealAsText(value, text);
      sink = sink + text[1];
    }
    const double ours = (ThreadSeconds() - start) * 1e9 / values.size();
    if (engine < engine_ns) engine_ns = engine;
    if (ours < ours_ns) ours_ns = ours;
  }
}

// How near one half of the 15th digit's unit the engine still rounds otherwise than correct
// rounding (half away from zero) does, worst seen by range of magnitude, over reals near such
// halves: what RealAsText's margins must cover. Correct digits come from a 40-digit to_chars.
void ShowEngineDeviation(uint64_t count, std::mt19937_64& random) {
  static const char* const kRanges[] = {"below 1e100", "1e100 to 1e200", "1e200 to 1e300",
                                        "1e300 and above"};
  uint64_t seen[4] = {};
  uint64_t otherwise[4] = {};
  double nearest[4] = {};
  const RealClass& halfway = kRealClasses[3];
  for (uint64_t i = 0; i < count; ++i) {
    double value = halfway.draw(random);
    for (int steps = std::uniform_int_distribution<int>(-40, 40)(random); steps != 0;) {
      value = steps > 0 ? std::nextafter(value, 2 * value) : std::nextafter(value, 0.0);
      steps += steps > 0 ? -1 : 1;
    }
    if (!(value > 0) || !std::isfinite(value)) continue;
    char exact[64];
    *std::to_chars(exact, exact + sizeof exact - 1, value, std::chars_format::scientific, 39).ptr =
        '\0';
    std::string digits = exact[0] + std::string(exact + 2, 39);
    const int exponent = std::atoi(std::strchr(exact, 'e') + 1);
    const double past = std::strtod(("0." + digits.substr(15)).c_str(), nullptr);
    std::string correct = digits.substr(0, 15);
    if (past >= 0.5) {
      int at = 14;
      for (; at >= 0 && correct[at] == '9'; --at) correct[at] = '0';
      if (at >= 0)
        ++correct[at];
      else
        correct = "1" + correct.substr(0, 14);
    }
    char engine_text[kRealTextSize];
    __real_sqlite3_snprintf(static_cast<int>(kRealTextSize), engine_text, "%!.14e", value);
    std::string engine;
    for (const char* p = engine_text; *p != '\0' && *p != 'e'; ++p) {
      if (*p >= '0' && *p <= '9') engine += *p;
    }
    engine.resize(15, '0');
    const int range = exponent < 100 ? 0 : exponent < 200 ? 1 : exponent < 300 ? 2 : 3;
    ++seen[range];
    if (engine != correct) {
      ++otherwise[range];
      if (std::fabs(past - 0.5) > nearest[range]) nearest[range] = std::fabs(past - 0.5);
    }
  }
  std::printf(
      "\nthe engine's rounding near one half of the 15th digit, against correct rounding\n");
  std::printf("%-30s %12s %12s %16s\n", "magnitude", "reals", "not correct", "worst |past-1/2|");
  for (int range = 0; range < 4; ++range) {
    std::printf("%-30s %12" PRIu64 " %12" PRIu64 " %16.5f\n", kRanges[range], seen[range],
                otherwise[range], nearest[range]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t per_class = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 5000000;
  std::printf("engine %s; %" PRIu64 " values per class, each also negated\n", sqlite3_libversion(),
              per_class);
  std::printf("%-30s %12s %10s %10s %8s %12s %10s %9s %11s %9s\n", "class", "compared",
              "via SQL", "mismatch", "engine%", "read back", "mismatch", "seconds", "engine ns",
              "ours ns");
  std::mt19937_64 random(20261216);
  SqlText sql;
  Tally total;
  const Clock::time_point start = Clock::now();
  for (size_t c = 0; c < kRealClassCount; ++c) {
    const RealClass& real_class = kRealClasses[c];
    const Clock::time_point class_start = Clock::now();
    const Tally tally = Compare(real_class, per_class, random, sql);
    const double seconds = Seconds(class_start);
    std::vector<double> sample(1000000);  // Windows counts thread time in 10 ms steps
    for (double& value : sample) value = real_class.draw(random);
    double engine_ns = 0;
    double ours_ns = 0;
    Time(sample, engine_ns, ours_ns);
    std::printf("%-30s %12" PRIu64 " %10" PRIu64 " %10" PRIu64 " %8.3f %12" PRIu64 " %10" PRIu64
                " %9.1f %11.0f %9.0f\n",
                real_class.name, tally.compared, tally.through_sql, tally.mismatched,
                100.0 * tally.engine_asked / tally.compared, tally.read_back,
                tally.read_back_mismatched, seconds, engine_ns, ours_ns);
    total.compared += tally.compared;
    total.through_sql += tally.through_sql;
    total.engine_asked += tally.engine_asked;
    total.mismatched += tally.mismatched;
    total.read_back += tally.read_back;
    total.read_back_mismatched += tally.read_back_mismatched;
  }
  std::printf("%-30s %12" PRIu64 " %10" PRIu64 " %10" PRIu64 " %8.3f %12" PRIu64 " %10" PRIu64
              " %9.1f\n",
              "all", total.compared, total.through_sql, total.mismatched,
              100.0 * total.engine_asked / total.compared, total.read_back,
              total.read_back_mismatched, Seconds(start));
  ShowEngineDeviation(per_class / 5, random);
  return total.mismatched == 0 && total.read_back_mismatched == 0 ? 0 : 1;
}
