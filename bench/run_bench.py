#!/usr/bin/env python3
# Benchmark: the real program's full run against the engine-internal floor (the sqlite3 shell
# copying the same tables with INSERT ... SELECT), side by side, with wall time, processor time
# and peak memory, and the machine's own limit for the same bytes. Prints figures, and fails when
# the two stored different values. Usage: see scripts/bench.
"""run_bench.py --zendrik PATH --sample PATH --data DIR [--aircraft N --flights N --sessions N]
                [--shape NAME | --shapes NAME,NAME,...|all]
                [--small-flights N] [--repeat R] [--skip-small] [--skip-traced]
                [--block-every N] [--logger [--logger-interval-ms N]]"""

import argparse
import collections
import contextlib
import json
import os
import re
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


# The shapes of log the sample generator writes (its --shape), standard first.
SHAPES = ("standard", "text-heavy", "nulls", "int-limits", "full-reals", "id-gaps", "flights-index")


def source_path(data, shape, aircraft, flights, sessions):
    """Where the sample log of `shape` and size is kept; a standard log keeps the name it had
    before there were shapes, so logs made then are still used."""
    prefix = "log-" if shape == "standard" else "log-%s-" % shape
    return os.path.join(data, "%s%d-%d-%d.sqb" % (prefix, aircraft, flights, sessions))


def make_source(sample, data, shape, aircraft, flights, sessions):
    """The sample log of `shape` and size, made unless it is there; with how long making it took,
    or None when it was there already."""
    path = source_path(data, shape, aircraft, flights, sessions)
    if os.path.exists(path):
        return path, None
    started = time.monotonic()
    # Made under another name first: a run cut short leaves no half log to be taken as made.
    partial = path + ".partial"
    subprocess.run([sample, partial, "--force", "--aircraft", str(aircraft), "--flights",
                    str(flights), "--sessions", str(sessions), "--shape", shape], check=True,
                   stdout=subprocess.DEVNULL)
    os.replace(partial, path)
    return path, time.monotonic() - started


def described(path, made_in):
    """A source's size on disk and its making, in words."""
    blocks = os.stat(path).st_blocks * 512
    return "on disk %.0f MB, %s" % (
        blocks / 1e6, "made now in %.1f s" % made_in if made_in is not None else "made earlier")


def run_program(zendrik, source, scratch, trace=False, block_every=None, answer_boxes=False):
    """One full run of the real program into an empty folder, its dialogs answered by keys.
    Runs in a child interpreter of its own, so that its peak memory is the program's alone."""
    done = subprocess.run([sys.executable, __file__, "--one-run", "--zendrik", zendrik,
                           "--source", source, "--scratch", scratch] +
                          (["--trace"] if trace else []) +
                          (["--block-every", str(block_every)] if block_every else []) +
                          (["--answer-boxes"] if answer_boxes else []),
                          check=True, capture_output=True, text=True)
    return json.loads(done.stdout.strip().splitlines()[-1])


CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def processor_time(pid):
    """The user and system time of a live (or not yet reaped) process so far, all its threads
    and its reaped children included, in seconds; None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return None
    # utime, stime, cutime and cstime are the stat line's 14th to 17th fields.
    return sum(int(v) for v in fields[11:15]) / CLOCK_TICKS


def thread_times(pid):
    """The user and system time so far of each live thread of process `pid`, in seconds, by thread
    id, with the thread's name: {tid: (name, seconds)}; empty once it is gone."""
    times = {}
    try:
        tids = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return times
    for tid in tids:
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                data = f.read()
        except OSError:
            continue
        name = data[data.index("(") + 1:data.rindex(")")]
        fields = data.rsplit(")", 1)[1].split()
        times[int(tid)] = (name, (int(fields[11]) + int(fields[12])) / CLOCK_TICKS)
    return times


def by_thread(pid, before, after, total):
    """Processor time between two samples of thread_times, by role: the GUI thread (the process's
    first), the worker (the program's own thread alive at both), the toolkit's threads (those it
    names), and the rest of `total`: the readers, each alive for one stage only."""
    if before is None or after is None or total is None:
        return None
    own_name = after.get(pid, before.get(pid, ("", 0)))[0]
    roles = {"gui": 0.0, "worker": 0.0, "toolkit": 0.0}
    for tid, (name, seconds) in after.items():
        if tid not in before:
            continue
        spent = seconds - before[tid][1]
        role = "gui" if tid == pid else "worker" if name == own_name else "toolkit"
        roles[role] += spent
    roles["readers"] = max(0.0, total - sum(roles.values()))
    return roles


