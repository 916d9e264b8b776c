# The floor: the sqlite3 shell copying the same tables with INSERT ... SELECT inside the engine,
# into the program's own fixed tables; and the shell's quick check of the log, beside the
# program's integrity check.

import os
import resource
import shutil
import subprocess
import time


# Every value crosses as its text form, a NULL as the empty text: what the program stores.
AS_TEXT = "COALESCE(CAST({} AS TEXT), '')"


SOURCE_COLUMNS = {
    "AircraftData": "ModeS,Registration,Manufacturer,ICAOTypeCode,Type",
    "Aircraft": "AircraftID,FirstCreated,LastModified,ModeS,Country,Registration,Manufacturer,"
                "ICAOTypeCode,Type,Interested",
    "Flights": "FlightID,SessionID,AircraftID,StartTime,EndTime,Callsign,FirstIsOnGround,"
               "LastIsOnGround,FirstLat,LastLat,FirstLon,LastLon,FirstGroundSpeed,LastGroundSpeed,"
               "FirstAltitude,LastAltitude,FirstVerticalRate,LastVerticalRate,FirstTrack,LastTrack,"
               "FirstSquawk,LastSquawk,HadAlert,HadEmergency,HadSPI,UserNotes",
    "Sessions": "SessionID,StartTime,EndTime",
}


def as_text(columns):
    return ",".join(AS_TEXT.format(c) for c in columns.split(","))


def floor_sql(reference_qarx, source):
    """The floor's statements: the program's own fixed tables and rows, taken from one of its
    outputs, and one INSERT ... SELECT per table inside the engine."""
    dump = subprocess.run(["sqlite3", reference_qarx, ".schema Aircraft", ".schema Flights",
                           ".schema Sessions", ".dump AircraftColumns FlightsColumns "
                           "SessionsColumns Config"], check=True, capture_output=True,
                          text=True).stdout
    qarx = ["ATTACH '%s' AS src;" % source, dump]
    for table in ("Aircraft", "Flights", "Sessions"):
        extra = ",''" if table == "Sessions" else ""
        qarx.append("BEGIN; INSERT INTO main.%s SELECT %s%s FROM src.%s; COMMIT;"
                    % (table, as_text(SOURCE_COLUMNS[table]), extra, table))
    lorvex = ["ATTACH '%s' AS src;" % source,
              "CREATE TABLE AircraftData (ID INTEGER PRIMARY KEY AUTOINCREMENT, Hex TEXT, "
              "Registration TEXT, Manufacturer TEXT, ICAOTypeCode TEXT, Type TEXT);",
              "BEGIN; INSERT INTO AircraftData(Hex,Registration,Manufacturer,ICAOTypeCode,Type) "
              "SELECT %s FROM src.Aircraft; COMMIT;" % as_text(SOURCE_COLUMNS["AircraftData"])]
    return "\n".join(qarx), "\n".join(lorvex)


def run_floor(qarx_sql, lorvex_sql, folder, pair=None):
    """The floor's copy into `folder`: its wall time, its processor time (the sqlite3 shells',
    user and system) and its peak memory. With `pair`, a folder holding the outputs of an earlier
    run, the floor's second run: the pair is put in `folder` first (not timed), then each output
    copied to its backup and flushed, and the copy made into fresh files."""
    os.makedirs(folder)
    if pair is not None:
        for name in ("Qarx.sqb", "Lorvex.sqb"):
            shutil.copyfile(os.path.join(pair, name), os.path.join(folder, name))
        os.sync()
    started = time.monotonic()
    peak_kb, cpu = 0, 0.0
    if pair is not None:
        # The copies' processor time is this process's own, as the program's backups are its.
        before = resource.getrusage(resource.RUSAGE_SELF)
        back_up_pair(folder)
        after = resource.getrusage(resource.RUSAGE_SELF)
        cpu = after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime
    for name, sql in (("Lorvex.sqb", lorvex_sql), ("Qarx.sqb", qarx_sql)):
        proc = subprocess.Popen(["sqlite3", os.path.join(folder, name)], stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL)
        proc.stdin.write(sql.encode())
        proc.stdin.close()
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = status
        if status != 0:
            raise RuntimeError("the floor's sqlite3 failed on " + name)
        peak_kb = max(peak_kb, usage.ru_maxrss)
        cpu += usage.ru_utime + usage.ru_stime
    return {"conversion": time.monotonic() - started, "peak_kb": peak_kb, "cpu": cpu}


def back_up_pair(folder):
    """The floor's side of the program's backups: each output copied to its backup and flushed,
    then taken away so that the copy goes into a fresh file."""
    for name in ("Qarx", "Lorvex"):
        output = os.path.join(folder, name + ".sqb")
        backup = os.path.join(folder, name + "_Backup.sqb")
        shutil.copyfile(output, backup)
        with open(backup, "rb+") as f:
            os.fsync(f.fileno())
        os.remove(output)


def shell_quick_check(source):
    """The sqlite3 shell's PRAGMA quick_check of the log, as the program's integrity check runs
    it: wall time and processor time."""
    started = time.monotonic()
    proc = subprocess.Popen(["sqlite3", source, "PRAGMA quick_check;"], stdout=subprocess.PIPE)
    out = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    took = time.monotonic() - started
    if proc.returncode != 0 or out.strip() != b"ok":
        raise RuntimeError("the sqlite3 shell's quick_check of %s gave %r" % (source, out[:200]))
    return {"wall": took, "cpu": usage.ru_utime + usage.ru_stime}
