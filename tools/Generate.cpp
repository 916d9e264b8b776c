// Writes a whole sample log, each table from a random stream of its own.
#include "Generate.h"

#include <utility>
#include <vector>

#include "Aircraft.h"
#include "Database.h"
#include "Flights.h"
#include "Housekeeping.h"
#include "Rng.h"
#include "SampleSchema.h"
#include "Sessions.h"

void Generate(const std::string& path, const Counts& counts, std::uint64_t seed, Shape shape) {
  DbPtr db = OpenDatabase(path);

  // A throwaway file: no journal and no syncing, and all rows in one transaction.
  Exec(db.get(), "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-65536;");
  Exec(db.get(), "BEGIN");
  Exec(db.get(), kSchema);

  // One stream per table, so e.g. more flights leave the aircraft and sessions unchanged.
  Rng root(seed);
  Rng sessionRng(root.Next()), aircraftRng(root.Next()), flightRng(root.Next()),
      houseRng(root.Next());
  // Drawn after the standard streams, which they leave as they were.
  Shaper sessionShaper(shape, root.Next()), aircraftShaper(shape, root.Next()),
      flightShaper(shape, root.Next());

  WriteLocations(db.get());
  const std::vector<SessionSpan> sessions =
      WriteSessions(db.get(), sessionRng, counts.sessions, sessionShaper);
  const std::vector<AircraftRef> aircraft =
      WriteAircraft(db.get(), aircraftRng, counts.aircraft, aircraftShaper);
  WriteFlights(db.get(), flightRng, counts.flights, sessions, aircraft, flightShaper);
  WriteHousekeeping(db.get(), houseRng, sessions);
  Exec(db.get(), kIndexes);
  if (shape == Shape::FlightsIndex) Exec(db.get(), kFlightsIndexes);
  Exec(db.get(), "COMMIT");

  CloseDatabase(std::move(db));
}