class LogWatch(threading.Thread):
    """Notes when each line of the run log first appears: the log is written a line at a time, so
    this times the program's own steps, and a file read every few milliseconds takes next to no
    processor time from it (an X client polled as often would)."""

    def __init__(self, path, pids=None):
        super().__init__(daemon=True)
        self.path = path
        self.seen = {}
        # The processor time of each of `pids` (by name) when each line was first seen.
        self.pids = pids or {}
        self.cpu_seen = {}
        # Each thread of the first of `pids` when each line was first seen, and as last seen
        # (a thread that has ended keeps its last sample).
        self.threads_seen = {}
        self.last_threads = None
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
                    new = complete[len(self.lines):]
                    cpu = {name: processor_time(pid) for name, pid in self.pids.items()} \
                        if new else {}
                    if new and self.pids:
                        sample = thread_times(next(iter(self.pids.values())))
                        self.last_threads = {**(self.last_threads or {}), **sample}
                    for line in new:
                        self.lines.append((now, line))
                        key = line.split(b":")[0]
                        self.seen.setdefault(key, now)
                        self.cpu_seen.setdefault(key, cpu)
                        self.threads_seen.setdefault(key, self.last_threads)
            except OSError:
                pass
            time.sleep(0.002)

    def at(self, line):
        return self.seen[line.encode()]

    def cpu_at(self, line, name="program"):
        """The processor time of the process `name` when `line` was first seen, or None."""
        return self.cpu_seen.get(line.encode(), {}).get(name)

    def threads_at(self, line):
        """Each thread's processor time when `line` was first seen, or None."""
        return self.threads_seen.get(line.encode())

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


def wait_exit(run, answer_boxes):
    """Waits for the program's end without any X client, unless `answer_boxes`: then any message
    box is answered with Return, looked for once a second. Returns when the program ended, its
    exit status, its resource usage (with its threads' and reaped children's; None when the
    driver reaped it first, answering a box) and how many boxes were answered."""
    boxes, looked = 0, time.monotonic()
    while True:
        if run.proc.returncode is not None:
            return time.monotonic(), run.proc.returncode, None, boxes
        pid, wait_status, usage = os.wait4(run.proc.pid, os.WNOHANG)
        if pid:
            ended = time.monotonic()
            run.proc.returncode = os.waitstatus_to_exitcode(wait_status)
            return ended, run.proc.returncode, usage, boxes
        if answer_boxes and time.monotonic() - looked > 1:
            for window in run.windows():
                if window.id not in run.answered and run_e2e.MESSAGE_BOX.matches(window):
                    run.answer(window, ("key", "Return"))
                    boxes += 1
            looked = time.monotonic()
        time.sleep(0.002)


def span(a, b):
    """How long from a to b, or None when either is unknown."""
    return b - a if a is not None and b is not None else None


def one_run(zendrik, source, scratch, trace, block_every=None, answer_boxes=False):
    os.makedirs(scratch)
    folder = os.path.join(scratch, "out")
    os.makedirs(folder)
    display = run_e2e.VirtualDisplay(scratch)
    display.start()
    failure = None
    try:
        context = run_e2e.CaseContext(argparse.Namespace(zendrik=zendrik), scratch, display)
        polls = os.path.join(scratch, "polls.txt")
        tracer = blocking_trace(block_every) if block_every else TRACE
        run = context.start(tracer + [polls] if trace else ())
        watch = LogWatch(os.path.join(context.workdir, "Zendrik_Log.txt"),
                         {"program": run.proc.pid, "xserver": display.proc.pid})
        watch.start()
        started = time.monotonic()
        try:
            run.confirm(run_e2e.WELCOME_BOX)
            run.choose_file(source)
            # The integrity check of a log of gigabytes runs for minutes before the folder dialog.
            window, _ = run.wait_for(run_e2e.FOLDER_DIALOG, timeout=3600)
            run.answer(window, ("key", "ctrl+l"), ("key", "ctrl+a"), ("type", folder),
                       ("key", "Delete"), ("key", "Return"))
        except run_e2e.Failure as error:
            # A box where the folder dialog should be (say, the log was locked): answered below.
            if not answer_boxes:
                raise
            failure = str(error)
        # Only the process is watched now: no X client competes with the conversion.
        ended, status, usage, boxes = wait_exit(run, answer_boxes)
        xserver_cpu = processor_time(display.proc.pid)
        time.sleep(0.05)
        watch.running = False
        peak_kb = usage.ru_maxrss if usage else \
            resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    finally:
        display.stop()
    given, valid, outpath = (watch.seen.get(line) for line in
                             (b"File Given OK", b"Valid db ok", b"File Outpath OK"))
    cpu = usage.ru_utime + usage.ru_stime if usage else None
    # The integrity check runs from the file's choice to the line that accepts it; the conversion
    # from the folder's choice to the program's end. The dialogs in between wait for the driver.
    # Processor times are the program's, all its threads together, over the same stretches.
    result = {"status": status, "failure": failure, "boxes": boxes,
              "validation": span(given, valid), "conversion": span(outpath, ended),
              "process": ended - started, "peak_kb": peak_kb,
              "cpu_process": cpu,
              "cpu_validation": span(watch.cpu_at("File Given OK"), watch.cpu_at("Valid db ok")),
              "cpu_conversion": span(watch.cpu_at("File Outpath OK"), cpu),
              "cpu_xserver_conversion": span(watch.cpu_at("File Outpath OK", "xserver"),
                                             xserver_cpu),
              # The last sample is taken at the run log's last line, just before the exit.
              "threads_validation": by_thread(
                  run.proc.pid, watch.threads_at("File Given OK"), watch.threads_at("Valid db ok"),
                  span(watch.cpu_at("File Given OK"), watch.cpu_at("Valid db ok"))),
              "threads_conversion": by_thread(
                  run.proc.pid, watch.threads_at("File Outpath OK"), watch.last_threads,
                  span(watch.cpu_at("File Outpath OK"), cpu)),
              "given_at": given + watch.wall_offset if given is not None else None,
              "ended_at": ended + watch.wall_offset,
              "log": watch.lines_by_wall_time()[:5000]}
    if outpath is not None:
        result["steps"] = longest_steps(watch.lines_by_wall_time(), outpath + watch.wall_offset,
                                        ended + watch.wall_offset)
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
    """The floor's copy into `folder`: its wall time, its processor time (the sqlite3 shells',
    user and system) and its peak memory."""
    os.makedirs(folder)
    started = time.monotonic()
    peak_kb, cpu = 0, 0.0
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
                # The engine's own hash of every value with its storage class settles the common
                # case in seconds; only tables whose hashes differ are walked row by row, to name
                # where.
                if table_hash(program_folder, name, table) == table_hash(floor_folder, name, table):
                    continue
                difference = table_difference(program, floor, table)
                return "%s, table %s" % (name, difference or "its hash differs")
    return None


