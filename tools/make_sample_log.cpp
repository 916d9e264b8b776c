// zendrik-sample: writes a deterministic, realistic flight-log database (.sqb) for tests,
// demos and the benchmark: Aircraft, Flights and Sessions with the columns the converter
// reads, plus the extra columns and tables a real log carries. --shape bends it towards one
// kind of awkward content (long texts, NULLs, integer limits, awkward reals, sparse ids, an
// index the converter's scan may use).

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

constexpr const char* kProgram = "zendrik-sample";
constexpr const char* kUsage =
    "zendrik-sample OUTPUT.sqb [--aircraft N] [--flights N] [--sessions N] [--seed S] [--force]\n"
    "                      [--shape standard|text-heavy|nulls|int-limits|full-reals|id-gaps|"
    "flights-index]";
constexpr std::uint64_t kDefaultSeed = 20190714;

// Generation failures travel as this and are reported once, in main.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------------------------------
// Random numbers: splitmix64, so the output is the same with every compiler and library.

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}

  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1) with all 53 bits used, so derived reals carry full precision.
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  // Uniform in [0, n); the modulo bias is far below anything a sample could show.
  std::uint64_t Below(std::uint64_t n) { return Next() % n; }
  std::int64_t Range(std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(Below(static_cast<std::uint64_t>(hi - lo) + 1));
  }
  bool Chance(double p) { return Unit() < p; }
  template <typename T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(N)];
  }

 private:
  std::uint64_t state_;
};

// ---------------------------------------------------------------------------------------
// Date-time texts in the log's own form, "2019-07-14 18:03:22.123" (UTC, no time zone).

constexpr std::int64_t kMsPerSecond = 1000;
constexpr std::int64_t kMsPerMinute = 60 * kMsPerSecond;
constexpr std::int64_t kMsPerHour = 60 * kMsPerMinute;
constexpr std::int64_t kMsPerDay = 24 * kMsPerHour;

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(int y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::int64_t MsFromCivil(int y, unsigned m, unsigned d, int hh, int mm) {
  return DaysFromCivil(y, m, d) * kMsPerDay + hh * kMsPerHour + mm * kMsPerMinute;
}

std::string FormatTime(std::int64_t ms) {
  std::int64_t days = ms / kMsPerDay;
  std::int64_t rest = ms % kMsPerDay;
  if (rest < 0) {
    rest += kMsPerDay;
    --days;
  }
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const long long year = static_cast<long long>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
  char text[40];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02d:%02d:%02d.%03d", year, month, day,
                static_cast<int>(rest / kMsPerHour), static_cast<int>(rest / kMsPerMinute % 60),
                static_cast<int>(rest / kMsPerSecond % 60), static_cast<int>(rest % 1000));
  return text;
}

// ---------------------------------------------------------------------------------------
// Shapes: the same log bent towards one kind of awkward content, to see how the converter
// copes with it. Each shape draws from random streams of its own, so the standard shape
// writes exactly the log it always did.

enum class Shape { Standard, TextHeavy, Nulls, IntLimits, FullReals, IdGaps, FlightsIndex };

struct ShapeName {
  const char* name;
  Shape shape;
};
const ShapeName kShapes[] = {
    {"standard", Shape::Standard},     {"text-heavy", Shape::TextHeavy}, {"nulls", Shape::Nulls},
    {"int-limits", Shape::IntLimits},  {"full-reals", Shape::FullReals}, {"id-gaps", Shape::IdGaps},
    {"flights-index", Shape::FlightsIndex},
};

// One value on its way to a bound parameter.
struct Value {
  enum class Type { Null, Int, Real, Text } type = Type::Null;
  std::int64_t i = 0;
  double r = 0;
  std::string t;
};

// What a shape may do to each bound value, one letter per parameter of an INSERT:
//   -  nothing (ids, references, NOT NULL columns, flags)
//   T  nullable date-time text        s  nullable short text
//   n  nullable name: callsign, registration, type and the like
//   m  nullable note                  i  nullable integer        r  nullable real
constexpr const char* kSessionKinds = "---T";
constexpr const char* kAircraftKinds = "--T-ssnnsnssnsn-sm";
constexpr const char* kFlightKinds = "----Tn" "iiiiiii" "--" "rrrrrr" "iiii" "rr" "ii" "---" "m";

const std::int64_t kIntExtremes[] = {
    std::numeric_limits<std::int64_t>::max(),
    std::numeric_limits<std::int64_t>::min(),
    -std::numeric_limits<std::int64_t>::max(),
    std::numeric_limits<std::int64_t>::max() - 1,
    std::numeric_limits<std::int64_t>::min() + 1,
    9007199254740993,   // 2^53 + 1: no double holds it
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
    "O'Hare",      "pilot's",  "crew's",      "approach",    "go-around", "runway",  "27R",
    "Zürich",      "Überflug", "Ålesund",     "Côte",        "d'Ivoire",  "naïve",   "Réunion",
    "東京",        "羽田",     "✈",           "𝔸𝕚𝕣",         "—",         "½",       "holding",
    "diverted",    "squawk",   "7700",        "cancelled",   "formation", "low",     "pass",
    "photographed", "livery",  "l'aéroport",  "Москва",      "Ελλάδα",    "weather", "ILS",
};

class Shaper {
 public:
  Shaper(Shape shape, std::uint64_t seed) : shape_(shape), rng_(seed) {}

  bool ChangesValues() const {
    return shape_ == Shape::TextHeavy || shape_ == Shape::Nulls || shape_ == Shape::IntLimits ||
           shape_ == Shape::FullReals;
  }

  // The row id to store for the `plain` one; rising with it. `nearEnd` rows jump close to
  // 2^62, where an id squeezed through a narrower type would show.
  std::int64_t Id(std::int64_t plain, bool nearEnd) {
    if (shape_ != Shape::IdGaps) return plain;
    const std::int64_t step = 7 * (plain - lastPlain_);
    std::int64_t id = lastId_ + step + (rng_.Chance(0.05) ? rng_.Range(1, 100000) : 0);
    if (nearEnd) id = std::max(id, (std::int64_t{1} << 62) - 1000 + step);
    lastPlain_ = plain;
    lastId_ = id;
    return id;
  }

  // Bends the value bound to parameter `column` (0-based) of kind `kind`.
  void Apply(char kind, std::size_t column, Value& v) {
    if (kind == '-') return;
    switch (shape_) {
      case Shape::Nulls:
        if (rng_.Chance(0.5)) v = Value{};
        break;
      case Shape::TextHeavy:
        if (kind == 'n' && v.type == Value::Type::Text) v.t = Words(20, 120);
        if (kind == 'm' && (row_ < std::size(kInvalidUtf8) || rng_.Chance(0.6))) {
          v.type = Value::Type::Text;
          v.t = Words(150, 900);
        }
        break;
      case Shape::IntLimits:
        if (kind == 'i' && v.type == Value::Type::Int) {
          // The first rows hold every extreme in every column.
          if (row_ < std::size(kIntExtremes)) {
            v.i = kIntExtremes[(row_ + column) % std::size(kIntExtremes)];
          } else if (rng_.Chance(0.3)) {
            v.i = LargeInt();
          }
        }
        break;
      case Shape::FullReals:
        if (kind == 'r' && v.type == Value::Type::Real) {
          if (row_ < std::size(kAwkwardReals)) {
            v.r = kAwkwardReals[(row_ + column) % std::size(kAwkwardReals)];
          } else if (rng_.Chance(0.5)) {
            v.r = AwkwardReal();
          }
        }
        break;
      default: break;
    }
  }

