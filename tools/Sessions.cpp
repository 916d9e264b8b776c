// Writes the sample log's Locations and Sessions tables.
#include "Sessions.h"

#include "Insert.h"
#include "LogTime.h"

namespace {

// The Sessions insert's parameters, as Shape.h spells what a shape may do to each.
constexpr const char* kSessionKinds = "---T";

}  // namespace

void WriteLocations(sqlite3* db) {
  Insert insert(db, "INSERT INTO Locations VALUES (?,?,?,?,?)");
  for (std::size_t i = 0; i < kLocationCount; ++i) {
    const Location& loc = kLocations[i];
    insert.Int(static_cast<std::int64_t>(i + 1)).Text(loc.name).Real(loc.latitude);
    insert.Real(loc.longitude).Real(loc.altitude).Run();
  }
}

std::vector<SessionSpan> WriteSessions(sqlite3* db, Rng& rng, std::uint64_t count, Shaper& shaper) {
  Insert insert(db,
                "INSERT INTO Sessions (SessionID, LocationID, StartTime, EndTime) VALUES (?,?,?,?)",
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