def table_hash(folder, name, table):
    """The sqlite3 shell's SHA3 of the table's rows in rowid order, each value hashed with its
    storage class (1, '1' and 1.0 hash apart)."""
    query = "SELECT * FROM \"%s\" ORDER BY rowid" % table.replace('"', '""')
    done = subprocess.run(["sqlite3", "-readonly", os.path.join(folder, name),
                           "SELECT hex(sha3_query('%s'))" % query.replace("'", "''")],
                          check=True, capture_output=True, text=True)
    return done.stdout.strip()


def columns(db, table):
    return [row[1] for row in db.execute("SELECT * FROM pragma_table_info(?)", (table,))]


def read_through(path):
    """Reads the whole file once, so that it is in the page cache: every timed run then starts
    from a warm log, as the shell's quick check and the floor do."""
    buffer = bytearray(1 << 20)
    with open(path, "rb", buffering=0) as f:
        while f.readinto(buffer):
            pass


def machine_limit(source, scratch, write_bytes):
    """The machine's own limit for the bytes a conversion moves: one read of the whole log (from
    the disk, when it can drop the page cache first: as root), and one write of as many bytes as
    both outputs hold, with an fsync at the end, to a scratch file beside the outputs."""
    cache = "warm: not root, the page cache was kept"
    if os.geteuid() == 0:
        os.sync()
        try:
            with open("/proc/sys/vm/drop_caches", "w") as f:
                f.write("3\n")
            cache = "cold: page cache dropped"
        except OSError as error:
            cache = "warm: the page cache could not be dropped (%s)" % error.strerror
    started = time.monotonic()
    read_through(source)
    read = time.monotonic() - started
    # Bytes no file system could compress away.
    chunk = os.urandom(1 << 20)
    path = os.path.join(scratch, "limit-write.bin")
    started = time.monotonic()
    with open(path, "wb", buffering=0) as f:
        left = write_bytes
        while left > 0:
            left -= f.write(chunk[:min(left, len(chunk))])
        os.fsync(f.fileno())
    write = time.monotonic() - started
    os.remove(path)
    return {"read": read, "read_bytes": os.path.getsize(source), "cache": cache, "write": write,
            "write_bytes": write_bytes}


def stage_counts(log_lines):
    """Each copy stage's "Got" and "Wrote" counts from the run log, by the table it creates."""
    stages, table = {}, None
    for _, line in log_lines:
        match = re.fullmatch(r"Creating (\S+) table", line)
        if match:
            table = match.group(1)
            stages[table] = {}
            continue
        match = re.match(r"(Got|Wrote) (\d+) lines", line)
        if match and table is not None:
            stages[table][match.group(1).lower()] = int(match.group(2))
    return stages


def problem_lines(log_lines):
    """The run log's lines that tell of a failed statement or a refused file."""
    return [line for _, line in log_lines
            if line.startswith(("SQL Warning", "Table problem", "From: ")) or "locked" in line
            or "busy" in line or "not valid" in line.lower()]


