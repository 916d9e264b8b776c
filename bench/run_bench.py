#!/usr/bin/env python3
# Benchmark: the real program's full run against the engine-internal floor (the sqlite3 shell
# copying the same tables with INSERT ... SELECT), side by side, with wall time and peak memory.
# Prints figures, and fails when the two stored different values. Usage: see scripts/bench.
"""run_bench.py --zendrik PATH --sample PATH --data DIR [--aircraft N --flights N --sessions N]
                [--small-flights N] [--repeat R]"""

import argparse
import contextlib
import json
import os
import resource
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import run_e2e  # noqa: E402  (the end-to-end driver answers the real dialogs)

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


def make_source(sample, path, aircraft, flights, sessions):
    if not os.path.exists(path):
        subprocess.run([sample, path, "--aircraft", str(aircraft), "--flights", str(flights),
                        "--sessions", str(sessions)], check=True, stdout=subprocess.DEVNULL)
    return path


def run_program(zendrik, source, scratch, trace=False, block_every=None):
    """One full run of the real program into an empty folder, its dialogs answered by keys.
    Runs in a child interpreter of its own, so that its peak memory is the program's alone."""
    done = subprocess.run([sys.executable, __file__, "--one-run", "--zendrik", zendrik,
                           "--source", source, "--scratch", scratch] +
                          (["--trace"] if trace else []) +
                          (["--block-every", str(block_every)] if block_every else []),
                          check=True, capture_output=True, text=True)
    return json.loads(done.stdout.strip().splitlines()[-1])


class LogWatch(threading.Thread):
    """Notes when each line of the run log first appears: the log is written a line at a time, so
    this times the program's own steps, and a file read every few milliseconds takes next to no
    processor time from it (an X client polled as often would)."""

    def __init__(self, path):
        super().__init__(daemon=True)
        self.path = path
        self.seen = {}
        # Every complete line in order, with when it was first seen.
        self.lines = []
        self.running = True
        # The tracer stamps its lines with the wall clock.
        self.wall_offset = time.time() - time.monotonic()

    def run(self):
        size = 0
        while self.running:
            try:
                if os.path.getsize(self.path) != size:
                    now = time.monotonic()
                    with open(self.path, "rb") as f:
                        data = f.read()
                    size = len(data)
                    complete = data.split(b"\n")[:-1]
                    for line in complete[len(self.lines):]:
                        self.lines.append((now, line))
                        self.seen.setdefault(line.split(b":")[0], now)
            except OSError:
                pass
            time.sleep(0.002)

    def at(self, line):
        return self.seen[line.encode()]

    def lines_by_wall_time(self):
        return [(t + self.wall_offset, line.decode(errors="replace"))
                for t, line in self.lines if line]


# The tracer sees every poll of the program's threads without stopping it at each system call;
# a poll of the main thread is the toolkit going through its pending events.
TRACE = ["strace", "-D", "-f", "--seccomp-bpf", "-ttt", "-T", "-e", "trace=poll,ppoll", "-o"]
# How long a blocked read waits in the kernel, as one on a slow disk or a network share may.
BLOCK_US = 1500000


def blocking_trace(every):
    """The tracer, also making the `every`-th read of each thread (from its 100th on) wait
    BLOCK_US in the kernel before it is done. The reads of the database files are pread64 calls;
    nearly all of them are the flight log's. With -y each read names its file."""
    return ["strace", "-D", "-f", "--seccomp-bpf", "-ttt", "-T", "-y", "-e",
            "trace=poll,ppoll,pread64",
            "-e", "inject=pread64:delay_enter=%d:when=100+%d" % (BLOCK_US, every), "-o"]


def blocked_reads(polls_path, pid):
    """The reads that the tracer made wait: how many, how many of them on the GUI thread, and the
    files they read."""
    count, on_gui, files = 0, 0, set()
    with open(polls_path) as f:
        for line in f:
            if "pread64(" in line and "(DELAYED)" in line:
                count += 1
                on_gui += line.split(None, 1)[0] == str(pid)
                files.add(os.path.basename(line.split("<", 1)[1].split(">", 1)[0]))
    return {"blocked": count, "blocked_on_gui": on_gui, "blocked_files": sorted(files)}


def polls_of(polls_path, pid):
    """The polls of the main thread (whose id is the process's), each as the wall times it began
    and ended, and the process's exit as a last one. While it waits in a poll the thread is
    ready for the next event: only the time between two polls keeps the windows waiting."""
    polls, waiting_since = [], None
    with open(polls_path) as f:
        for line in f:
            fields = line.split(None, 2)
            if len(fields) < 3 or fields[0] != str(pid):
                continue
            at, call = float(fields[1]), fields[2].rstrip()
            if call.startswith("+++ exited"):
                polls.append((at, at))
            elif call.startswith(("<... poll resumed>", "<... ppoll resumed>")):
                if waiting_since is not None:
                    polls.append((waiting_since, at))
                waiting_since = None
            elif call.startswith(("poll(", "ppoll(")):
                if call.endswith("<unfinished ...>"):
                    waiting_since = at
                else:  # done at once; -T gives how long it took
                    took = call.rsplit("<", 1)[-1].rstrip(">")
                    polls.append((at, at + float(took)))
    return sorted(polls)


