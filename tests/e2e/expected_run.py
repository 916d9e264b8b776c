# What a run of the program should leave: its run log and outputs worked out from the source with
# SQLite's own rules, the sources the tests run it on, and the checks that compare what it left
# with them. The end-to-end tests of the Linux and the Windows program share them.

import difflib
import os
import pathlib
import sqlite3
import subprocess

from dialog_driver import Failure

# ---------------------------------------------------------------------------------------------
# The program's texts, as it logs and stores them.

END_LINES = b"End of program\n--------------------------\n\n"

LORVEX_CREATE = (b"CREATE TABLE AircraftData (ID INTEGER PRIMARY KEY AUTOINCREMENT, Hex TEXT, "
                 b"Registration TEXT, Manufacturer TEXT, ICAOTypeCode TEXT, Type TEXT);")
# Qarx's tables in the order the run deletes and creates them.
QARX_CREATES = [
    (b"Aircraft",
     b"CREATE TABLE Aircraft (AircraftID integer PRIMARY KEY, FirstCreated datetime, LastModified "
     b"datetime, ModeS varchar(6), Country varchar(24), Registration varchar(20), Manufacturer "
     b"varchar(60), ICAOTypeCode varchar(10), Type varchar(40), Interested boolean);"),
    (b"AircraftColumns",
     b"CREATE TABLE AircraftColumns (ColumnID INTEGER PRIMARY KEY, Name TEXT, Position NUMERIC, "
     b"Type NUMERIC);"),
    (b"Config", b"CREATE TABLE Config (VersionNo NUMERIC);"),
    (b"Flights",
     b"CREATE TABLE Flights (FlightId integer PRIMARY KEY, SessionId integer, AircraftId integer, "
     b"Start datetime, End datetime, Callsign varchar(20), FirstIsOnGround boolean, LastIsOnGround "
     b"boolean, FirstLat real, LastLat real, FirstLon real, LastLon real, FirstGroundSpeed real, "
     b"LastGroundSpeed real, FirstAltitude integer, LastAltitude integer, FirstVerticalRate "
     b"integer, LastVerticalRate integer, FirstTrack real, LastTrack real, FirstSquawk integer, "
     b"LastSquawk integer, HadAlert boolean, HadEmergency boolean, HadSPI boolean, Notes "
     b"varchar(500));"),
    (b"FlightsColumns",
     b"CREATE TABLE FlightsColumns (ColumnID INTEGER PRIMARY KEY, Name TEXT, Position NUMERIC, "
     b"Type NUMERIC);"),
    (b"Sessions",
     b"CREATE TABLE Sessions (SessionId INTEGER PRIMARY KEY, StartTime datetime, EndTime "
     b"datetime, Notes TEXT);"),
    (b"SessionsColumns",
     b"CREATE TABLE SessionsColumns (ColumnID INTEGER PRIMARY KEY, Name TEXT, Position NUMERIC, "
     b"Type NUMERIC);"),
]

AIRCRAFT_COLUMN_ROWS = [
    (1, b"Aircraft ID", 1, 1), (2, b"First Created", 2, 2), (3, b"Last Modified", 3, 2),
    (4, b"Mode-S", 4, 4), (5, b"Country", 6, 0), (6, b"Registration", 7, 0),
    (7, b"Manufacturer", 8, 0), (8, b"ICAO Type Code", 9, 0), (9, b"Type", 10, 0),
    (10, b"Interested", 11, 5)]
FLIGHT_COLUMN_NAMES = [
    b"Flight ID", b"Session ID", b"Aircraft ID", b"Start Time", b"End Time", b"Callsign",
    b"First on Ground", b"Last on Ground", b"First Latitude", b"Last Latitude",
    b"First Longitude", b"Last Longitude", b"First Ground Speed", b"Last Ground Speed",
    b"First Altitude", b"Last Altitude", b"First Vertical Rate", b"Last Vertical Rate",
    b"First Track", b"Last Track", b"First Squawk", b"Had Alert", b"Had Emergency", b"Notes"]
FLIGHT_COLUMN_ROWS = [(i + 1, name, i + 1, 1 if i == 0 else 0)
                      for i, name in enumerate(FLIGHT_COLUMN_NAMES)]
SESSION_COLUMN_ROWS = [(1, b"SessionID", 1, 1), (2, b"StartTime", 2, 1), (3, b"EndTime", 3, 1),
                       (4, b"Notes", 4, 1)]