  void EndRow() { ++row_; }

 private:
  // Words to at least `min` bytes and at most about `max`, with apostrophes, non-ASCII
  // letters and in a few texts bytes that are not UTF-8 at all. The first rows' texts end
  // in each such sequence in turn.
  std::string Words(std::size_t min, std::size_t max) {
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

  std::int64_t LargeInt() {
    if (rng_.Chance(0.3)) return rng_.Pick(kIntExtremes);
    // Anything from 2^40 up to 2^63 - 1 in size, either sign.
    const auto magnitude = static_cast<std::int64_t>(rng_.Next() >> (1 + rng_.Below(23)));
    return rng_.Chance(0.5) ? -magnitude : magnitude;
  }

  double AwkwardReal() {
    const double roll = rng_.Unit();
    if (roll < 0.3) return rng_.Pick(kAwkwardReals);
    if (roll < 0.6) {
      // Any finite double at all, by its bits; a quarter of them subnormal.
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
    for (;;) {
      const double d = (rng_.Unit() * 2.0 - 1.0) * 180.0;
      char text[32];
      std::snprintf(text, sizeof text, "%.16g", d);
      if (std::strtod(text, nullptr) != d) return d;
    }
  }

  Shape shape_;
  Rng rng_;
  std::size_t row_ = 0;
  std::int64_t lastPlain_ = 0;
  std::int64_t lastId_ = 0;
};

// ---------------------------------------------------------------------------------------
// SQLite handles, owned RAII-style; every failure becomes a Failure with the engine's text.

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StmtFinalizer {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using DbPtr = std::unique_ptr<sqlite3, DbCloser>;
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

void Exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    throw Failure("SQL failed: " + text);
  }
}

// One prepared INSERT, bound left to right and run once per row. With a shaper, every value
// passes through it on the way, `kinds` saying what each parameter may become.
class Insert {
 public:
  Insert(sqlite3* db, const char* sql, Shaper* shaper = nullptr, const char* kinds = nullptr) : db_(db) {
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    stmt_.reset(raw);
    if (rc != SQLITE_OK) throw Failure(std::string("cannot prepare insert: ") + sqlite3_errmsg(db));
    params_ = sqlite3_bind_parameter_count(raw);
    if (shaper && shaper->ChangesValues() && kinds) {
      if (std::strlen(kinds) != static_cast<std::size_t>(params_))
        throw Failure("internal error: the shape's kinds do not match the insert");
      shaper_ = shaper;
      kinds_ = kinds;
    }
  }

  Insert& Null() { return shaper_ ? Put(Value{}) : Check(sqlite3_bind_null(stmt_.get(), ++index_)); }
  Insert& Int(std::int64_t v) {
    return shaper_ ? Put({Value::Type::Int, v, 0, {}}) : Check(sqlite3_bind_int64(stmt_.get(), ++index_, v));
  }
  Insert& Real(double v) {
    return shaper_ ? Put({Value::Type::Real, 0, v, {}}) : Check(sqlite3_bind_double(stmt_.get(), ++index_, v));
  }
  Insert& Text(const std::string& v) {
    if (shaper_) return Put({Value::Type::Text, 0, 0, v});
    return Check(sqlite3_bind_text(stmt_.get(), ++index_, v.data(), static_cast<int>(v.size()),
                                   SQLITE_TRANSIENT));
  }
  Insert& Text(const char* v) { return v ? Text(std::string(v)) : Null(); }
  Insert& Text(const std::optional<std::string>& v) { return v ? Text(*v) : Null(); }
  Insert& Int(const std::optional<std::int64_t>& v) { return v ? Int(*v) : Null(); }

  void Run() {
    // A miscounted row would silently shift columns; refuse it instead.
    if (index_ != params_) throw Failure("internal error: insert bound a wrong number of values");
    if (sqlite3_step(stmt_.get()) != SQLITE_DONE)
      throw Failure(std::string("insert failed: ") + sqlite3_errmsg(db_));
    sqlite3_reset(stmt_.get());
    index_ = 0;
    if (shaper_) shaper_->EndRow();
  }

 private:
  Insert& Check(int rc) {
    if (rc != SQLITE_OK) throw Failure(std::string("cannot bind value: ") + sqlite3_errmsg(db_));
    return *this;
  }

  Insert& Put(Value v) {
    if (index_ >= params_) throw Failure("internal error: insert bound too many values");
    shaper_->Apply(kinds_[index_], static_cast<std::size_t>(index_), v);
    sqlite3_stmt* stmt = stmt_.get();
    switch (v.type) {
      case Value::Type::Null: return Check(sqlite3_bind_null(stmt, ++index_));
      case Value::Type::Int: return Check(sqlite3_bind_int64(stmt, ++index_, v.i));
      case Value::Type::Real: return Check(sqlite3_bind_double(stmt, ++index_, v.r));
      case Value::Type::Text:
        return Check(sqlite3_bind_text(stmt, ++index_, v.t.data(), static_cast<int>(v.t.size()),
                                       SQLITE_TRANSIENT));
    }
    return *this;
  }

