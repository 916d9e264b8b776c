// Writes the sample log's Flights table: session by session, each flight drawn step by step
// (when, which aircraft, callsign, motion, altitudes, squawks, message counts) and bound.
#include "Flights.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "FlightProfile.h"
#include "Insert.h"
#include "LogTime.h"

namespace {

// The Flights insert's parameters, as Shape.h spells what a shape may do to each.
constexpr const char* kFlightKinds =
    "----Tn"   // ids, start and end, callsign
    "iiiiiii"  // message counts
    "--"       // on-ground flags
    "rrrrrr"   // positions and speeds
    "iiii"     // altitudes and vertical rates
    "rr"       // tracks
    "ii"       // squawks
    "---"      // alert, emergency, SPI
    "m";       // notes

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

// Positions, speeds and tracks come as a group: all there, or all NULL.
struct Motion {
  bool present = false;
  Position first, last;
  double firstSpeed = 0, lastSpeed = 0, firstTrack = 0, lastTrack = 0;
};

struct MessageCounts {
  std::int64_t position = 0, adsb = 0, modeS = 0, id = 0, surface = 0, airVelocity = 0;
};

// One Flights row before it is bound; a missing value is stored as NULL.
struct FlightRow {
  std::int64_t flightId = 0;  // as numbered here, before the shape's Id
  std::int64_t sessionId = 0, aircraftId = 0, start = 0;
  std::optional<std::string> endTime, callsign;
  bool firstOnGround = false, lastOnGround = false;
  Motion motion;
  std::optional<std::int64_t> firstAlt, lastAlt, firstRate, lastRate, firstSquawk, lastSquawk;
  bool alert = false, emergency = false, spi = false;
  MessageCounts messages;
  std::optional<std::string> notes;
};

// A few aircraft are seen again and again, most rarely: a shuffled popularity order
// drawn with a skewed rank. `aircraft` must outlive it.
class AircraftPicker {
 public:
  AircraftPicker(Rng& rng, const std::vector<AircraftRef>& aircraft)
      : aircraft_(aircraft), popularity_(aircraft.size()) {
    for (std::size_t i = 0; i < popularity_.size(); ++i)
      popularity_[i] = static_cast<std::uint32_t>(i);
    for (std::size_t i = popularity_.size(); i > 1; --i)
      std::swap(popularity_[i - 1], popularity_[rng.Below(i)]);
  }

  const AircraftRef& Pick(Rng& rng) const {
    const double u = rng.Unit();
    return aircraft_[popularity_[static_cast<std::size_t>(static_cast<double>(aircraft_.size()) *
                                                          u * u)]];
  }