def table_count(path, table):
    """The rows of `table` in the database at `path`, or why there is no count, in words."""
    if not os.path.exists(path):
        return "(no %s)" % os.path.basename(path)
    try:
        with read_only(path) as db:
            return db.execute('SELECT count(*) FROM "%s"' % table).fetchone()[0]
    except sqlite3.Error as error:
        return "(%s)" % error


# Where each stage's rows come from in the log and land in the outputs.
STAGE_TABLES = {"AircraftData": ("Aircraft", "Lorvex.sqb"), "Aircraft": ("Aircraft", "Qarx.sqb"),
                "Flights": ("Flights", "Qarx.sqb"), "Sessions": ("Sessions", "Qarx.sqb")}


def run_with_logger(args, source, scratch):
    """One more program run on a copy of the log that the stand-in logger keeps writing to from
    before the program starts until it has ended. Returns the program's run, the logger's
    report and the copy's row counts after both."""
    logged = os.path.join(scratch, "logged.sqb")
    shutil.copyfile(source, logged)
    logger = subprocess.Popen(
        [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                      "stand_in_logger.py"), logged,
         "--interval-ms", str(args.logger_interval_ms)],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        if logger.stdout.readline() != "ready\n":
            raise RuntimeError("the stand-in logger could not open " + logged)
        program = run_program(args.zendrik, logged, os.path.join(scratch, "logger"),
                              answer_boxes=True)
    finally:
        logger.stdin.close()
        report = logger.stdout.read()
        logger.wait()
    report = json.loads(report.strip().splitlines()[-1])
    sources = {table: table_count(logged, table) for table in ("Aircraft", "Flights", "Sessions")}
    stored = {stage: table_count(os.path.join(scratch, "logger", "out", output), stage)
              for stage, (_, output) in STAGE_TABLES.items()}
    os.remove(logged)
    shutil.rmtree(os.path.join(scratch, "logger"), ignore_errors=True)
    return program, report, sources, stored


def line_around(log_lines, at):
    """The run log's lines just before and after the wall time `at`."""
    before = [line for t, line in log_lines if t <= at]
    after = [line for t, line in log_lines if t > at]
    return before[-1] if before else "(start)", after[0] if after else "(exit)"


def check_span(log_lines):
    """The wall times at which the integrity check began and ended (the run log's line before
    'Valid db = ...' and that line), or None."""
    for index, (at, line) in enumerate(log_lines):
        if line.startswith("Valid db") and index > 0:
            return log_lines[index - 1][0], at
    return None


def threads_in_words(program):
    """Where a run's processor time went, by thread, in words."""
    def words(roles, names):
        if not roles:
            return "not measured"
        return ", ".join("%s %.2f s" % (label, roles[role]) for role, label in names)
    return "check: %s | conversion: %s" % (
        words(program.get("threads_validation"),
              (("worker", "worker"), ("gui", "GUI thread"), ("toolkit", "toolkit's threads"))),
        words(program.get("threads_conversion"),
              (("worker", "worker (writes)"), ("readers", "readers"), ("gui", "GUI thread"),
               ("toolkit", "toolkit's threads"))))


def where(program, at):
    """When, in the program's run, the wall time `at` fell, in words."""
    if program["given_at"] is None or at < program["given_at"]:
        return "before the file's choice"
    after, before = line_around(program["log"], at)
    return "%.2f s after the file's choice, between the run log's lines %r and %r" % (
        at - program["given_at"], after, before)