class Stage:
    """One copy stage: the source query, the statement the run builds per row, its log lines."""

    def __init__(self, table, output, query, prefix, suffix, own_transaction, summary):
        self.table, self.output, self.query = table, output, query
        self.prefix, self.suffix = prefix, suffix
        self.own_transaction, self.summary = own_transaction, summary


STAGES = [
    Stage(b"AircraftData", "Lorvex.sqb",
          "select ModeS,Registration,Manufacturer, ICAOTypeCode,Type from Aircraft",
          b"INSERT INTO AircraftData(Hex, Registration,Manufacturer,ICAOTypeCode, Type)  VALUES(",
          b");", False, lambda n: b"Wrote %d lines\n" % n),
    Stage(b"Aircraft", "Qarx.sqb",
          "Select AircraftID,FirstCreated,LastModified,ModeS,Country,Registration,Manufacturer,"
          "ICAOTypeCode,Type,Interested from Aircraft",
          b"INSERT INTO Aircraft VALUES(", b");", True,
          lambda n: b"Wrote %d lines of %d items\n" % (n, max(n - 1, 0))),
    Stage(b"Flights", "Qarx.sqb",
          "select FlightID,SessionID,AircraftID,StartTime,EndTime,Callsign,FirstIsOnGround,"
          "LastIsOnGround,FirstLat,LastLat,FirstLon,LastLon,FirstGroundSpeed,LastGroundSpeed,"
          "FirstAltitude,LastAltitude,FirstVerticalRate,LastVerticalRate,FirstTrack,LastTrack,"
          "FirstSquawk,LastSquawk,HadAlert,HadEmergency,HadSPI,UserNotes from Flights",
          b"INSERT INTO Flights VALUES(", b");", True, lambda n: b"Wrote %d lines\n" % n),
    # Every Sessions row gets the empty text as its Notes.
    Stage(b"Sessions", "Qarx.sqb", "select SessionID,StartTime,EndTime from Sessions",
          b"INSERT INTO Sessions VALUES(", b",'');", True, lambda n: b"Wrote %d lines\n" % n),
]



# ---------------------------------------------------------------------------------------------
# What a run should write, worked out from the source with SQLite's own rules.

def read_only(path):
    conn = sqlite3.connect(pathlib.Path(path).as_uri() + "?mode=ro", uri=True)
    conn.text_factory = bytes
    return conn


def as_text(conn, value):
    """The engine's text form of a value, as the program reads every source value."""
    if value is None:
        return b""
    if isinstance(value, bytes):  # text or blob: its bytes up to the first zero byte
        return value.split(b"\0")[0]
    return conn.execute("SELECT CAST(? AS TEXT)", (value,)).fetchone()[0]


def quoted(text):
    return b"'" + text.replace(b"'", b"''") + b"'"


def failed_pair(statement, message):
    return b"From: " + statement + b"\nSQL Warning: " + message + b"\n"


class SourceModel:
    """The source's column lists, and every stage's rows replayed into a scratch copy of the
    outputs: each value's text stored under the output column's declared type. Rows the engine
    refuses become the log's failure lines."""

    def __init__(self, source):
        src = read_only(source)
        self.listing = b"\nDisplaying the input table headers\n"
        for table in (b"Aircraft", b"Flights", b"Sessions"):
            names = [row[1] for row in src.execute('PRAGMA table_info("%s")' % table.decode())]
            self.listing += (b'PRAGMA table_info("' + table + b'");' + table + b": " +
                             b"".join(name + b", " for name in names) + b"\n")
        self.outputs = {"Qarx.sqb": sqlite3.connect(":memory:"),
                        "Lorvex.sqb": sqlite3.connect(":memory:")}
        for conn in self.outputs.values():
            conn.text_factory = bytes
        self.outputs["Lorvex.sqb"].execute(LORVEX_CREATE.decode())
        for _, create in QARX_CREATES:
            self.outputs["Qarx.sqb"].execute(create.decode())
        self.stage_logs = {}
        for stage in STAGES:
            self.stage_logs[stage.table] = self._replay(src, stage)
        src.close()

    def _replay(self, src, stage):
        out = self.outputs[stage.output]
        rows = [[as_text(src, v) for v in row] for row in src.execute(stage.query)]
        failures = b""
        for texts in rows:
            values = ",".join(["CAST(? AS TEXT)"] * len(texts))
            sql = stage.prefix.decode() + values + stage.suffix.decode()
            try:
                out.execute(sql, texts)
            except sqlite3.Error as error:
                literal = stage.prefix + b",".join(quoted(t) for t in texts) + stage.suffix
                failures += failed_pair(literal, str(error).encode())
        out.commit()
        log = b"Begin Transaction\n" if stage.own_transaction else b""
        log += b"\nCreating " + stage.table + b" table\nGot %d lines\n" % len(rows)
        log += failures + stage.summary(len(rows))
        return log + b"End of " + stage.table + b" table\nCommited data\n"

    def stages_log(self, existing):
        lorvex = b"\nClean Lorvex table\n"
        if not existing:
            lorvex += failed_pair(b"delete from AircraftData;", b"no such table: AircraftData")
        lorvex += b"Begin Transaction\nCreate Lorvex table\n"
        if existing:
            lorvex += failed_pair(LORVEX_CREATE, b"table AircraftData already exists")
        qarx = b"Cleaning Qarx database\n"
        if not existing:
            for table, _ in QARX_CREATES:
                qarx += failed_pair(b"delete from " + table + b";", b"no such table: " + table)
        qarx += b"Begin Transaction\nCreating Qarx database\n"
        if existing:
            for table, create in QARX_CREATES:
                qarx += failed_pair(create, b"table " + table + b" already exists")
        qarx += b"Commited data\n"
        logs = self.stage_logs
        return (lorvex + logs[b"AircraftData"] + qarx + logs[b"Aircraft"] + logs[b"Flights"] +
                logs[b"Sessions"])

    def table(self, output, table):
        return dump(self.outputs[output], table)