 private:
  const std::vector<AircraftRef>& aircraft_;
  std::vector<std::uint32_t> popularity_;
};

// How many of `count` flights each session gets: busier (longer) sessions proportionally more,
// the last whatever is left.
std::vector<std::uint64_t> FlightsPerSession(const std::vector<SessionSpan>& sessions,
                                             std::uint64_t count) {
  double total = 0;
  for (const SessionSpan& s : sessions) total += static_cast<double>(s.end - s.start);
  std::vector<std::uint64_t> shares;
  shares.reserve(sessions.size());
  std::uint64_t assigned = 0;
  double cumulative = 0;
  for (std::size_t si = 0; si < sessions.size(); ++si) {
    cumulative += static_cast<double>(sessions[si].end - sessions[si].start);
    std::uint64_t upto =
        si + 1 == sessions.size()
            ? count
            : static_cast<std::uint64_t>(static_cast<double>(count) * (cumulative / total));
    upto = std::min(std::max(upto, assigned), count);
    shares.push_back(upto - assigned);
    assigned = upto;
  }
  return shares;
}

std::optional<std::string> DrawCallsign(Rng& rng, const AircraftRef& ac) {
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
  return callsign;
}

void DrawMotion(Rng& rng, const Location& location, const FlightProfile& profile, FlightRow& row) {
  Motion& motion = row.motion;
  // Mode-S-only traffic has no positions at all.
  motion.present = !rng.Chance(0.05) || row.flightId == 1;  // flight 1 shows a 16-digit latitude
  if (!motion.present) return;
  motion.first = RandomPosition(rng, location, profile.rangeKm);
  motion.last = RandomPosition(rng, location, profile.rangeKm);
  motion.firstSpeed = RandomSpeed(rng, profile, row.firstOnGround);
  motion.lastSpeed = RandomSpeed(rng, profile, row.lastOnGround);
  motion.firstTrack = 360.0 * rng.Unit();
  motion.lastTrack = 360.0 * rng.Unit();
}

void DrawAltitudes(Rng& rng, const FlightProfile& profile, FlightRow& row) {
  if (!rng.Chance(0.03)) row.firstAlt = row.firstOnGround ? 0 : RandomAltitude(rng, profile);
  if (!rng.Chance(0.03)) row.lastAlt = row.lastOnGround ? 0 : RandomAltitude(rng, profile);
  row.firstRate = RandomVerticalRate(rng, row.firstOnGround);
  row.lastRate = RandomVerticalRate(rng, row.lastOnGround);
}

// The squawks, and the alert and emergency flags that follow from them.
void DrawSquawks(Rng& rng, Category category, FlightRow& row) {
  std::optional<std::int64_t>& first = row.firstSquawk;
  std::optional<std::int64_t>& last = row.lastSquawk;
  if (!rng.Chance(0.07)) {
    first = RandomSquawk(rng, category);
    last = rng.Chance(0.9) ? *first : RandomSquawk(rng, category);
    if (rng.Chance(0.002)) last = rng.Chance(0.7) ? 7700 : 7600;
  }
  row.emergency = last && (*last == 7700 || *last == 7600 || *last == 7500);
  row.alert = first && last && *first != *last;
}

MessageCounts DrawMessageCounts(Rng& rng, const FlightRow& row) {
  MessageCounts m;
  m.modeS = rng.Range(5, 4000);
  m.adsb = rng.Chance(0.85) ? rng.Range(0, m.modeS) : 0;
  m.position = row.motion.present ? 1 + m.adsb / 3 : 0;
  m.surface = row.firstOnGround || row.lastOnGround ? m.position / 4 : 0;
  m.id = rng.Range(0, 1 + m.modeS / 20);
  m.airVelocity = m.adsb / 3;
  return m;
}

// The first rows carry one of each awkward case, so even a tiny sample has them all.
void AddAwkwardCase(FlightRow& row) {
  switch (row.flightId) {
    case 1:
      row.callsign = kLongCallsigns[0];
      // 16 significant digits, more than a 15-digit text form keeps.
      row.motion.first.lat = 51.47749999999999;
      break;
    case 2:
      row.endTime.reset();
      row.notes = kFlightNotes[0];
      break;
    case 3:
      row.motion.present = false;
      break;
    default:
      break;
  }
}

// Flight `flightId` of `session`, starting at `start`, flown by `ac`.
FlightRow DrawFlight(Rng& rng, std::int64_t flightId, const SessionSpan& session,
                     std::int64_t start, const AircraftRef& ac) {
  const FlightProfile& profile = ProfileOf(ac.category);
  FlightRow row;
  row.flightId = flightId;
  row.sessionId = session.id;
  row.aircraftId = ac.id;
  row.start = start;
  if (!rng.Chance(0.015))
    row.endTime = FormatTime(
        std::min(session.end, start + rng.Range(kMsPerMinute, profile.maxMinutes * kMsPerMinute)));
  row.callsign = DrawCallsign(rng, ac);
  row.firstOnGround = rng.Chance(profile.onGround);
  row.lastOnGround = rng.Chance(profile.onGround);
  DrawMotion(rng, *session.location, profile, row);
  DrawAltitudes(rng, profile, row);
  DrawSquawks(rng, ac.category, row);
  row.spi = rng.Chance(0.005);
  row.messages = DrawMessageCounts(rng, row);
  if (rng.Chance(0.008)) row.notes = rng.Pick(kFlightNotes);
  AddAwkwardCase(row);
  return row;
}

void BindFlight(Insert& insert, std::int64_t id, const FlightRow& row) {
  const MessageCounts& m = row.messages;
  const Motion& motion = row.motion;
  insert.Int(id).Int(row.sessionId).Int(row.aircraftId).Text(FormatTime(row.start));
  insert.Text(row.endTime).Text(row.callsign);
  insert.Int(m.position).Int(m.adsb).Int(m.modeS).Int(m.id).Int(m.surface);
  insert.Int(m.position - m.surface).Int(m.airVelocity);
  insert.Int(row.firstOnGround ? 1 : 0).Int(row.lastOnGround ? 1 : 0);
  if (motion.present) {
    insert.Real(motion.first.lat).Real(motion.last.lat);
    insert.Real(motion.first.lon).Real(motion.last.lon);
    insert.Real(motion.firstSpeed).Real(motion.lastSpeed);
  } else {
    insert.Null().Null().Null().Null().Null().Null();
  }
  insert.Int(row.firstAlt).Int(row.lastAlt).Int(row.firstRate).Int(row.lastRate);
  if (motion.present) {
    insert.Real(motion.firstTrack).Real(motion.lastTrack);
  } else {
    insert.Null().Null();
  }
  insert.Int(row.firstSquawk).Int(row.lastSquawk);
  insert.Int(row.alert ? 1 : 0).Int(row.emergency ? 1 : 0).Int(row.spi ? 1 : 0);
  insert.Text(row.notes).Run();
}

}  // namespace

void WriteFlights(sqlite3* db, Rng& rng, std::uint64_t count,
                  const std::vector<SessionSpan>& sessions,
                  const std::vector<AircraftRef>& aircraft, Shaper& shaper) {
  Insert insert(db,
                "INSERT INTO Flights (FlightID, SessionID, AircraftID, StartTime, EndTime,"
                " Callsign, NumPosMsgRec, NumADSBMsgRec, NumModeSMsgRec, NumIDMsgRec,"
                " NumSurPosMsgRec, NumAirPosMsgRec, NumAirVelMsgRec, FirstIsOnGround,"
                " LastIsOnGround, FirstLat, LastLat, FirstLon, LastLon, FirstGroundSpeed,"
                " LastGroundSpeed, FirstAltitude, LastAltitude, FirstVerticalRate,"
                " LastVerticalRate, FirstTrack, LastTrack, FirstSquawk, LastSquawk, HadAlert,"
                " HadEmergency, HadSPI, UserNotes)"
                " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                &shaper, kFlightKinds);
  const AircraftPicker picker(rng, aircraft);
  const std::vector<std::uint64_t> shares = FlightsPerSession(sessions, count);

  std::int64_t flightId = 0;
  for (std::size_t si = 0; si < sessions.size(); ++si) {
    const SessionSpan& session = sessions[si];
    const double duration = static_cast<double>(session.end - session.start);
    const std::uint64_t inSession = shares[si];
    for (std::uint64_t k = 0; k < inSession; ++k) {
      ++flightId;
      const std::int64_t start =
          session.start +
          static_cast<std::int64_t>(
              duration * ((static_cast<double>(k) + rng.Unit()) / static_cast<double>(inSession)));
      const FlightRow row = DrawFlight(rng, flightId, session, start, picker.Pick(rng));
      BindFlight(insert, shaper.Id(flightId, static_cast<std::uint64_t>(flightId) + 3 > count),
                 row);
    }
  }
}