  sqlite3* db_;
  StmtPtr stmt_;
  int params_ = 0;
  int index_ = 0;
  Shaper* shaper_ = nullptr;
  const char* kinds_ = nullptr;
};

// ---------------------------------------------------------------------------------------
// Schema. Declared types follow what such logs use; the read columns are interleaved with
// extra ones so that nothing may rely on column positions in the table.

constexpr const char* kSchema = R"SQL(
CREATE TABLE DBHistory (
  DBHistoryID INTEGER PRIMARY KEY,
  TimeStamp DATETIME NOT NULL,
  Description VARCHAR(100) NOT NULL);
CREATE TABLE DBInfo (
  OriginalVersion INTEGER NOT NULL,
  CurrentVersion INTEGER NOT NULL);
CREATE TABLE Locations (
  LocationID INTEGER PRIMARY KEY,
  LocationName VARCHAR(20) NOT NULL,
  Latitude REAL NOT NULL,
  Longitude REAL NOT NULL,
  Altitude REAL NOT NULL);
CREATE TABLE Sessions (
  SessionID INTEGER PRIMARY KEY,
  LocationID INTEGER NOT NULL REFERENCES Locations(LocationID),
  StartTime DATETIME NOT NULL,
  EndTime DATETIME);
CREATE TABLE Aircraft (
  AircraftID INTEGER PRIMARY KEY,
  FirstCreated DATETIME NOT NULL,
  LastModified DATETIME,
  ModeS VARCHAR(6) NOT NULL,
  ModeSCountry VARCHAR(24),
  Country VARCHAR(24),
  Registration VARCHAR(20),
  Manufacturer VARCHAR(60),
  ICAOTypeCode VARCHAR(10),
  Type VARCHAR(40),
  SerialNo VARCHAR(30),
  YearBuilt VARCHAR(4),
  RegisteredOwners VARCHAR(100),
  OperatorFlagCode VARCHAR(20),
  PopularName VARCHAR(40),
  Interested BOOLEAN NOT NULL DEFAULT 0,
  UserTag VARCHAR(5),
  UserNotes VARCHAR(300));
CREATE TABLE Flights (
  FlightID INTEGER PRIMARY KEY,
  SessionID INTEGER NOT NULL REFERENCES Sessions(SessionID),
  AircraftID INTEGER NOT NULL REFERENCES Aircraft(AircraftID),
  StartTime DATETIME NOT NULL,
  EndTime DATETIME,
  Callsign VARCHAR(20),
  NumPosMsgRec INTEGER,
  NumADSBMsgRec INTEGER,
  NumModeSMsgRec INTEGER,
  NumIDMsgRec INTEGER,
  NumSurPosMsgRec INTEGER,
  NumAirPosMsgRec INTEGER,
  NumAirVelMsgRec INTEGER,
  FirstIsOnGround BOOLEAN NOT NULL DEFAULT 0,
  LastIsOnGround BOOLEAN NOT NULL DEFAULT 0,
  FirstLat REAL,
  LastLat REAL,
  FirstLon REAL,
  LastLon REAL,
  FirstGroundSpeed REAL,
  LastGroundSpeed REAL,
  FirstAltitude INTEGER,
  LastAltitude INTEGER,
  FirstVerticalRate INTEGER,
  LastVerticalRate INTEGER,
  FirstTrack REAL,
  LastTrack REAL,
  FirstSquawk INTEGER,
  LastSquawk INTEGER,
  HadAlert BOOLEAN NOT NULL DEFAULT 0,
  HadEmergency BOOLEAN NOT NULL DEFAULT 0,
  HadSPI BOOLEAN NOT NULL DEFAULT 0,
  UserNotes VARCHAR(300));
CREATE TABLE SystemEvents (
  SystemEventsID INTEGER PRIMARY KEY,
  TimeStamp DATETIME NOT NULL,
  App VARCHAR(15) NOT NULL,
  Msg VARCHAR(100) NOT NULL);
)SQL";

// Built after the rows are in, which is much faster than keeping them up to date. None of
// them covers the columns of a converter query, so those still scan the tables in row order.
constexpr const char* kIndexes = R"SQL(
CREATE UNIQUE INDEX IX_Aircraft_ModeS ON Aircraft(ModeS);
CREATE INDEX IX_Aircraft_Registration ON Aircraft(Registration);
CREATE INDEX IX_Flights_AircraftID ON Flights(AircraftID);
CREATE INDEX IX_Flights_SessionID ON Flights(SessionID);
CREATE INDEX IX_Flights_StartTime ON Flights(StartTime);
CREATE INDEX IX_Sessions_StartTime ON Sessions(StartTime);
)SQL";

// For the flights-index shape: one index that covers every column the converter reads,
// narrower than the table, so the engine may scan it instead of the table (in another order),
// and one the converter has no use for.
constexpr const char* kFlightsIndexes = R"SQL(
CREATE INDEX IX_Flights_Covering ON Flights(Callsign, FlightID, SessionID, AircraftID, StartTime,
  EndTime, FirstIsOnGround, LastIsOnGround, FirstLat, LastLat, FirstLon, LastLon, FirstGroundSpeed,
  LastGroundSpeed, FirstAltitude, LastAltitude, FirstVerticalRate, LastVerticalRate, FirstTrack,
  LastTrack, FirstSquawk, LastSquawk, HadAlert, HadEmergency, HadSPI, UserNotes);
CREATE INDEX IX_Flights_AircraftID_StartTime ON Flights(AircraftID, StartTime);
)SQL";

// ---------------------------------------------------------------------------------------
// Vocabulary. Operators and places are made up; the texts deliberately include
// apostrophes and non-ASCII UTF-8 because real logs hold both.

struct Country {
  const char* name;
  const char* regPattern;  // @ letter, # digit, ! digit 1-9, anything else literal
  int weight;
};
const Country kCountries[] = {
    {"United Kingdom", "G-@@@@", 20}, {"Germany", "D-@@@@", 14},  {"France", "F-@@@@", 8},
    {"United States", "N!##@@", 5},   {"United States", "N!###", 4}, {"United States", "N!###@", 3},
    {"Ireland", "EI-@@@", 6},         {"Netherlands", "PH-@@@", 5},  {"Switzerland", "HB-@@@", 4},
    {"Austria", "OE-@@@", 3},         {"Sweden", "SE-@@@", 2},       {"Denmark", "OY-@@@", 2},
    {"Spain", "EC-@@@", 4},           {"Italy", "I-@@@@", 4},        {"Canada", "C-@@@@", 2},
    {"Australia", "VH-@@@", 1},       {"Japan", "JA###@", 1},        {"Türkiye", "TC-@@@", 3},
    {"Côte d'Ivoire", "TU-@@@", 1},   {"Curaçao", "PJ-@@@", 1},      {"Réunion", "F-O@@@", 1},
    {"Åland Islands", "OH-@@@", 1},
};

enum class Category { Airliner, BizJet, Light, Helicopter };