def longest_stall(polls_path, pid, since, log_lines):
    """The longest stretch of the main thread outside a poll, between the end of one and the
    start of the next, that ends after the wall time `since`, up to the process's exit; with
    the run log's lines just before and after it, which say where in the run it fell."""
    polls = polls_of(polls_path, pid)
    gaps = [(b[0] - a[1], a[1], b[0]) for a, b in zip(polls, polls[1:]) if b[0] > since]
    if not gaps:
        return {"stall_ms": None}
    length, start, end = max(gaps)
    before = [line for t, line in log_lines if t <= start]
    after = [line for t, line in log_lines if t >= end]
    return {"stall_ms": length * 1000, "stall_at": start - since,
            "stall_after": before[-1] if before else "(start)",
            "stall_before": after[0] if after else "(exit)"}


def longest_steps(log_lines, since, ended, count=4):
    """The longest stretches between two consecutive lines of the run log after `since` (the last
    up to the program's end): where the time goes, e.g. "Creating Flights table" to "Got ...
    lines" is the count of the rows, "Got" to "Wrote" the copy, "End of" to "Commited" the COMMIT."""
    lines = [(t, line) for t, line in log_lines if t >= since] + [(ended, "(exit)")]
    steps = [(b[0] - a[0], a[1], b[1]) for a, b in zip(lines, lines[1:])]
    return sorted(steps, reverse=True)[:count]


def one_run(zendrik, source, scratch, trace, block_every=None):
    os.makedirs(scratch)
    folder = os.path.join(scratch, "out")
    os.makedirs(folder)
    display = run_e2e.VirtualDisplay(scratch)
    display.start()
    try:
        context = run_e2e.CaseContext(argparse.Namespace(zendrik=zendrik), scratch, display)
        polls = os.path.join(scratch, "polls.txt")
        tracer = blocking_trace(block_every) if block_every else TRACE
        run = context.start(tracer + [polls] if trace else ())
        watch = LogWatch(os.path.join(context.workdir, "Zendrik_Log.txt"))
        watch.start()
        started = time.monotonic()
        run.confirm(run_e2e.WELCOME_BOX)
        run.choose_file(source)
        # The integrity check of a log of gigabytes runs for minutes before the folder dialog.
        window, _ = run.wait_for(run_e2e.FOLDER_DIALOG, timeout=3600)
        run.answer(window, ("key", "ctrl+l"), ("key", "ctrl+a"), ("type", folder),
                   ("key", "Delete"), ("key", "Return"))
        # Only the process is watched now: no X client competes with the conversion.
        while run.proc.poll() is None:
            time.sleep(0.002)
        ended = time.monotonic()
        time.sleep(0.05)
        watch.running = False
        peak_kb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        status = run.proc.returncode
    finally:
        display.stop()
    # The integrity check runs from the file's choice to the line that accepts it; the conversion
    # from the folder's choice to the program's end. The dialogs in between wait for the driver.
    result = {"status": status,
              "validation": watch.at("Valid db ok") - watch.at("File Given OK"),
              "conversion": ended - watch.at("File Outpath OK"),
              "process": ended - started, "peak_kb": peak_kb,
              "steps": longest_steps(watch.lines_by_wall_time(),
                                     watch.at("File Outpath OK") + watch.wall_offset,
                                     ended + watch.wall_offset)}
    if trace:
        time.sleep(1)  # the detached tracer writes its last lines after the program has gone
        with open(os.path.join(scratch, "log-times.json"), "w") as f:
            json.dump(watch.lines_by_wall_time(), f)  # to look closer at a stall by hand
        result.update(longest_stall(polls, run.proc.pid,
                                    watch.at("File Given OK") + watch.wall_offset,
                                    watch.lines_by_wall_time()))
        if block_every:
            result.update(blocked_reads(polls, run.proc.pid))
    print(json.dumps(result))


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


def run_floor(qarx_sql, lorvex_sql, folder):
    os.makedirs(folder)
    started = time.monotonic()
    peak_kb = 0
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
    return {"conversion": time.monotonic() - started, "peak_kb": peak_kb}


# Each row as one text made inside the engine: its rowid, then each value as its storage class
# and its bytes (a text's or a blob's in hex, so that a zero byte inside counts; a number as
# quote() spells it, which reads back as the very same number).
CANONICAL_VALUE = ("typeof(\"{0}\") || ':' || CASE WHEN typeof(\"{0}\") IN ('text', 'blob') "
                   "THEN hex(\"{0}\") ELSE quote(\"{0}\") END")


