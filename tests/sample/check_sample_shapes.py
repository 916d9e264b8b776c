#!/usr/bin/env python3
# Checks one shape of the sample generator's log: it opens as a sound flight log (the three
# tables, their rows, references and declared types), is the same on a second run, and has
# exactly the distinctive properties of its own shape and none of the others'.
# Usage: check_sample_shapes.py --sample PATH --shape NAME
import argparse
import os
import re
import sqlite3
import subprocess
import sys
import tempfile

COUNTS = {"aircraft": 200, "flights": 1000, "sessions": 40}
INT64_MAX = 2 ** 63 - 1
INT64_MIN = -2 ** 63
TIME_TEXT = re.compile(rb"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}")
READ_COLUMNS = ["FlightID", "SessionID", "AircraftID", "StartTime", "EndTime", "Callsign",
                "FirstIsOnGround", "LastIsOnGround", "FirstLat", "LastLat", "FirstLon", "LastLon",
                "FirstGroundSpeed", "LastGroundSpeed", "FirstAltitude", "LastAltitude",
                "FirstVerticalRate", "LastVerticalRate", "FirstTrack", "LastTrack", "FirstSquawk",
                "LastSquawk", "HadAlert", "HadEmergency", "HadSPI", "UserNotes"]


class Failure(Exception):
    pass


def generate(sample, path, shape):
    args = [sample, path, "--aircraft", str(COUNTS["aircraft"]), "--flights",
            str(COUNTS["flights"]), "--sessions", str(COUNTS["sessions"])]
    if shape is not None:
        args += ["--shape", shape]
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)


def columns(db, table):
    """(name, declared type, NOT NULL) of each column of `table`; the row id counts as NOT NULL."""
    return [(row[1].decode(), row[2].decode().upper(), bool(row[3] or row[5]))
            for row in db.execute("SELECT * FROM pragma_table_info(?)", (table,))]


def values(db, table, column):
    return [row[0] for row in db.execute('SELECT "%s" FROM "%s"' % (column, table))]


def check_sound(db):
    """The log as the converter expects one: sound file, its tables and rows, every reference
    resolved, every value of its column's declared type."""
    if db.execute("PRAGMA integrity_check").fetchone()[0] != b"ok":
        raise Failure("the file fails the engine's integrity check")
    for table, count in (("Aircraft", "aircraft"), ("Flights", "flights"), ("Sessions", "sessions")):
        rows = db.execute('SELECT count(*) FROM "%s"' % table).fetchone()[0]
        if rows != COUNTS[count]:
            raise Failure("%s holds %d rows, not %d" % (table, rows, COUNTS[count]))
        for name, declared, not_null in columns(db, table):
            for value in values(db, table, name):
                if value is None:
                    if not_null:
                        raise Failure("%s.%s is NOT NULL but holds a NULL" % (table, name))
                    continue
                if declared == "INTEGER":
                    ok = isinstance(value, int)
                elif declared == "REAL":
                    ok = isinstance(value, float)
                elif declared == "BOOLEAN":
                    ok = value in (0, 1)
                elif declared == "DATETIME":
                    ok = isinstance(value, bytes) and TIME_TEXT.fullmatch(value) is not None
                else:  # VARCHAR
                    ok = isinstance(value, bytes)
                if not ok:
                    raise Failure("%s.%s (%s) holds %r" % (table, name, declared, value))
    for column, table in (("SessionID", "Sessions"), ("AircraftID", "Aircraft")):
        dangling = db.execute("SELECT count(*) FROM Flights f WHERE NOT EXISTS (SELECT 1 FROM "
                              "%s t WHERE t.%s = f.%s)" % (table, column, column)).fetchone()[0]
        if dangling:
            raise Failure("%d flights name a %s that is not there" % (dangling, column))


def nullable_columns(db):
    return [(table, name) for table in ("Aircraft", "Flights", "Sessions")
            for name, _, not_null in columns(db, table) if not not_null]


def is_utf8(text):
    try:
        text.decode("utf-8")
        return True
    except UnicodeDecodeError:
        return False