struct Model {
  const char* manufacturer;
  const char* icao;
  const char* type;
  const char* popularName;
  Category category;
  const char* serialPattern;  // as Country::regPattern
};
const Model kModels[] = {
    {"Airbus", "A319", "A319-111", "Airbus A319", Category::Airliner, "####"},
    {"Airbus", "A320", "A320-214", "Airbus A320", Category::Airliner, "####"},
    {"Airbus", "A21N", "A321-251NX", "Airbus A321neo", Category::Airliner, "#####"},
    {"Airbus", "A333", "A330-343", "Airbus A330", Category::Airliner, "####"},
    {"Airbus", "A359", "A350-941", "Airbus A350", Category::Airliner, "###"},
    {"Airbus", "A388", "A380-841", "Airbus A380", Category::Airliner, "###"},
    {"Boeing", "B738", "737-8K5", "Boeing 737", Category::Airliner, "#####"},
    {"Boeing", "B38M", "737-8 MAX", "Boeing 737 MAX", Category::Airliner, "#####"},
    {"Boeing", "B752", "757-256", "Boeing 757", Category::Airliner, "#####"},
    {"Boeing", "B763", "767-3Q8(ER)", "Boeing 767", Category::Airliner, "#####"},
    {"Boeing", "B77W", "777-36N(ER)", "Boeing 777", Category::Airliner, "#####"},
    {"Boeing", "B789", "787-9 Dreamliner", "Boeing 787", Category::Airliner, "#####"},
    {"Boeing", "B744", "747-400F", "Jumbo", Category::Airliner, "#####"},
    {"Embraer", "E190", "ERJ 190-100 LR", "E-Jet", Category::Airliner, "########"},
    {"Embraer", "E75L", "ERJ 170-200 LR", "E-Jet", Category::Airliner, "########"},
    {"Embraer", "E145", "EMB-145EP", "ERJ-145", Category::Airliner, "#######"},
    {"Bombardier", "CRJ9", "CL-600-2D24 CRJ-900", "CRJ", Category::Airliner, "#####"},
    {"De Havilland Canada", "DH8D", "DHC-8-402 Q400", "Dash 8", Category::Airliner, "####"},
    {"ATR", "AT76", "ATR 72-600", "ATR 72", Category::Airliner, "####"},
    {"ATR", "AT45", "ATR 42-500", "ATR 42", Category::Airliner, "###"},
    {"Fokker", "F100", "Fokker 100", "Fokker 100", Category::Airliner, "#####"},
    {"Saab", "SF34", "340B", "Saab 340", Category::Airliner, "###"},
    {"Tupolev", "T154", "Tu-154M", "Careless", Category::Airliner, "##@-###"},
    {"Antonov", "AN26", "An-26B", "Curl", Category::Airliner, "#####"},
    {"Dassault", "FA7X", "Falcon 7X", "Falcon", Category::BizJet, "###"},
    {"Dassault", "F900", "Falcon 900EX", "Falcon", Category::BizJet, "###"},
    {"Gulfstream", "GLF6", "G650ER", "Gulfstream", Category::BizJet, "#####"},
    {"Cessna", "C56X", "560XL Citation XLS", "Citation", Category::BizJet, "###-####"},
    {"Pilatus", "PC24", "PC-24", "Super Versatile Jet", Category::BizJet, "###"},
    {"Cessna", "C172", "172S Skyhawk SP", "Skyhawk", Category::Light, "172S#####"},
    {"Cessna", "C152", "152", "Aerobat", Category::Light, "152#####"},
    {"Cessna", "C182", "182T Skylane", "Skylane", Category::Light, "182#####"},
    {"Cessna", "C208", "208B Grand Caravan", "Caravan", Category::Light, "208B####"},
    {"Piper", "PA28", "PA-28-181 Archer II", "Cherokee", Category::Light, "28-#######"},
    {"Piper", "J3", "J-3C-65 Cub", "Cub", Category::Light, "#####"},
    {"Piper", "PA34", "PA-34-220T Seneca V", "Seneca", Category::Light, "34-#######"},
    {"Diamond", "DA40", "DA 40 NG", "Diamond Star", Category::Light, "40.N###"},
    {"Diamond", "DA42", "DA 42 Twin Star", "Twin Star", Category::Light, "42.###"},
    {"Cirrus", "SR22", "SR22 GTS", "Cirrus", Category::Light, "####"},
    {"Centre Est Aéronautique", "DR40", "DR 400/180 Régent", "Régent", Category::Light, "####"},
    {"Zlín Aircraft", "Z42", "Z-242 L", "Zlín", Category::Light, "####"},
    {"Grob", "G115", "G 115E", "Tutor", Category::Light, "82###E"},
    {"Mooney", "M20P", "M20J 201", "Mooney", Category::Light, "24-####"},
    {"Pilatus", "PC12", "PC-12/47E", "PC-12", Category::Light, "####"},
    {"Robinson", "R44", "R44 Raven II", "Raven", Category::Helicopter, "#####"},
    {"Eurocopter", "EC35", "EC135 T2+", "EC135", Category::Helicopter, "####"},
    {"Messerschmitt-Bölkow-Blohm", "B105", "Bo 105 CBS-4", "Bo 105", Category::Helicopter, "S-###"},
};

struct Operator {
  const char* name;
  const char* flagCode;  // nullptr: flies under its registration
};
const Operator kAirlines[] = {
    {"Blue Heron Airways", "BHA"},  {"Nordlicht Flug", "NLF"},    {"Ålesund Regional", "ALR"},
    {"Atlantic Shuttle", "ATS"},    {"Sunward Cargo", "SWC"},     {"Česká Letecká Linka", "CLL"},
    {"Costa Brava Air", "CBV"},     {"Irish Sea Express", "ISX"}, {"O'Hare Air Charter", "OHC"},
};
const Operator kBizOperators[] = {
    {"Kestrel Executive", "KXE"},
    {"Société Générale Aviation", "SGV"},
    {"Alpenblick Jet AG", "ABJ"},
    {"Private", nullptr},
};
const Operator kPrivateOwners[] = {
    {"Aeroclub de l'Ouest", nullptr},        {"Piper's Cub Club", nullptr},
    {"Müller Luftfahrt KG", nullptr},        {"Flugsportverein Überlingen", nullptr},
    {"Westfield Flying School", "WFS"},      {"Private", nullptr},
    {"Private", nullptr},
};

const char* const kAircraftNotes[] = {
    "Seen at O'Hare",
    "Owner's special livery",
    "Überführungsflug nach Zürich",
    "Ex-military; now privately owned",
    "Régional colours, photographed 2018",
    "Check registration — barely readable",
    "Delivered new to the club",
    "Rare visitor",
    "Wet-leased for the summer",
    "Pilot's own aircraft",
};
const char* const kUserTags[] = {"MIL", "VIP", "PHOTO", "CARGO", "RARE"};
const char* const kFlightNotes[] = {
    "Diverted to O'Hare — crew's request",
    "Go-around on first approach",
    "Überflug in Formation",
    "Calibration flight",
    "Low pass over the field",
    "Holding 20 minutes",
    "Emergency squawk cancelled",
    "Pilot's first solo",
};
// Longer than the 20 characters the column declares, as garbled or hand-entered ones are.
const char* const kLongCallsigns[] = {
    "NORDLICHT CALIBRATION 07",
    "SOCIETE GENERALE AVIATION 1",
    "BLUEHERON-TRAINING-FLIGHT",
    "AEROCLUB DE L'OUEST 42 LOCAL",
};

struct Location {
  const char* name;
  double latitude;
  double longitude;
  double altitude;
  double kmPerDegreeLon;  // 111.32 km * cos(latitude), fixed here to keep the output libm-free
  int weight;
};
const Location kLocations[] = {
    {"Home", 51.47749999999999, -0.46138888888888885, 25.0, 69.3325359267277, 70},
    {"O'Hare Park", 41.97860312500001, -87.90480138888889, 201.0, 82.7546933001981, 10},
    {"Zürich Süd", 47.45821472222222, 8.548117083333334, 432.0, 75.26653750030809, 12},
    {"Flugplatz Müllheim", 47.82345833333333, 7.628011944444445, 236.5, 74.74216593181912, 8},
};
constexpr std::size_t kLocationCount = sizeof kLocations / sizeof kLocations[0];
constexpr double kKmPerDegreeLat = 111.32;

const char* KeyOf(const Country& c) { return c.name; }
const char* KeyOf(const Model& m) { return m.icao; }

template <typename T, std::size_t N>
const T& PickWeighted(Rng& rng, const T (&items)[N]) {
  int total = 0;
  for (const T& item : items) total += item.weight;
  auto roll = static_cast<int>(rng.Below(static_cast<std::uint64_t>(total)));
  for (const T& item : items) {
    if (roll < item.weight) return item;
    roll -= item.weight;
  }
  return items[N - 1];
}