def print_logger_run(args, program, report, sources, stored, medians, usual_log):
    attempts = report["attempts"]
    done = [a for a in attempts if a["error"] is None]
    failed = [a for a in attempts if a["error"] is not None]
    given, ended = program["given_at"], program["ended_at"]
    during = [a for a in attempts if given is not None and given <= a["at"] <= ended]
    print("with the stand-in logger (journal mode %s; one commit every %d ms, by turns a new "
          "Sessions row and a changed Flights note, busy timeout 5 s): %d commits tried, %d "
          "done, %d failed; %d of them tried in the %s from the file's choice to the program's "
          "exit (at one every %d ms, %d would have been), %d of those failed"
          % (report["journal_mode"], args.logger_interval_ms, len(attempts), len(done),
             len(failed), len(during), seconds(span(given, ended)), args.logger_interval_ms,
             (span(given, ended) or 0) * 1000 // args.logger_interval_ms,
             sum(a["error"] is not None for a in during)))
    for message, count in collections.Counter(a["error"] for a in failed).most_common():
        print("  failed %d times: %s" % (count, message))
    for attempt in failed[:5]:
        print("  a failed attempt (%s) waited %.0f ms, begun %s"
              % (attempt["kind"], attempt["wait"] * 1000, where(program, attempt["at"])))
    if done:
        waits = sorted(a["wait"] for a in done)
        slowest = max(done, key=lambda a: a["wait"])
        print("  commits' wait (BEGIN IMMEDIATE to the commit's end): median %.0f ms, over 100 ms "
              "%d, over 1 s %d; slowest %.0f ms (%s), begun %s"
              % (statistics.median(waits) * 1000, sum(w > 0.1 for w in waits),
                 sum(w > 1 for w in waits), slowest["wait"] * 1000,
                 "a new session" if slowest["kind"] == "session" else "a flight's note",
                 where(program, slowest["at"])))
        # The check is one statement that holds the log for its length; what the run does
        # besides is meant to keep every commit's wait short.
        check = check_span(program["log"])
        outside = [a for a in done
                   if check is None or a["at"] + a["wait"] < check[0] or a["at"] > check[1]]
        if outside:
            worst = max(outside, key=lambda a: a["wait"])
            print("  outside the integrity check: %d commits, over 1 s %d; slowest %.0f ms, begun %s"
                  % (len(outside), sum(a["wait"] > 1 for a in outside), worst["wait"] * 1000,
                     where(program, worst["at"])))
            for attempt in [a for a in outside if a["wait"] > 1][:5]:
                print("    over 1 s: %.0f ms, begun %s"
                      % (attempt["wait"] * 1000, where(program, attempt["at"])))
    print("  program: exit status %d, %d message boxes answered%s; check %s, conversion %s "
          "(medians without the logger: %.2f s, %.2f s), processor time %s, peak %.0f MB"
          % (program["status"], program["boxes"],
             "; the driver saw: " + program["failure"] if program["failure"] else "",
             seconds(program["validation"]), seconds(program["conversion"]),
             medians["validation"], medians["conversion"], seconds(program["cpu_process"]),
             program["peak_kb"] / 1024))
    stages = stage_counts(program["log"])
    parts, consistent = [], True
    for stage, (source_table, _) in STAGE_TABLES.items():
        counts = stages.get(stage, {})
        got, wrote = counts.get("got"), counts.get("wrote")
        low = report["sessions_before"] if source_table == "Sessions" else sources[source_table]
        high = sources[source_table]
        ok = got is not None and got == wrote == stored[stage] and low <= got <= high
        consistent &= ok
        parts.append("%s got %s, wrote %s, stored %s (source %s)%s"
                     % (stage, got, wrote, stored[stage],
                        low if low == high else "%d before the run, %d after" % (low, high),
                        "" if ok else " <- differs"))
    print("  run log's counts: " + "; ".join(parts) + (
        " - consistent" if consistent else " - NOT consistent"))
    # A first run into an empty folder logs its deletes of tables not there yet: only what a
    # run without the logger did not log counts.
    usual = set(problem_lines(usual_log))
    problems = [line for line in problem_lines(program["log"]) if line not in usual]
    print("  run log: %s" % ("no failed statement beyond those of a run without the logger"
                             if not problems else
                             "%d lines of failed statements beyond those of a run without the "
                             "logger, the first: %s" % (len(problems), " | ".join(problems[:6]))))


def seconds(value):
    return "-" if value is None else "%.2f s" % value


def spread(values, unit="", more=""):
    """The median and the range of `values`, as "1.23 s (runs 1.10-1.40; `more`)"."""
    return "%.2f%s (runs %.2f-%.2f%s)" % (statistics.median(values), unit, min(values),
                                          max(values), "; " + more if more else "")