def dump(conn, table):
    """Every row of `table` in row id order, each value with its storage class."""
    columns = ['"%s"' % row[1].decode() for row in conn.execute("PRAGMA table_info(%s)" % table)]
    select_list = ", ".join("typeof(%s), %s" % (c, c) for c in columns)
    rows = conn.execute("SELECT %s FROM %s ORDER BY rowid" % (select_list, table)).fetchall()
    return [tuple((kind.decode(), value) for kind, value in zip(row[0::2], row[1::2]))
            for row in rows]


def typed(rows):
    """Plain Python values as the storage classes SQLite gives them."""
    names = {int: "integer", float: "real", bytes: "text"}
    return [tuple((names[type(v)], v) for v in row) for row in rows]


def start_lines(source, rest=b""):
    return b"Starting Program\nAgree'd to dialog 1\nFile Given OK: " + os.fsencode(source) + \
        b"\n" + rest


def full_run_log(model, source, folder, existing):
    backups = b"Copies backup file Qarx.sqb\nCopied backup file Lorvex.sqb\n" if existing else b""
    return (start_lines(source, b"Connected to InFile\nValid db = true\nValid db ok\n") +
            b"File Outpath OK: " + os.fsencode(folder) + b"\n" + backups + model.listing +
            model.stages_log(existing) + b"Deleting output handler\nDeleting input handler\n" +
            END_LINES)


# ---------------------------------------------------------------------------------------------
# Sources.