std::string FromPattern(Rng& rng, const char* pattern) {
  std::string out;
  for (const char* p = pattern; *p; ++p) {
    switch (*p) {
      case '@': out += static_cast<char>('A' + rng.Below(26)); break;
      case '#': out += static_cast<char>('0' + rng.Below(10)); break;
      case '!': out += static_cast<char>('1' + rng.Below(9)); break;
      default: out += *p;
    }
  }
  return out;
}

template <typename T, std::size_t N>
const T& Find(const T (&items)[N], const char* key) {
  for (const T& item : items)
    if (std::strcmp(KeyOf(item), key) == 0) return item;
  return items[0];
}

const Model& RandomModel(Rng& rng) {
  const double roll = rng.Unit();
  const Category category = roll < 0.55   ? Category::Airliner
                            : roll < 0.63 ? Category::BizJet
                            : roll < 0.93 ? Category::Light
                                          : Category::Helicopter;
  std::size_t inCategory = 0;
  for (const Model& m : kModels) inCategory += m.category == category ? 1 : 0;
  std::size_t n = rng.Below(inCategory);
  for (const Model& m : kModels) {
    if (m.category != category) continue;
    if (n-- == 0) return m;
  }
  return kModels[0];
}

// Airliners mostly fly for an airline, business jets for a charter firm, the rest for
// clubs and private owners; nullptr is an owner nobody recorded.
const Operator* RandomOperator(Rng& rng, Category category) {
  switch (category) {
    case Category::Airliner: return rng.Chance(0.92) ? &rng.Pick(kAirlines) : nullptr;
    case Category::BizJet: return &rng.Pick(kBizOperators);
    default: return &rng.Pick(kPrivateOwners);
  }
}

// ---------------------------------------------------------------------------------------
// Generation.

struct Counts {
  std::uint64_t aircraft = 3000;
  std::uint64_t flights = 30000;
  std::uint64_t sessions = 300;
};

// What the flights need to know about an aircraft.
struct AircraftRef {
  std::int64_t id;
  Category category;
  std::string callsignBase;  // flag code for operators, else registration without dash
  bool byFlagCode;
};

struct SessionSpan {
  std::int64_t id;
  std::int64_t start;
  std::int64_t end;  // also set when EndTime is NULL, to place its flights
  const Location* location;
};

void WriteLocations(sqlite3* db) {
  Insert insert(db, "INSERT INTO Locations VALUES (?,?,?,?,?)");
  for (std::size_t i = 0; i < kLocationCount; ++i) {
    const Location& loc = kLocations[i];
    insert.Int(static_cast<std::int64_t>(i + 1)).Text(loc.name).Real(loc.latitude);
    insert.Real(loc.longitude).Real(loc.altitude).Run();
  }
}

std::vector<SessionSpan> WriteSessions(sqlite3* db, Rng& rng, std::uint64_t count, Shaper& shaper) {
  Insert insert(db, "INSERT INTO Sessions (SessionID, LocationID, StartTime, EndTime) VALUES (?,?,?,?)",
                &shaper, kSessionKinds);
  std::vector<SessionSpan> spans;
  spans.reserve(count);
  std::int64_t t = MsFromCivil(2019, 1, 7, 6, 0) + rng.Range(0, kMsPerHour);
  for (std::uint64_t i = 0; i < count; ++i) {
    const Location& loc = PickWeighted(rng, kLocations);
    const std::int64_t start = t;
    const std::int64_t end = start + rng.Range(2 * kMsPerHour, 16 * kMsPerHour);
    // The newest session is still running when a log is copied; now and then one crashed.
    const bool open = i + 1 == count || rng.Chance(0.01);
    const auto locationId = static_cast<std::int64_t>(&loc - kLocations) + 1;
    const auto id = shaper.Id(static_cast<std::int64_t>(i + 1), i + 3 >= count);
    insert.Int(id).Int(locationId).Text(FormatTime(start));
    if (open) {
      insert.Null();
    } else {
      insert.Text(FormatTime(end));
    }
    insert.Run();
    spans.push_back({id, start, end, &loc});
    t = end + rng.Range(20 * kMsPerMinute, 40 * kMsPerHour);
  }
  return spans;
}

std::string MakeModeS(Rng& rng, std::unordered_set<std::string>& used, bool decimalOnly) {
  static const char kHex[] = "0123456789ABCDEF";
  for (;;) {
    std::string code(6, '0');
    for (char& c : code) c = kHex[rng.Below(decimalOnly ? 10 : 16)];
    if (code != "000000" && used.insert(code).second) return code;
  }
}

