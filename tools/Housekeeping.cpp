// Writes the sample log's housekeeping tables.
#include "Housekeeping.h"

#include <string>

#include "Database.h"
#include "Insert.h"
#include "LogTime.h"

// Fills DBInfo with one fixed row, then DBHistory and SystemEvents through prepared inserts, each
// row ended by Run. Event ids count up from 1 in session order. The draws come from the caller's
// rng, so adding or reordering one changes what is drawn after it.
void WriteHousekeeping(sqlite3* db, Rng& rng, const std::vector<SessionSpan>& sessions) {
  Exec(db, "INSERT INTO DBInfo VALUES (2, 2)");

  Insert history(db, "INSERT INTO DBHistory VALUES (?,?,?)");
  const std::int64_t created = MsFromCivil(2018, 5, 30, 21, 14) + rng.Range(0, kMsPerHour);
  history.Int(1).Text(FormatTime(created)).Text("Database created").Run();
  history.Int(2).Text(FormatTime(created + 3 * kMsPerMinute)).Text("Schema updated to version 2");
  history.Run();

  Insert events(db, "INSERT INTO SystemEvents VALUES (?,?,?,?)");
  std::int64_t id = 0;
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    const SessionSpan& s = sessions[i];
    events.Int(++id).Text(FormatTime(s.start)).Text("FeedMonitor");
    events.Text(std::string("Receiver connected at ") + s.location->name).Run();
    if (rng.Chance(0.05)) {
      // Falls between start and end, both included, so event ids still rise with time.
      const std::int64_t at = s.start + rng.Range(0, s.end - s.start);
      events.Int(++id).Text(FormatTime(at)).Text("FeedMonitor");
      events.Text("Feed lost; reconnected after 30 s").Run();
    }
    // The last session gets no disconnect, as its receiver is still running.
    if (i + 1 < sessions.size()) {
      events.Int(++id).Text(FormatTime(s.end)).Text("FeedMonitor");
      events.Text("Receiver disconnected").Run();
    }
  }
}