FIXED_SOURCE_SQL = """
CREATE TABLE Aircraft (AircraftID integer PRIMARY KEY, FirstCreated datetime,
  LastModified datetime, ModeS varchar(6), Country varchar(24), Registration varchar(20),
  Manufacturer varchar(60), ICAOTypeCode varchar(10), Type varchar(40), Interested boolean,
  SerialNo varchar(30));
INSERT INTO Aircraft VALUES(1, '2019-07-14 18:03:22.123', NULL, '400123', 'United Kingdom',
  'G-ABCD', 'Piper''s', 'PA28', 'Cherokee', 1, 'S1');
INSERT INTO Aircraft VALUES(2, '2020-01-01 00:00:00', '2020-02-02 02:02:02', '4CA2D1', 'Ireland',
  NULL, 'Boeing', 'B738', 'Boeing 737-8AS', 0, 'S2');
INSERT INTO Aircraft VALUES(3, 20210304.5, '', '''x', CAST(x'E9FF' AS TEXT), '''',
  'back\\slash;semi', 'C172', 'line' || char(10) || 'break', 'yes', NULL);
INSERT INTO Aircraft VALUES(7, '1e3', ' 42 ', '000001', 'Österreich', 'OE-KÜR',
  'Dätwyler', 'GLID', 'Segelflugzeug über 20 Zeichen lang', '1.0', 'S7');
CREATE TABLE Flights (FlightID integer, SessionID integer, AircraftID integer,
  StartTime datetime, EndTime datetime, Callsign varchar(20), FirstIsOnGround boolean,
  LastIsOnGround boolean, FirstLat real, LastLat real, FirstLon real, LastLon real,
  FirstGroundSpeed real, LastGroundSpeed real, FirstAltitude integer, LastAltitude integer,
  FirstVerticalRate integer, LastVerticalRate integer, FirstTrack real, LastTrack real,
  FirstSquawk integer, LastSquawk integer, HadAlert boolean, HadEmergency boolean,
  HadSPI boolean, UserNotes varchar(500), NumPosMsgRec integer);
INSERT INTO Flights VALUES(1, 1, 1, '2019-07-14 18:00:00', '2019-07-14 18:30:00',
  'BAW123ABCDEFGHIJKLMNOPQRSTUV', 0, 1, 51.47749999999999, 51.5, -0.4543, -0.46, 120.5, 0,
  3000, 0, 1200, -64, 270.25, 90, 7000, 7001, 0, 0, 0, 'note''s', 42);
INSERT INTO Flights (FlightID, SessionID, AircraftID) VALUES(1.5, 1, 2);
INSERT INTO Flights (FlightID) VALUES(3);
INSERT INTO Flights VALUES(4, 2, 7, '2019-07-15 08:10:00', NULL, '', 'false', 1, '51.1',
  '1e2', 1.0e20, 0.1, 'fast', -0.0, 9223372036854775807, '0x10', '12abc', '-7', 359.999999999999,
  0.000001, '0010', 7700, 1, 1, 1, 'Zürich – Genève; ''quoted''', NULL);
CREATE TABLE Sessions (SessionID integer PRIMARY KEY, StartTime datetime,
  EndTime datetime, LocationID integer);
INSERT INTO Sessions VALUES(1, '2019-07-14 17:00:00', '2019-07-14 23:00:00', 7);
INSERT INTO Sessions VALUES(2, '2019-07-15 08:00:00', NULL, 7);
INSERT INTO Sessions VALUES(5, 1563177600, 1563181200.25, 7);
CREATE TABLE Locations (LocationID integer PRIMARY KEY, Name varchar(20));
INSERT INTO Locations VALUES(7, 'Home');
"""


def make_fixed_source(path, sample):
    """Edge values in a few rows; `sample` is not needed (all sources are made alike)."""
    conn = sqlite3.connect(path)
    conn.executescript(FIXED_SOURCE_SQL)
    conn.close()


def generate_sample(path, sample, aircraft, flights, sessions, seed):
    if not sample:
        raise Failure("this case needs --sample, the zendrik-sample generator")
    subprocess.run([sample, path, "--aircraft", str(aircraft), "--flights", str(flights),
                    "--sessions", str(sessions), "--seed", str(seed)],
                   check=True, capture_output=True, timeout=600)


def make_sample_source(path, sample):
    # A realistic log large enough that the stages and the reads yield to the toolkit.
    generate_sample(path, sample, aircraft=60, flights=12000, sessions=6, seed=7)


def make_large_sample_source(path, sample):
    # Large enough that converting it takes several seconds, to be watched while it runs.
    generate_sample(path, sample, aircraft=20000, flights=300000, sessions=1000, seed=11)


# ---------------------------------------------------------------------------------------------
# Checks.

class Checks:
    """Collects every mismatch of a case, so one run reports all of them."""

    def __init__(self):
        self.problems = []

    def equal(self, actual, expected, what):
        if actual == expected:
            return
        if isinstance(actual, bytes) and isinstance(expected, bytes):
            diff = difflib.unified_diff(
                expected.decode(errors="backslashreplace").splitlines(keepends=True),
                actual.decode(errors="backslashreplace").splitlines(keepends=True),
                "expected", "actual")
            self.problems.append("%s differs:\n%s" % (what, "".join(diff) or
                                                      "(%r vs %r)" % (actual, expected)))
        elif isinstance(actual, list) and isinstance(expected, list):
            lines = ["%s differs (%d rows, expected %d):" % (what, len(actual), len(expected))]
            for i in range(max(len(actual), len(expected))):
                a = actual[i] if i < len(actual) else None
                e = expected[i] if i < len(expected) else None
                if a != e:
                    lines.append("  row %d: actual %r\n         expected %r" % (i, a, e))
                if len(lines) > 8:
                    lines.append("  ...")
                    break
            self.problems.append("\n".join(lines))
        else:
            self.problems.append("%s: got %r, expected %r" % (what, actual, expected))

    def true(self, condition, what):
        if not condition:
            self.problems.append(what)

    def raise_if_any(self):
        if self.problems:
            raise Failure("\n".join(self.problems))