std::vector<AircraftRef> WriteAircraft(sqlite3* db, Rng& rng, std::uint64_t count, Shaper& shaper) {
  Insert insert(db,
                "INSERT INTO Aircraft (AircraftID, FirstCreated, LastModified, ModeS, ModeSCountry, Country,"
                " Registration, Manufacturer, ICAOTypeCode, Type, SerialNo, YearBuilt, RegisteredOwners,"
                " OperatorFlagCode, PopularName, Interested, UserTag, UserNotes)"
                " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                &shaper, kAircraftKinds);
  std::vector<AircraftRef> refs;
  refs.reserve(count);
  std::unordered_set<std::string> usedModeS;
  usedModeS.reserve(count * 2);

  // Records are created as aircraft are first seen, so FirstCreated grows with the id.
  const std::int64_t first = MsFromCivil(2018, 6, 1, 0, 0);
  const std::int64_t span = 600 * kMsPerDay;
  const std::int64_t step = std::max<std::int64_t>(1, span / static_cast<std::int64_t>(count));

  std::int64_t id = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    // Deleted records leave gaps in the ids.
    id += 1 + (i > 0 && rng.Chance(0.02) ? rng.Range(1, 3) : 0);
    const std::int64_t created = first + static_cast<std::int64_t>(i) * step + rng.Range(0, step - 1);
    std::optional<std::string> lastModified;
    if (!rng.Chance(0.15)) lastModified = FormatTime(created + rng.Range(kMsPerSecond, 400 * kMsPerDay));

    // About 6% of random hex codes are digits only anyway; add as many again on purpose.
    std::string modeS = i == 0 ? "400123" : MakeModeS(rng, usedModeS, rng.Chance(0.06));
    if (i == 0) usedModeS.insert(modeS);

    const Country* country = &PickWeighted(rng, kCountries);
    const Model* model = &RandomModel(rng);
    const Operator* op = RandomOperator(rng, model->category);
    // The first rows carry one of each awkward case, so even a tiny sample has them all.
    if (i == 1) {
      country = &Find(kCountries, "United Kingdom");
      model = &Find(kModels, "J3");
      op = &kPrivateOwners[1];
    } else if (i == 2) {
      country = &Find(kCountries, "Côte d'Ivoire");
      model = &Find(kModels, "DR40");
      op = &kBizOperators[1];
    }

    std::optional<std::string> countryName;
    if (!rng.Chance(0.04)) countryName = country->name;
    std::optional<std::string> modeSCountry = countryName;
    if (rng.Chance(0.05)) modeSCountry = PickWeighted(rng, kCountries).name;

    std::optional<std::string> registration;
    if (!rng.Chance(0.12)) {
      registration = FromPattern(rng, country->regPattern);
      // A stray apostrophe from hand editing.
      if (rng.Chance(0.004)) registration->insert(registration->size() - 1, "'");
    }

    std::optional<std::string> manufacturer, icao, type, popular, serial, year, owners, flag;
    if (!rng.Chance(0.07)) manufacturer = model->manufacturer;
    if (!rng.Chance(0.06)) icao = model->icao;
    if (!rng.Chance(0.10)) type = model->type;
    // Hand-entered type names are less tidy than the catalogue ones.
    if (type && std::strcmp(model->icao, "J3") == 0 && rng.Chance(0.5)) type = "Piper's Cub";
    if (!rng.Chance(0.30)) popular = model->popularName;
    if (!rng.Chance(0.20)) serial = FromPattern(rng, model->serialPattern);
    if (!rng.Chance(0.25)) year = std::to_string(rng.Range(1972, 2019));
    if (op && !rng.Chance(0.15)) owners = op->name;
    if (op && op->flagCode) flag = op->flagCode;

    const bool interested = rng.Chance(0.03);
    std::optional<std::string> tag, notes;
    if (rng.Chance(0.05)) tag = rng.Pick(kUserTags);
    if (rng.Chance(0.08)) notes = rng.Pick(kAircraftNotes);

    switch (i) {
      case 0:  // digits-only Mode-S code, no registration, no type
        registration.reset();
        type.reset();
        break;
      case 1:
        registration = "G-O'HR";
        manufacturer = model->manufacturer;
        icao = model->icao;
        type = "Piper's Cub";
        break;
      case 2:
        countryName = country->name;
        manufacturer = model->manufacturer;
        type = model->type;
        owners = op->name;
        break;
      case 3:
        lastModified.reset();
        notes = "Seen at O'Hare — owner's colours, Äöü on the tail";
        break;
      default: break;
    }

    const std::int64_t rowId = shaper.Id(id, i + 3 >= count);
    insert.Int(rowId).Text(FormatTime(created)).Text(lastModified).Text(modeS).Text(modeSCountry);
    insert.Text(countryName).Text(registration).Text(manufacturer).Text(icao).Text(type);
    insert.Text(serial).Text(year).Text(owners).Text(flag).Text(popular);
    insert.Int(interested ? 1 : 0).Text(tag).Text(notes).Run();

    AircraftRef ref{rowId, model->category, {}, false};
    if (flag) {
      ref.callsignBase = *flag;
      ref.byFlagCode = true;
    } else if (registration) {
      for (char c : *registration)
        if (c != '-') ref.callsignBase += c;
    }
    refs.push_back(std::move(ref));
  }
  return refs;
}

struct FlightProfile {
  double rangeKm;
  double cruiseKnots;
  std::int64_t minAltitude, maxAltitude, altitudeStep;
  std::int64_t maxMinutes;
  double onGround;
};

const FlightProfile& ProfileOf(Category c) {
  static const FlightProfile kAirliner{380.0, 450.0, 1500, 41000, 25, 70, 0.06};
  static const FlightProfile kBizJet{330.0, 430.0, 2000, 45000, 25, 60, 0.05};
  static const FlightProfile kLight{140.0, 110.0, 500, 9500, 100, 120, 0.15};
  static const FlightProfile kHeli{70.0, 105.0, 300, 3000, 100, 45, 0.20};
  switch (c) {
    case Category::Airliner: return kAirliner;
    case Category::BizJet: return kBizJet;
    case Category::Light: return kLight;
    default: return kHeli;
  }
}

struct Position {
  double lat = 0;
  double lon = 0;
};

// Positions, speeds and tracks come as a group: all there, or all NULL.
struct Motion {
  bool present = false;
  Position first, last;
  double firstSpeed = 0, lastSpeed = 0, firstTrack = 0, lastTrack = 0;
};

// A point uniformly spread over the receiver's range; only + - * / and sqrt, which are
// exactly rounded everywhere, so the reals are the same on every platform.
Position RandomPosition(Rng& rng, const Location& loc, double rangeKm) {
  double x, y, len2;
  do {
    x = rng.Unit() * 2.0 - 1.0;
    y = rng.Unit() * 2.0 - 1.0;
    len2 = x * x + y * y;
  } while (len2 > 1.0 || len2 == 0.0);
  const double distance = rangeKm * std::sqrt(rng.Unit());
  const double norm = std::sqrt(len2);
  return {loc.latitude + distance * (y / norm) / kKmPerDegreeLat,
          loc.longitude + distance * (x / norm) / loc.kmPerDegreeLon};
}

std::int64_t RandomSquawk(Rng& rng, Category c) {
  // Conspicuity codes dominate for light traffic; stored as the integer of its four digits.
  if (c == Category::Light && rng.Chance(0.4)) return 7000;
  if (c == Category::Light && rng.Chance(0.1)) return 1200;
  std::int64_t code = 0;
  for (int d = 0; d < 4; ++d) code = code * 10 + static_cast<std::int64_t>(rng.Below(8));
  return code;
}

std::int64_t RandomAltitude(Rng& rng, const FlightProfile& p) {
  const std::int64_t steps = (p.maxAltitude - p.minAltitude) / p.altitudeStep;
  return p.minAltitude + rng.Range(0, steps) * p.altitudeStep;
}

std::optional<std::int64_t> RandomVerticalRate(Rng& rng, bool onGround) {
  if (rng.Chance(0.08)) return std::nullopt;
  if (onGround || rng.Chance(0.3)) return 0;
  return rng.Range(-50, 50) * 64;
}

double RandomSpeed(Rng& rng, const FlightProfile& p, bool onGround) {
  return onGround ? 30.0 * rng.Unit() : p.cruiseKnots * (0.6 + 0.6 * rng.Unit());
}

