#!/usr/bin/env python3
# A stand-in for the receiver's logging program, which keeps writing the flight log while the
# converter reads it: one commit every interval, by turns a new Sessions row and a changed note on
# one of the latest Flights, each waiting up to 5 s for the converter's locks, as the logger's
# own busy timeout lets it. Reports how its commits fared.
"""stand_in_logger.py LOG [--interval-ms N] [--busy-timeout-ms N]

Prints "ready" once the log is open, commits until its standard input ends, then prints one line
of JSON: the commits made, the ones that failed with their messages, every commit's wait, and the
row counts of Sessions before the first commit and after the last."""

import argparse
import json
import sqlite3
import sys
import threading
import time

# The logger updates the flights it is tracking now: the latest ones.
RECENT_FLIGHTS = 200


def count_sessions(db):
    return db.execute("SELECT count(*) FROM Sessions").fetchone()[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("log")
    parser.add_argument("--interval-ms", type=int, default=50)
    parser.add_argument("--busy-timeout-ms", type=int, default=5000)
    args = parser.parse_args()

    db = sqlite3.connect(args.log, timeout=args.busy_timeout_ms / 1000, isolation_level=None)
    journal = db.execute("PRAGMA journal_mode").fetchone()[0]
    sessions_before = count_sessions(db)
    last_flight = db.execute("SELECT max(FlightID) FROM Flights").fetchone()[0] or 0
    recent = [f for f in range(last_flight, last_flight - RECENT_FLIGHTS, -1) if f > 0] or [0]

    stop = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.read(), stop.set()), daemon=True).start()
    print("ready", flush=True)

    # Each attempt: its wall-clock start, how long from BEGIN IMMEDIATE to the commit's end (or
    # the failure), what it wrote, and the engine's message when it failed.
    attempts = []
    interval = args.interval_ms / 1000
    next_at = time.monotonic()
    n = 0
    while not stop.is_set():
        kind = "session" if n % 2 == 0 else "flight"
        started_wall, started = time.time(), time.monotonic()
        try:
            db.execute("BEGIN IMMEDIATE")
            if kind == "session":
                db.execute("INSERT INTO Sessions (LocationID, StartTime, EndTime) "
                           "SELECT LocationID, strftime('%Y-%m-%d %H:%M:%f', 'now'), NULL "
                           "FROM Sessions ORDER BY SessionID DESC LIMIT 1")
            else:
                db.execute("UPDATE Flights SET UserNotes = ? WHERE FlightID = ?",
                           ("logger note %d" % n, recent[(n // 2) % len(recent)]))
            db.execute("COMMIT")
            error = None
        except sqlite3.Error as failure:
            error = str(failure)
            if db.in_transaction:
                db.execute("ROLLBACK")
        attempts.append({"at": started_wall, "wait": time.monotonic() - started, "kind": kind,
                         "error": error})
        n += 1
        # A commit that waited long is not made up for: the next one comes at the next tick.
        next_at += interval
        now = time.monotonic()
        if next_at < now:
            next_at += (now - next_at) // interval * interval + interval
        stop.wait(next_at - now)

    print(json.dumps({"journal_mode": journal, "sessions_before": sessions_before,
                      "sessions_after": count_sessions(db), "attempts": attempts}), flush=True)
    db.close()


if __name__ == "__main__":
    main()