def check_outputs(checks, folder, model, first_aircraft_data_id=1):
    """Both output files, value by value, against the model replayed from the source."""
    try:
        compare_outputs(checks, folder, model, first_aircraft_data_id)
    except sqlite3.Error as error:
        checks.true(False, "the outputs in %s cannot be read: %s" % (folder, error))


def compare_outputs(checks, folder, model, first_aircraft_data_id):
    qarx = read_only(os.path.join(folder, "Qarx.sqb"))
    lorvex = read_only(os.path.join(folder, "Lorvex.sqb"))
    checks.equal(qarx.execute("SELECT type, name, sql FROM sqlite_master ORDER BY name").fetchall(),
                 [(b"table", t, c[:-1]) for t, c in sorted(QARX_CREATES)], "Qarx.sqb schema")
    checks.equal(lorvex.execute("SELECT type, name, sql FROM sqlite_master ORDER BY name")
                 .fetchall(),
                 [(b"table", b"AircraftData", LORVEX_CREATE[:-1]),
                  (b"table", b"sqlite_sequence", b"CREATE TABLE sqlite_sequence(name,seq)")],
                 "Lorvex.sqb schema")
    # A finished output carries no header value of its own, as a new database.
    for name, conn in (("Qarx.sqb", qarx), ("Lorvex.sqb", lorvex)):
        checks.equal(conn.execute("PRAGMA user_version").fetchone()[0], 0,
                     name + " user_version")
    for table in ("Aircraft", "Flights", "Sessions"):
        checks.equal(dump(qarx, table), model.table("Qarx.sqb", table), "Qarx.sqb " + table)
    checks.equal(dump(qarx, "AircraftColumns"), typed(AIRCRAFT_COLUMN_ROWS), "AircraftColumns")
    checks.equal(dump(qarx, "FlightsColumns"), typed(FLIGHT_COLUMN_ROWS), "FlightsColumns")
    checks.equal(dump(qarx, "SessionsColumns"), typed(SESSION_COLUMN_ROWS), "SessionsColumns")
    checks.equal(dump(qarx, "Config"), [(("integer", 2),)], "Config")
    # The IDs come from the output's own sequence; the identity texts from the source.
    expected = model.table("Lorvex.sqb", "AircraftData")
    expected = [(("integer", first_aircraft_data_id + i),) + row[1:]
                for i, row in enumerate(expected)]
    checks.equal(dump(lorvex, "AircraftData"), expected, "Lorvex.sqb AircraftData")
    qarx.close()
    lorvex.close()


def check_fixed_values(checks, folder):
    """A few values of the fixed source written out by hand, so the model cannot hide a fault
    it shares with the program."""
    qarx = read_only(os.path.join(folder, "Qarx.sqb"))
    try:
        spot_check_fixed_values(checks, qarx)
    except (LookupError, sqlite3.Error) as error:
        checks.true(False, "a row of the fixed source is missing from Qarx.sqb: %r" % error)
    qarx.close()


def spot_check_fixed_values(checks, qarx):
    aircraft = {row[0][1]: row for row in dump(qarx, "Aircraft")}
    checks.equal(aircraft[1][3], ("text", b"400123"), "a Mode-S of digits stays text")
    checks.equal(aircraft[1][2], ("text", b""), "a NULL LastModified")
    checks.equal(aircraft[1][9], ("integer", 1), "Interested 1")
    checks.equal(aircraft[3][5], ("text", b"'"), "a Registration of one apostrophe")
    checks.equal(aircraft[3][4], ("text", b"\xe9\xff"), "Country bytes that are not UTF-8")
    flights = dump(qarx, "Flights")
    checks.equal([row[0] for row in flights], [("integer", 1), ("integer", 3), ("integer", 4)],
                 "FlightIds (1.5 is refused)")
    checks.equal(flights[0][8], ("real", 51.4775), "FirstLat of 16 significant digits")
    checks.equal(flights[0][25], ("text", b"note's"), "Notes from UserNotes")
    checks.equal(dump(qarx, "Sessions")[1], (("integer", 2), ("text", b"2019-07-15 08:00:00"),
                                             ("text", b""), ("text", b"")), "second session")


def folder_listing(path):
    return sorted(os.listdir(path))