void WriteFlights(sqlite3* db, Rng& rng, std::uint64_t count, const std::vector<SessionSpan>& sessions,
                  const std::vector<AircraftRef>& aircraft, Shaper& shaper) {
  Insert insert(db,
                "INSERT INTO Flights (FlightID, SessionID, AircraftID, StartTime, EndTime, Callsign,"
                " NumPosMsgRec, NumADSBMsgRec, NumModeSMsgRec, NumIDMsgRec, NumSurPosMsgRec, NumAirPosMsgRec,"
                " NumAirVelMsgRec, FirstIsOnGround, LastIsOnGround, FirstLat, LastLat, FirstLon, LastLon,"
                " FirstGroundSpeed, LastGroundSpeed, FirstAltitude, LastAltitude, FirstVerticalRate,"
                " LastVerticalRate, FirstTrack, LastTrack, FirstSquawk, LastSquawk, HadAlert, HadEmergency,"
                " HadSPI, UserNotes)"
                " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                &shaper, kFlightKinds);

  // A few aircraft are seen again and again, most rarely: a shuffled popularity order
  // drawn with a skewed rank.
  std::vector<std::uint32_t> popularity(aircraft.size());
  for (std::size_t i = 0; i < popularity.size(); ++i) popularity[i] = static_cast<std::uint32_t>(i);
  for (std::size_t i = popularity.size(); i > 1; --i) std::swap(popularity[i - 1], popularity[rng.Below(i)]);

  // Busier (longer) sessions get proportionally more flights.
  double total = 0;
  for (const SessionSpan& s : sessions) total += static_cast<double>(s.end - s.start);

  std::int64_t flightId = 0;
  std::uint64_t assigned = 0;
  double cumulative = 0;
  for (std::size_t si = 0; si < sessions.size(); ++si) {
    const SessionSpan& session = sessions[si];
    cumulative += static_cast<double>(session.end - session.start);
    std::uint64_t upto = si + 1 == sessions.size()
                             ? count
                             : static_cast<std::uint64_t>(static_cast<double>(count) * (cumulative / total));
    upto = std::min(std::max(upto, assigned), count);
    const std::uint64_t inSession = upto - assigned;
    assigned = upto;
    const double duration = static_cast<double>(session.end - session.start);

    for (std::uint64_t k = 0; k < inSession; ++k) {
      ++flightId;
      const std::int64_t start =
          session.start + static_cast<std::int64_t>(duration * ((static_cast<double>(k) + rng.Unit()) /
                                                                 static_cast<double>(inSession)));
      const double u = rng.Unit();
      const AircraftRef& ac =
          aircraft[popularity[static_cast<std::size_t>(static_cast<double>(aircraft.size()) * u * u)]];
      const FlightProfile& profile = ProfileOf(ac.category);

      std::optional<std::string> endTime;
      if (!rng.Chance(0.015))
        endTime = FormatTime(std::min(session.end, start + rng.Range(kMsPerMinute, profile.maxMinutes * kMsPerMinute)));

      std::optional<std::string> callsign;
      if (rng.Chance(0.003)) {
        callsign = rng.Pick(kLongCallsigns);
      } else if (!rng.Chance(0.04) && !ac.callsignBase.empty()) {
        callsign = ac.callsignBase;
        if (ac.byFlagCode) {
          *callsign += std::to_string(rng.Range(1, 9999));
          if (rng.Chance(0.2)) *callsign += static_cast<char>('A' + rng.Below(26));
        }
      }

      const bool firstOnGround = rng.Chance(profile.onGround);
      const bool lastOnGround = rng.Chance(profile.onGround);
      // Mode-S-only traffic has no positions at all.
      Motion motion;
      motion.present = !rng.Chance(0.05) || flightId == 1;  // flight 1 shows a 16-digit latitude
      if (motion.present) {
        motion.first = RandomPosition(rng, *session.location, profile.rangeKm);
        motion.last = RandomPosition(rng, *session.location, profile.rangeKm);
        motion.firstSpeed = RandomSpeed(rng, profile, firstOnGround);
        motion.lastSpeed = RandomSpeed(rng, profile, lastOnGround);
        motion.firstTrack = 360.0 * rng.Unit();
        motion.lastTrack = 360.0 * rng.Unit();
      }

      std::optional<std::int64_t> firstAlt, lastAlt;
      if (!rng.Chance(0.03)) firstAlt = firstOnGround ? 0 : RandomAltitude(rng, profile);
      if (!rng.Chance(0.03)) lastAlt = lastOnGround ? 0 : RandomAltitude(rng, profile);
      const std::optional<std::int64_t> firstRate = RandomVerticalRate(rng, firstOnGround);
      const std::optional<std::int64_t> lastRate = RandomVerticalRate(rng, lastOnGround);

      std::optional<std::int64_t> firstSquawk, lastSquawk;
      if (!rng.Chance(0.07)) {
        firstSquawk = RandomSquawk(rng, ac.category);
        lastSquawk = rng.Chance(0.9) ? *firstSquawk : RandomSquawk(rng, ac.category);
        if (rng.Chance(0.002)) lastSquawk = rng.Chance(0.7) ? 7700 : 7600;
      }
      const bool emergency = lastSquawk && (*lastSquawk == 7700 || *lastSquawk == 7600 || *lastSquawk == 7500);
      const bool alert = firstSquawk && lastSquawk && *firstSquawk != *lastSquawk;
      const bool spi = rng.Chance(0.005);

      const std::int64_t modeSMsgs = rng.Range(5, 4000);
      const std::int64_t adsbMsgs = rng.Chance(0.85) ? rng.Range(0, modeSMsgs) : 0;
      const std::int64_t posMsgs = motion.present ? 1 + adsbMsgs / 3 : 0;
      const std::int64_t surfaceMsgs = firstOnGround || lastOnGround ? posMsgs / 4 : 0;
      const std::int64_t idMsgs = rng.Range(0, 1 + modeSMsgs / 20);
      const std::int64_t airVelMsgs = adsbMsgs / 3;

      std::optional<std::string> notes;
      if (rng.Chance(0.008)) notes = rng.Pick(kFlightNotes);

      // The first rows carry one of each awkward case, so even a tiny sample has them all.
      switch (flightId) {
        case 1:
          callsign = kLongCallsigns[0];
          // 16 significant digits, more than a 15-digit text form keeps.
          motion.first.lat = 51.47749999999999;
          break;
        case 2:
          endTime.reset();
          notes = kFlightNotes[0];
          break;
        case 3: motion.present = false; break;
        default: break;
      }

      insert.Int(shaper.Id(flightId, static_cast<std::uint64_t>(flightId) + 3 > count)).Int(session.id).Int(ac.id).Text(FormatTime(start)).Text(endTime).Text(callsign);
      insert.Int(posMsgs).Int(adsbMsgs).Int(modeSMsgs).Int(idMsgs).Int(surfaceMsgs);
      insert.Int(posMsgs - surfaceMsgs).Int(airVelMsgs);
      insert.Int(firstOnGround ? 1 : 0).Int(lastOnGround ? 1 : 0);
      if (motion.present) {
        insert.Real(motion.first.lat).Real(motion.last.lat).Real(motion.first.lon).Real(motion.last.lon);
        insert.Real(motion.firstSpeed).Real(motion.lastSpeed);
      } else {
        insert.Null().Null().Null().Null().Null().Null();
      }
      insert.Int(firstAlt).Int(lastAlt).Int(firstRate).Int(lastRate);
      if (motion.present) {
        insert.Real(motion.firstTrack).Real(motion.lastTrack);
      } else {
        insert.Null().Null();
      }
      insert.Int(firstSquawk).Int(lastSquawk);
      insert.Int(alert ? 1 : 0).Int(emergency ? 1 : 0).Int(spi ? 1 : 0).Text(notes).Run();
    }
  }
}

void WriteHousekeeping(sqlite3* db, Rng& rng, const std::vector<SessionSpan>& sessions) {
  Exec(db, "INSERT INTO DBInfo VALUES (2, 2)");

  Insert history(db, "INSERT INTO DBHistory VALUES (?,?,?)");
  const std::int64_t created = MsFromCivil(2018, 5, 30, 21, 14) + rng.Range(0, kMsPerHour);
  history.Int(1).Text(FormatTime(created)).Text("Database created").Run();
  history.Int(2).Text(FormatTime(created + 3 * kMsPerMinute)).Text("Schema updated to version 2").Run();

  Insert events(db, "INSERT INTO SystemEvents VALUES (?,?,?,?)");
  std::int64_t id = 0;
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    const SessionSpan& s = sessions[i];
    events.Int(++id).Text(FormatTime(s.start)).Text("FeedMonitor");
    events.Text(std::string("Receiver connected at ") + s.location->name).Run();
    if (rng.Chance(0.05)) {
      const std::int64_t at = s.start + rng.Range(0, s.end - s.start);
      events.Int(++id).Text(FormatTime(at)).Text("FeedMonitor").Text("Feed lost; reconnected after 30 s").Run();
    }
    if (i + 1 < sessions.size()) {
      events.Int(++id).Text(FormatTime(s.end)).Text("FeedMonitor").Text("Receiver disconnected").Run();
    }
  }
}