def bench_shape(args, shape):
    """The whole measurement on the sample log of `shape`, printed as it goes; returns the
    figures for the closing table, and the first value that differs between the program's
    outputs and the floor's, if any."""
    large, large_made = make_source(args.sample, args.data, shape, args.aircraft, args.flights,
                                    args.sessions)
    print("source (shape %s): %s (%.0f MB), %d aircraft, %d flights, %d sessions; %s"
          % (shape, large, os.path.getsize(large) / 1e6, args.aircraft, args.flights,
             args.sessions, described(large, large_made)), flush=True)
    if not args.skip_small:
        small, small_made = make_source(args.sample, args.data, shape, 100, args.small_flights, 10)
        print("small source: %s (%s)" % (small, described(small, small_made)), flush=True)
    rows = []
    # The shape before may have dropped the page cache (the machine's limit is measured last).
    read_through(large)
    # Runs alternate, program then floor, and each program run is set against the mean of the
    # floor runs on either side of it: the machine's speed drifts over a minute. A pair is a
    # program run and the floor run right after it.
    floors, checks = [], []
    mismatch = None
    with tempfile.TemporaryDirectory(prefix="zendrik-bench-") as scratch:
        for i in range(args.repeat):
            small_run = None if args.skip_small else \
                run_program(args.zendrik, small, os.path.join(scratch, "s%d" % i))
            program = run_program(args.zendrik, large, os.path.join(scratch, "p%d" % i))
            if i == 0:
                qarx_sql, lorvex_sql = floor_sql(os.path.join(scratch, "p0", "out", "Qarx.sqb"),
                                                 large)
                output_bytes = sum(os.path.getsize(os.path.join(scratch, "p0", "out", name))
                                   for name in ("Qarx.sqb", "Lorvex.sqb"))
            floors.append(run_floor(qarx_sql, lorvex_sql, os.path.join(scratch, "f%d" % i)))
            # The engine's own quick check of the log, beside the program's integrity check.
            checks.append(shell_quick_check(large))
            if i == 0:
                difference = output_difference(os.path.join(scratch, "p0", "out"),
                                               os.path.join(scratch, "f0"))
                if difference:
                    # The timed runs go on: the other shapes' figures are still wanted, and the
                    # bench fails at the end.
                    mismatch = difference
                    print("FAILED: the program and the floor stored different values: " +
                          difference, flush=True)
                else:
                    print("outputs of the program and of the floor: the same values and storage "
                          "classes in every table", flush=True)
            around = floors[-2:]
            floor = {"conversion": statistics.mean(f["conversion"] for f in around),
                     "peak_kb": max(f["peak_kb"] for f in around)}
            work = program["validation"] + program["conversion"]
            rows.append((program, floor, small_run, floors[-1]))
            if i == 0:
                print("run 1, where the conversion's time goes: " +
                      "; ".join("%.2f s from %r to %r" % tuple(step) for step in program["steps"]))
            if small_run is None:
                small_text = "program on %d flights: not run (--skip-small)" % args.small_flights
            else:
                small_text = "program on %d flights: peak %.0f MB, so +%.0f MB" % (
                    args.small_flights, small_run["peak_kb"] / 1024,
                    (program["peak_kb"] - small_run["peak_kb"]) / 1024)
            print("run %d: program %.2f s (check %.2f s + conversion %.2f s; whole process with "
                  "dialogs %.2f s), peak %.0f MB | floor %.2f s (mean of the runs before and "
                  "after), peak %.0f MB | ratio %.2f (conversion alone %.2f) | %s"
                  % (i + 1, work, program["validation"], program["conversion"], program["process"],
                     program["peak_kb"] / 1024, floor["conversion"], floor["peak_kb"] / 1024,
                     work / floor["conversion"], program["conversion"] / floor["conversion"],
                     small_text), flush=True)
            pair = floors[-1]
            print("run %d, processor time (user+sys): program %.2f s (check %.2f s + conversion "
                  "%.2f s; whole process with dialogs %.2f s; the X server during the conversion "
                  "%.2f s) | floor %.2f s | the sqlite3 shell's quick_check %.2f s, processor "
                  "%.2f s | pair with the floor run right after (floor %.2f s): ratio %.2f "
                  "(conversion alone %.2f), processor time of the conversion / the floor's %.2f"
                  % (i + 1, program["cpu_validation"] + program["cpu_conversion"],
                     program["cpu_validation"], program["cpu_conversion"], program["cpu_process"],
                     program["cpu_xserver_conversion"], pair["cpu"], checks[-1]["wall"],
                     checks[-1]["cpu"], pair["conversion"], work / pair["conversion"],
                     program["conversion"] / pair["conversion"],
                     program["cpu_conversion"] / pair["cpu"]), flush=True)
            print("run %d, processor time by thread: %s" % (i + 1, threads_in_words(program)),
                  flush=True)
            shutil.rmtree(os.path.join(scratch, "p%d" % i), ignore_errors=True)
            shutil.rmtree(os.path.join(scratch, "f%d" % i), ignore_errors=True)
        if not args.skip_traced:
            # Apart from the timed runs: the tracer slows the program down.
            traced = run_program(args.zendrik, large, os.path.join(scratch, "traced"), trace=True)
            # The check reads every page of the log once and the copy about twice more: half its
            # pages between two blocked reads makes about six of them.
            with open(large, "rb") as f:
                page_size = int.from_bytes(f.read(18)[16:18], "big")
            page_size = 65536 if page_size == 1 else max(page_size, 512)
            # strace takes no step above 65535.
            every = args.block_every or min(65535, max(1000, os.path.getsize(large) // page_size // 2))
            blocked = run_program(args.zendrik, large, os.path.join(scratch, "blocked"),
                                  trace=True, block_every=every)
        if args.logger:
            logged = run_with_logger(args, large, scratch)
        # Last: dropping the page cache slows whatever runs next.
        limit = machine_limit(large, scratch, output_bytes)
    programs = [p for p, _, _, _ in rows]
    works = [p["validation"] + p["conversion"] for p in programs]
    ratios = [(p["validation"] + p["conversion"]) / f["conversion"] for p, f, _, _ in rows]
    growth = [(p["peak_kb"] - s["peak_kb"]) / 1024 for p, _, s, _ in rows if s is not None]
    print("median: ratio %.2f, conversion alone %.2f, check %.2f s, memory growth %s"
          % (statistics.median(ratios),
             statistics.median(p["conversion"] / f["conversion"] for p, f, _, _ in rows),
             statistics.median(p["validation"] for p in programs),
             "%.0f MB" % statistics.median(growth) if growth else "- (--skip-small)"))
    fastest_floor = min(f["conversion"] for f in floors)
    summary = {
        "shape": shape, "source_mb": os.stat(large).st_blocks * 512 / 1e6, "mismatch": mismatch,
        "fastest": min(works) / fastest_floor,
        "fastest_conversion": min(p["conversion"] for p in programs) / fastest_floor,
        "pairs": statistics.median(w / f["conversion"] for w, (_, _, _, f) in zip(works, rows)),
        "pairs_conversion": statistics.median(p["conversion"] / f["conversion"]
                                              for p, _, _, f in rows),
        "program_s": statistics.median(works), "floor_s": statistics.median(
            f["conversion"] for f in floors),
        "cpu_program": statistics.median(p["cpu_validation"] + p["cpu_conversion"]
                                         for p in programs),
        "cpu_floor": statistics.median(f["cpu"] for f in floors),
        "peak_program_mb": max(p["peak_kb"] for p in programs) / 1024,
        "peak_floor_mb": max(f["peak_kb"] for f in floors) / 1024}
    print("fastest against fastest: program %.2f s / floor %.2f s = %.2f; conversion alone "
          "%.2f s / %.2f s = %.2f"
          % (min(works), fastest_floor, min(works) / fastest_floor,
             min(p["conversion"] for p in programs), fastest_floor,
             min(p["conversion"] for p in programs) / fastest_floor))
    print("median of the %d pairs (program run / the floor run right after it): ratio %s, "
          "conversion alone %s"
          % (len(rows), spread([w / f["conversion"] for w, (_, _, _, f) in zip(works, rows)]),
             spread([p["conversion"] / f["conversion"] for p, _, _, f in rows])))
    print("processor time (user+sys), median: program's check + conversion %s, floor %s; "
          "conversion / floor, median of the pairs %s; the same in wall time %s"
          % (spread([p["cpu_validation"] + p["cpu_conversion"] for p in programs], " s",
                    "check %.2f s, conversion %.2f s, whole process %.2f s, the X server during "
                    "the conversion %.2f s" % (
                        statistics.median(p["cpu_validation"] for p in programs),
                        statistics.median(p["cpu_conversion"] for p in programs),
                        statistics.median(p["cpu_process"] for p in programs),
                        statistics.median(p["cpu_xserver_conversion"] for p in programs))),
             spread([f["cpu"] for f in floors], " s"),
             spread([p["cpu_conversion"] / f["cpu"] for p, _, _, f in rows]),
             spread([p["conversion"] / f["conversion"] for p, _, _, f in rows])))
    print("machine's limit for the same bytes: one read of the log (%.0f MB, %s) %.2f s, %.0f "
          "MB/s; one write of %.0f MB (both outputs' size) with an fsync at the end %.2f s, %.0f "
          "MB/s; read + write %.2f s against the floor's fastest %.2f s and the program's fastest "
          "conversion %.2f s"
          % (limit["read_bytes"] / 1e6, limit["cache"], limit["read"],
             limit["read_bytes"] / 1e6 / limit["read"], limit["write_bytes"] / 1e6,
             limit["write"], limit["write_bytes"] / 1e6 / limit["write"],
             limit["read"] + limit["write"], fastest_floor,
             min(p["conversion"] for p in programs)))
    print("integrity check, warm page cache: the sqlite3 shell's PRAGMA quick_check %s | the "
          "program's check %s"
          % (spread([c["wall"] for c in checks], " s", "processor %.2f s" % statistics.median(
              c["cpu"] for c in checks)),
             spread([p["validation"] for p in programs], " s", "processor %.2f s" %
                    statistics.median(p["cpu_validation"] for p in programs))))
    if args.skip_traced:
        print("traced runs: not run (--skip-traced)")
    elif traced["stall_ms"] is None:
        print("traced run: no poll of the GUI thread after the file's choice was seen")
    else:
        print("traced run: longest stretch of the GUI thread without a pass through its events "
              "%.0f ms, %.2f s after the file's choice, between the log lines %r and %r"
              % (traced["stall_ms"], traced["stall_at"], traced["stall_after"],
                 traced["stall_before"]))
    if not args.skip_traced and blocked["stall_ms"] is not None:
        print("traced run with every %d-th read waiting %.1f s in the kernel (%d such reads, %d "
              "of them on the GUI thread; files %s): longest stretch without a pass %.0f ms, "
              "%.2f s after the file's choice, between the log lines %r and %r"
              % (every, BLOCK_US / 1e6, blocked["blocked"], blocked["blocked_on_gui"],
                 ", ".join(blocked["blocked_files"]), blocked["stall_ms"], blocked["stall_at"],
                 blocked["stall_after"], blocked["stall_before"]))
    if args.logger:
        print_logger_run(args, *logged, {
            "validation": statistics.median(p["validation"] for p in programs),
            "conversion": statistics.median(p["conversion"] for p in programs)},
            programs[0]["log"])
    return summary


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
    which = parser.add_mutually_exclusive_group()
    which.add_argument("--shape", choices=SHAPES, default="standard",
                       help="the shape of sample log to measure (zendrik-sample --shape)")
    which.add_argument("--shapes",
                       help="several shapes, comma-separated, or all: the same measurement on "
                       "each, and a table of them at the end")
    parser.add_argument("--skip-small", action="store_true",
                        help="no run on the small log beside each timed run (its peak memory is "
                        "the base of the memory growth)")
    parser.add_argument("--skip-traced", action="store_true",
                        help="no traced runs (the stall of the GUI thread, also with blocked "
                        "reads): each is a full run and slower than an untraced one")
    parser.add_argument("--logger", action="store_true",
                        help="one more run while a stand-in logger keeps committing to a copy of "
                        "the log")
    parser.add_argument("--logger-interval-ms", type=int, default=50)
    parser.add_argument("--one-run", action="store_true")
    parser.add_argument("--trace", action="store_true")
    parser.add_argument("--answer-boxes", action="store_true")
    parser.add_argument("--block-every", type=int,
                        help="in a second traced run, every N-th read waits 1.5 s in the kernel "
                        "(default: about six such reads in a run)")
    parser.add_argument("--source")
    parser.add_argument("--scratch")
    args = parser.parse_args()
    if args.one_run:
        return one_run(args.zendrik, args.source, args.scratch, args.trace, args.block_every,
                       args.answer_boxes)
    shapes = [args.shape]
    if args.shapes:
        shapes = list(SHAPES) if args.shapes == "all" else \
            [name.strip() for name in args.shapes.split(",") if name.strip()]
        unknown = [name for name in shapes if name not in SHAPES]
        if unknown or not shapes:
            parser.error("--shapes takes all or names from %s; not %s"
                         % (", ".join(SHAPES), ", ".join(unknown) or "nothing"))

    os.makedirs(args.data, exist_ok=True)
    summaries = []
    for shape in shapes:
        if len(shapes) > 1:
            print("\n=== shape %s ===" % shape, flush=True)
        summaries.append(bench_shape(args, shape))
    print_summary(summaries, args)
    if any(s["mismatch"] is not None for s in summaries):
        sys.exit("FAILED: the program and the floor stored different values for the shapes %s"
                 % ", ".join(s["shape"] for s in summaries if s["mismatch"] is not None))


def print_summary(summaries, args):
    """One line per shape: the conversion against the floor, processor time and peak memory."""
    print()
    print("per shape, %d flights, %d aircraft, %d sessions, %d pairs each (medians unless said; "
          "a shared machine: others build and run beside the bench)"
          % (args.flights, args.aircraft, args.sessions, args.repeat))
    header = ("shape", "log MB", "fastest/fastest", "conv. alone", "median of pairs",
              "conv. alone", "program s", "floor s", "CPU program s", "CPU floor s",
              "peak program MB", "peak floor MB", "values")
    lines = [header] + [
        (s["shape"], "%.0f" % s["source_mb"], "%.2f" % s["fastest"],
         "%.2f" % s["fastest_conversion"], "%.2f" % s["pairs"], "%.2f" % s["pairs_conversion"],
         "%.2f" % s["program_s"], "%.2f" % s["floor_s"], "%.2f" % s["cpu_program"],
         "%.2f" % s["cpu_floor"], "%.0f" % s["peak_program_mb"], "%.0f" % s["peak_floor_mb"],
         "same" if s["mismatch"] is None else "DIFFER") for s in summaries]
    widths = [max(len(line[i]) for line in lines) for i in range(len(header))]
    for line in lines:
        print("  ".join(cell.ljust(width) if i == 0 else cell.rjust(width)
                        for i, (cell, width) in enumerate(zip(line, widths))))
    print("(fastest/fastest: the program's fastest check + conversion against the floor's "
          "fastest copy; median of pairs: each program run against the floor run right after "
          "it; conv. alone: the same without the integrity check; CPU: user + system, the "
          "program's check and conversion, the floor's two sqlite3 shells; peak: the largest "
          "of the runs)")
    for s in summaries:
        if s["mismatch"] is not None:
            print("shape %s: the program and the floor stored different values: %s"
                  % (s["shape"], s["mismatch"]))


if __name__ == "__main__":
    main()