def canonical_rows(connection, table, names, batch=10000):
    """The rows of `table` in rowid order as canonical texts, a batch at a time."""
    cursor = connection.execute("SELECT quote(rowid) || ',' || %s FROM \"%s\" ORDER BY rowid" % (
        " || ',' || ".join(CANONICAL_VALUE.format(n) for n in names), table))
    while True:
        rows = [row[0] for row in cursor.fetchmany(batch)]
        if not rows:
            return
        yield rows


def shown(canonical_value):
    """One value of a canonical row, as a message shows it."""
    kind, _, data = canonical_value.partition(":")
    if kind in ("text", "blob"):
        data = repr(bytes.fromhex(data)[:60])
    return "%s %s" % (kind, data)


def first_difference(table, names, ours, theirs):
    """Where two canonical rows of `table` part, in words."""
    ours, theirs = ours.split(","), theirs.split(",")
    if ours[0] != theirs[0]:
        return "%s: the program's row has rowid %s where the floor's has %s" % (
            table, ours[0], theirs[0])
    for name, a, b in zip(names, ours[1:], theirs[1:]):
        if a != b:
            return "%s, row %s, column %s: the program stored %s, the floor %s" % (
                table, ours[0], name, shown(a), shown(b))
    raise AssertionError("the rows do not differ")


def table_difference(program, floor, table):
    """None when the two databases hold `table` with the same columns, rowids, values and storage
    classes; else where they first differ. Both are read side by side, a batch of rows at a time,
    so that memory stays flat however large the table."""
    names = [columns(db, table) for db in (program, floor)]
    if names[0] != names[1]:
        return "%s: the program's columns are %s, the floor's %s" % (table, names[0], names[1])
    counts = [db.execute("SELECT count(*) FROM \"%s\"" % table).fetchone()[0]
              for db in (program, floor)]
    if counts[0] != counts[1]:
        return "%s: the program stored %d rows, the floor %d" % (table, counts[0], counts[1])
    for ours, theirs in zip(canonical_rows(program, table, names[0]),
                            canonical_rows(floor, table, names[0])):
        if ours != theirs:
            a, b = next((a, b) for a, b in zip(ours, theirs) if a != b)
            return first_difference(table, names[0], a, b)
    return None


def schema(db):
    return db.execute("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name"
                      ).fetchall()


def read_only(path):
    return contextlib.closing(sqlite3.connect("file:%s?mode=ro" % urllib.parse.quote(path),
                                              uri=True))


def output_difference(program_folder, floor_folder):
    """None when the program and the floor made the same two files: the same schema, and every
    table (sqlite_sequence too) with the same values and storage classes row for row; else what
    differs first, naming the file and the table."""
    for name in ("Qarx.sqb", "Lorvex.sqb"):
        with read_only(os.path.join(program_folder, name)) as program, \
                read_only(os.path.join(floor_folder, name)) as floor:
            if schema(program) != schema(floor):
                return "%s: the schema differs: %s vs %s" % (name, schema(program), schema(floor))
            for table in [table for kind, table, _, _ in schema(program) if kind == "table"]:
                difference = table_difference(program, floor, table)
                if difference:
                    return "%s, table %s" % (name, difference)
    return None