void Generate(const std::string& path, const Counts& counts, std::uint64_t seed, Shape shape) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  DbPtr db(raw);
  if (rc != SQLITE_OK)
    throw Failure(std::string("cannot create: ") + (raw ? sqlite3_errmsg(raw) : "out of memory"));

  // A throwaway file: no journal and no syncing, and all rows in one transaction.
  Exec(db.get(), "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-65536;");
  Exec(db.get(), "BEGIN");
  Exec(db.get(), kSchema);

  // One stream per table, so e.g. more flights leave the aircraft and sessions unchanged.
  Rng root(seed);
  Rng sessionRng(root.Next()), aircraftRng(root.Next()), flightRng(root.Next()), houseRng(root.Next());
  // Drawn after the standard streams, which they leave as they were.
  Shaper sessionShaper(shape, root.Next()), aircraftShaper(shape, root.Next()),
      flightShaper(shape, root.Next());

  WriteLocations(db.get());
  const std::vector<SessionSpan> sessions = WriteSessions(db.get(), sessionRng, counts.sessions, sessionShaper);
  const std::vector<AircraftRef> aircraft =
      WriteAircraft(db.get(), aircraftRng, counts.aircraft, aircraftShaper);
  WriteFlights(db.get(), flightRng, counts.flights, sessions, aircraft, flightShaper);
  WriteHousekeeping(db.get(), houseRng, sessions);
  Exec(db.get(), kIndexes);
  if (shape == Shape::FlightsIndex) Exec(db.get(), kFlightsIndexes);
  Exec(db.get(), "COMMIT");

  if (sqlite3_close(db.release()) != SQLITE_OK) throw Failure("cannot close the database");
}

// ---------------------------------------------------------------------------------------
// Command line.

struct Options {
  std::string output;
  Counts counts;
  std::uint64_t seed = kDefaultSeed;
  Shape shape = Shape::Standard;
  const char* shapeName = "standard";
  bool force = false;
  bool help = false;
};

bool ParseNumber(const char* text, std::uint64_t& value) {
  if (!text || !*text) return false;
  std::uint64_t v = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    const auto digit = static_cast<std::uint64_t>(*p - '0');
    if (v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
  }
  value = v;
  return true;
}

// Returns an empty text on success, else what is wrong.
std::string ParseArgs(int argc, char** argv, Options& opt) {
  struct Limit {
    const char* name;
    std::uint64_t* target;
    std::uint64_t min, max;
  };
  const Limit limits[] = {
      {"--aircraft", &opt.counts.aircraft, 1, 5000000},
      {"--flights", &opt.counts.flights, 0, 100000000},
      {"--sessions", &opt.counts.sessions, 1, 1000000},
      {"--seed", &opt.seed, 0, UINT64_MAX},
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--force") {
      opt.force = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      opt.help = true;
      continue;
    }
    if (arg == "--shape") {
      const ShapeName* found = nullptr;
      for (const ShapeName& s : kShapes)
        if (i + 1 < argc && std::strcmp(argv[i + 1], s.name) == 0) found = &s;
      if (!found) return "--shape needs one of the shape names";
      opt.shape = found->shape;
      opt.shapeName = found->name;
      ++i;
      continue;
    }
    bool matched = false;
    for (const Limit& l : limits) {
      if (arg != l.name) continue;
      matched = true;
      std::uint64_t v = 0;
      if (i + 1 >= argc || !ParseNumber(argv[i + 1], v) || v < l.min || v > l.max)
        return arg + " needs a whole number from " + std::to_string(l.min) + " to " + std::to_string(l.max);
      *l.target = v;
      ++i;
    }
    if (matched) continue;
    if (!arg.empty() && arg[0] == '-') return "unknown option " + arg;
    if (!opt.output.empty()) return "more than one output file given";
    opt.output = arg;
  }
  if (opt.output.empty() && !opt.help) return "no output file given";
  return {};
}

// Refuses to touch an existing file unless forced; when forced, clears it and any journal
// left beside it, which the engine would otherwise replay into the new file.
std::string PrepareOutput(const Options& opt) {
  namespace fs = std::filesystem;
  const std::string path = opt.output;
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    const fs::path p = path + suffix;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(p, ec);
    if (ec || !fs::exists(status)) continue;
    if (!opt.force) return p.string() + " already exists (use --force to overwrite)";
    if (fs::is_directory(status)) return p.string() + " is a directory";
    if (!fs::remove(p, ec) || ec) return "cannot remove " + p.string() + ": " + ec.message();
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  std::string created;  // removed again if generation fails half-way
  try {
    Options opt;
    const std::string usageError = ParseArgs(argc, argv, opt);
    if (!usageError.empty()) {
      std::fprintf(stderr, "%s: %s; usage: %s\n", kProgram, usageError.c_str(), kUsage);
      return 2;
    }
    if (opt.help) {
      std::printf("usage: %s\n", kUsage);
      return 0;
    }
    const std::string refusal = PrepareOutput(opt);
    if (!refusal.empty()) {
      std::fprintf(stderr, "%s: %s\n", kProgram, refusal.c_str());
      return 1;
    }
    created = opt.output;
    Generate(opt.output, opt.counts, opt.seed, opt.shape);
    created.clear();
    std::printf("%s: wrote %s: %llu aircraft, %llu flights, %llu sessions, %zu locations (seed %llu%s%s)\n",
                kProgram, opt.output.c_str(), static_cast<unsigned long long>(opt.counts.aircraft),
                static_cast<unsigned long long>(opt.counts.flights),
                static_cast<unsigned long long>(opt.counts.sessions), kLocationCount,
                static_cast<unsigned long long>(opt.seed), opt.shape == Shape::Standard ? "" : ", shape ",
                opt.shape == Shape::Standard ? "" : opt.shapeName);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s%s%s\n", kProgram, created.c_str(), created.empty() ? "" : ": ", e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: %s%sunexpected failure\n", kProgram, created.c_str(), created.empty() ? "" : ": ");
  }
  if (!created.empty()) std::remove(created.c_str());
  return 1;
}