def long_texts(db):
    notes = [v for v in values(db, "Flights", "UserNotes") if v is not None]
    callsigns = [v for v in values(db, "Flights", "Callsign") if v is not None]
    registrations = [v for v in values(db, "Aircraft", "Registration") if v is not None]
    texts = notes + callsigns + registrations
    return (len(notes) >= COUNTS["flights"] // 3
            and sorted(len(v) for v in notes)[len(notes) // 2] >= 150
            and min(len(v) for v in callsigns) >= 20 and min(len(v) for v in registrations) >= 20
            and any(b"'" in v for v in texts)
            and any(is_utf8(v) and max(v) >= 0x80 for v in texts))


def invalid_utf8(db):
    return any(v is not None and not is_utf8(v)
               for table, name in (("Flights", "UserNotes"), ("Flights", "Callsign"),
                                   ("Aircraft", "Registration"), ("Aircraft", "Type"))
               for v in values(db, table, name))


def half_nulls(db):
    for table, name in nullable_columns(db):
        share = db.execute('SELECT avg("%s" IS NULL) FROM "%s"' % (name, table)).fetchone()[0]
        if share < (0.3 if table == "Sessions" else 0.35):
            return False
    return True


def integer_extremes(db):
    ints = [v for table, name in nullable_columns(db) if table == "Flights"
            for v in values(db, table, name) if isinstance(v, int)]
    read = set(v for name in ("FirstAltitude", "LastAltitude", "FirstVerticalRate",
                              "LastVerticalRate", "FirstSquawk", "LastSquawk")
               for v in values(db, "Flights", name))
    return (INT64_MAX in read and INT64_MIN in read and -INT64_MAX in read
            and 2 ** 53 + 1 in read
            and sum(abs(v) > 2 ** 32 for v in ints) >= len(ints) // 10)


def needs_17_digits(x):
    return float("%.16g" % x) != x


def awkward_reals(db):
    reals = [v for table, name in nullable_columns(db) if table == "Flights"
             for v in values(db, table, name) if isinstance(v, float)]
    subnormal = [v for v in reals if v != 0 and abs(v) < 2.2250738585072014e-308]
    return (len(subnormal) >= 3 and 1e308 in reals and 1.7976931348623157e308 in reals
            and -1.7976931348623157e308 in reals and 0.30000000000000004 in reals
            and sum(needs_17_digits(v) for v in reals) >= len(reals) // 4)


def sparse_ids(db):
    for table, column in (("Flights", "FlightID"), ("Aircraft", "AircraftID"),
                          ("Sessions", "SessionID")):
        ids = sorted(values(db, table, column))
        if ids[-1] < 2 ** 61:
            return False
        small = ids[:-3]
        # Every step at least 7, some far longer.
        steps = [b - a for a, b in zip(small, small[1:])]
        if min(steps) < 7 or max(steps) <= 7:
            return False
    return True


def covering_scan(db):
    plan = " ".join(row[-1].decode() for row in db.execute(
        "EXPLAIN QUERY PLAN SELECT %s FROM Flights" % ",".join(READ_COLUMNS)))
    by_aircraft = db.execute(
        "SELECT count(*) FROM pragma_index_list('Flights') il WHERE (SELECT group_concat(name) "
        "FROM (SELECT name FROM pragma_index_info(il.name) ORDER BY seqno)) = "
        "'AircraftID,StartTime'").fetchone()[0]
    return "COVERING INDEX" in plan and by_aircraft == 1


# Each property with the shapes that have it; every shape is checked against every row.
PROPERTIES = [
    ("long texts with apostrophes and non-ASCII", long_texts, {"text-heavy"}),
    ("bytes that are not UTF-8", invalid_utf8, {"text-heavy"}),
    ("a third or more NULLs in every nullable column", half_nulls, {"nulls"}),
    ("64-bit integer extremes and many large integers", integer_extremes, {"int-limits"}),
    ("subnormals, the largest doubles and 17-digit reals", awkward_reals, {"full-reals"}),
    ("ids 7 apart or more, with holes, up near 2^62", sparse_ids, {"id-gaps"}),
    ("a covering index the scan of Flights uses", covering_scan, {"flights-index"}),
]


def same_rows(a, b, table):
    """Whether the logs at `a` and `b` hold the same rows in `table`."""
    with sqlite3.connect(a) as db:
        db.execute("ATTACH ? AS other", (b,))
        return db.execute('SELECT count(*) FROM (SELECT * FROM main."%s" EXCEPT SELECT * FROM '
                          'other."%s")' % (table, table)).fetchone()[0] == 0 and \
            db.execute('SELECT count(*) FROM (SELECT * FROM other."%s" EXCEPT SELECT * FROM '
                       'main."%s")' % (table, table)).fetchone()[0] == 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sample", required=True)
    parser.add_argument("--shape", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="zendrik-sample-shape-") as scratch:
        path = os.path.join(scratch, "log.sqb")
        generate(args.sample, path, args.shape)
        again = os.path.join(scratch, "again.sqb")
        generate(args.sample, again, args.shape)
        with open(path, "rb") as f, open(again, "rb") as g:
            if f.read() != g.read():
                raise Failure("two runs with the same seed wrote different files")
        db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
        db.text_factory = bytes
        check_sound(db)
        for name, holds, shapes in PROPERTIES:
            if holds(db) != (args.shape in shapes):
                raise Failure("%s %s" % ("lacks" if args.shape in shapes else "has", name))
        db.close()
        if args.shape in ("standard", "flights-index"):
            # Standard is also what no --shape writes; the index shape only adds indexes.
            plain = os.path.join(scratch, "plain.sqb")
            generate(args.sample, plain, None)
            if args.shape == "standard":
                with open(path, "rb") as f, open(plain, "rb") as g:
                    if f.read() != g.read():
                        raise Failure("--shape standard differs from no --shape")
            for table in ("Aircraft", "Flights", "Sessions", "Locations"):
                if not same_rows(path, plain, table):
                    raise Failure("%s differs from the standard log's" % table)
    print("%s: a sound log with its shape's properties" % args.shape)


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        sys.exit("FAILED: %s" % failure)