def columns(db, table):
    return [row[1] for row in db.execute("SELECT * FROM pragma_table_info(?)", (table,))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zendrik", required=True)
    parser.add_argument("--sample")
    parser.add_argument("--data")
    parser.add_argument("--aircraft", type=int, default=60000)
    parser.add_argument("--flights", type=int, default=1000000)
    parser.add_argument("--sessions", type=int, default=3000)
    parser.add_argument("--small-flights", type=int, default=1000)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--one-run", action="store_true")
    parser.add_argument("--trace", action="store_true")
    parser.add_argument("--block-every", type=int,
                        help="in a second traced run, every N-th read waits 1.5 s in the kernel "
                        "(default: about six such reads in a run)")
    parser.add_argument("--source")
    parser.add_argument("--scratch")
    args = parser.parse_args()
    if args.one_run:
        return one_run(args.zendrik, args.source, args.scratch, args.trace, args.block_every)

    os.makedirs(args.data, exist_ok=True)
    large = make_source(args.sample, os.path.join(args.data, "log-%d-%d-%d.sqb" % (
        args.aircraft, args.flights, args.sessions)), args.aircraft, args.flights, args.sessions)
    small = make_source(args.sample, os.path.join(args.data, "log-%d-%d-%d.sqb" % (
        100, args.small_flights, 10)), 100, args.small_flights, 10)
    print("source: %s (%.0f MB), %d aircraft, %d flights, %d sessions"
          % (large, os.path.getsize(large) / 1e6, args.aircraft, args.flights, args.sessions))
    rows = []
    # Runs alternate, program then floor, and each program run is set against the mean of the
    # floor runs on either side of it: the machine's speed drifts over a minute.
    floors = []
    with tempfile.TemporaryDirectory(prefix="zendrik-bench-") as scratch:
        for i in range(args.repeat):
            small_run = run_program(args.zendrik, small, os.path.join(scratch, "s%d" % i))
            program = run_program(args.zendrik, large, os.path.join(scratch, "p%d" % i))
            if i == 0:
                qarx_sql, lorvex_sql = floor_sql(os.path.join(scratch, "p0", "out", "Qarx.sqb"),
                                                 large)
            floors.append(run_floor(qarx_sql, lorvex_sql, os.path.join(scratch, "f%d" % i)))
            if i == 0:
                difference = output_difference(os.path.join(scratch, "p0", "out"),
                                               os.path.join(scratch, "f0"))
                if difference:
                    sys.exit("FAILED: the program and the floor stored different values: " +
                             difference)
                print("outputs of the program and of the floor: the same values and storage "
                      "classes in every table", flush=True)
            around = floors[-2:]
            floor = {"conversion": statistics.mean(f["conversion"] for f in around),
                     "peak_kb": max(f["peak_kb"] for f in around)}
            work = program["validation"] + program["conversion"]
            rows.append((program, floor, small_run))
            if i == 0:
                print("run 1, where the conversion's time goes: " +
                      "; ".join("%.2f s from %r to %r" % tuple(step) for step in program["steps"]))
            print("run %d: program %.2f s (check %.2f s + conversion %.2f s; whole process with "
                  "dialogs %.2f s), peak %.0f MB | floor %.2f s (mean of the runs before and "
                  "after), peak %.0f MB | ratio %.2f (conversion alone %.2f) | program on %d "
                  "flights: peak %.0f MB, so +%.0f MB"
                  % (i + 1, work, program["validation"], program["conversion"], program["process"],
                     program["peak_kb"] / 1024, floor["conversion"], floor["peak_kb"] / 1024,
                     work / floor["conversion"], program["conversion"] / floor["conversion"],
                     args.small_flights, small_run["peak_kb"] / 1024,
                     (program["peak_kb"] - small_run["peak_kb"]) / 1024), flush=True)
            shutil.rmtree(os.path.join(scratch, "p%d" % i), ignore_errors=True)
            shutil.rmtree(os.path.join(scratch, "f%d" % i), ignore_errors=True)
        # Apart from the timed runs: the tracer slows the program down.
        traced = run_program(args.zendrik, large, os.path.join(scratch, "traced"), trace=True)
        # The check reads every page of the log once and the copy about twice more: half its
        # pages between two blocked reads makes about six of them.
        with open(large, "rb") as f:
            page_size = int.from_bytes(f.read(18)[16:18], "big")
        page_size = 65536 if page_size == 1 else max(page_size, 512)
        every = args.block_every or max(1000, os.path.getsize(large) // page_size // 2)
        blocked = run_program(args.zendrik, large, os.path.join(scratch, "blocked"), trace=True,
                              block_every=every)
    ratios = [(p["validation"] + p["conversion"]) / f["conversion"] for p, f, _ in rows]
    growth = [(p["peak_kb"] - s["peak_kb"]) / 1024 for p, _, s in rows]
    print("median: ratio %.2f, conversion alone %.2f, check %.2f s, memory growth %.0f MB"
          % (statistics.median(ratios),
             statistics.median(p["conversion"] / f["conversion"] for p, f, _ in rows),
             statistics.median(p["validation"] for p, _, _ in rows),
             statistics.median(growth)))
    if traced["stall_ms"] is None:
        print("traced run: no poll of the GUI thread after the file's choice was seen")
    else:
        print("traced run: longest stretch of the GUI thread without a pass through its events "
              "%.0f ms, %.2f s after the file's choice, between the log lines %r and %r"
              % (traced["stall_ms"], traced["stall_at"], traced["stall_after"],
                 traced["stall_before"]))
    if blocked["stall_ms"] is not None:
        print("traced run with every %d-th read waiting %.1f s in the kernel (%d such reads, %d "
              "of them on the GUI thread; files %s): longest stretch without a pass %.0f ms, "
              "%.2f s after the file's choice, between the log lines %r and %r"
              % (every, BLOCK_US / 1e6, blocked["blocked"], blocked["blocked_on_gui"],
                 ", ".join(blocked["blocked_files"]), blocked["stall_ms"], blocked["stall_at"],
                 blocked["stall_after"], blocked["stall_before"]))


if __name__ == "__main__":
    main()
