#!/usr/bin/env python3
# End-to-end tests of the real zendrik program: each case starts a private virtual display, runs
# the program in a fresh folder, answers its dialogs with keys as a person would, and checks the
# run log, the output databases and the exit status. With --screenshots it takes the README's shots.
"""Usage:
  run_e2e.py --case NAME --zendrik PATH [--sample PATH]
  run_e2e.py --screenshots DIR --zendrik PATH --sample PATH
Needs Xvfb, xdotool, xclip, xprop (x11-utils) and import (imagemagick): `scripts/deps test`."""

import argparse
import ctypes
import difflib
import os
import pathlib
import re
import select
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import traceback

# Generous upper bounds for hangs only; a healthy run answers in a second or two.
DIALOG_TIMEOUT = 90.0
# How long a dialog may take answering, again and again if need be, before it is given up on.
ANSWER_TIMEOUT = 180.0
# The exit status of a case that this machine cannot run (ctest shows it as skipped).
SKIPPED = 77
EXIT_TIMEOUT = 180.0
POLL_INTERVAL = 0.1
# A dialog still open this long after its answer is answered again. Not much shorter: on a busy
# machine a dialog can take seconds to close, and a second answer then meets the next dialog.
RETRY_AFTER = 5.0
# How long a field's paste or copy may take before that answer is given again instead (the keys
# went elsewhere: the chooser can move the focus while it sets itself up).
FIELD_TIMEOUT = 10.0

# ---------------------------------------------------------------------------------------------
# The program's texts, as it shows and logs them.

FOLDER_PROMPT = ("Select the folder where your files will be created\nThis should be your Orvanta "
                 "directory to overwrite the existing\nand use straight away.")
PROGRESS_TITLES = ("Validating", "Creating database")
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


class Failure(Exception):
    """A check of the case did not hold; the message says what was seen."""


# ---------------------------------------------------------------------------------------------
# Processes: a private X display, and the program under test. Both die with the driver.

def die_with_parent():
    # Runs in the child before exec: if the driver is killed outright (say, by a test timeout),
    # the kernel kills the child too, so no display or dialog outlives the test.
    libc = ctypes.CDLL(None, use_errno=True)
    pr_set_pdeathsig = 1
    libc.prctl(pr_set_pdeathsig, signal.SIGKILL)


class VirtualDisplay:
    """An Xvfb server on a display number of its own choosing (-displayfd)."""

    def __init__(self, scratch):
        self.scratch = scratch
        self.proc = None
        self.name = None

    def start(self):
        read_end, write_end = os.pipe()
        log = open(os.path.join(self.scratch, "xvfb.log"), "wb")
        try:
            self.proc = subprocess.Popen(
                # -noreset: else the server resets whenever its last client leaves, as each
                # xdotool call does, and refuses a connection that comes in meanwhile.
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_end,), stdout=log, stderr=subprocess.STDOUT,
                preexec_fn=die_with_parent)
        finally:
            os.close(write_end)
            log.close()
        number = b""
        deadline = time.monotonic() + 60
        try:
            while not number.endswith(b"\n"):
                remaining = deadline - time.monotonic()
                ready, _, _ = select.select([read_end], [], [], max(remaining, 0))
                chunk = os.read(read_end, 64) if ready else b""
                if not chunk:
                    raise Failure("Xvfb did not report a display: " + self.server_log())
                number += chunk
        finally:
            os.close(read_end)
        self.name = ":" + number.decode().strip()
        # The pointer rests where no dialog opens: with the focus on the root window, a key
        # goes to the window under the pointer, and none should get a key not meant for it.
        self.tool("xdotool", "mousemove", "1279", "1023")

    def server_log(self):
        with open(os.path.join(self.scratch, "xvfb.log"), "rb") as f:
            return f.read().decode(errors="replace")

    def env(self):
        env = dict(os.environ)
        env.pop("WAYLAND_DISPLAY", None)
        env["DISPLAY"] = self.name
        return env

    def tool(self, *args, check=True):
        """Runs an X client (xdotool, xprop, import) on this display; returns its stdout."""
        done = subprocess.run(list(args), env=self.env(), capture_output=True, timeout=60)
        if check and done.returncode != 0:
            raise Failure("%s failed (%d): %s" % (" ".join(args), done.returncode,
                                                  done.stderr.decode(errors="replace")))
        return done

    def screenshot(self, path, window="root"):
        self.tool("import", "-window", str(window), "-strip", path)

    def stop(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class ClipboardOffer:
    """Text on the display's clipboard (the CLIPBOARD selection), served by an xclip of the
    driver's own until another client takes the clipboard; the xclip then ends. It reports each
    transfer it serves, so the driver can tell when a paste has fetched the text."""

    REPORT = b"Waiting for selection request number "

    def __init__(self, display, text):
        self.display, self.text = display, text
        self.proc = subprocess.Popen(
            ["xclip", "-verbose", "-selection", "clipboard", "-i"], env=display.env(),
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            preexec_fn=die_with_parent)
        self.proc.stdin.write(text.encode())
        self.proc.stdin.close()
        self.report = b""

    def served(self, count, timeout=FIELD_TIMEOUT):
        """Waits until `count` transfers were served; False if the clipboard was taken first
        or the time ran out."""
        deadline = time.monotonic() + timeout
        # xclip reports the number of the request it waits for, from 1 on, once it owns.
        while self.report.count(self.REPORT) < count + 1:
            remaining = deadline - time.monotonic()
            ready, _, _ = select.select([self.proc.stderr], [], [], max(remaining, 0))
            chunk = os.read(self.proc.stderr.fileno(), 4096) if ready else b""
            if not chunk:
                return False
            self.report += chunk
        return True

    def owned(self):
        """Waits until the display hands this text to whoever asks for the clipboard."""
        # xclip reports before its claim has reached the server: a read through the server
        # tells. That read is this offer's first transfer.
        return self.served(0) and read_clipboard(self.display) == self.text and self.served(1)

    def taken(self, timeout=FIELD_TIMEOUT):
        """Waits until another client has taken the clipboard."""
        try:
            self.proc.wait(timeout=timeout)
            return True
        except subprocess.TimeoutExpired:
            return False

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.proc.stderr.close()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()


def read_clipboard(display):
    """The clipboard's text as its owner gives it, or None when nobody holds it."""
    done = display.tool("xclip", "-selection", "clipboard", "-o", check=False)
    return done.stdout.decode(errors="replace") if done.returncode == 0 else None


class Window:
    """A visible top-level window of the program, by X id and title."""

    def __init__(self, display, wid, name):
        self.display, self.id, self.name = display, wid, name
        self._is_dialog = None

    @property
    def is_dialog(self):
        if self._is_dialog is None:
            props = self.display.tool("xprop", "-id", str(self.id), "_NET_WM_WINDOW_TYPE",
                                      check=False).stdout
            self._is_dialog = b"_NET_WM_WINDOW_TYPE_DIALOG" in props
        return self._is_dialog

    def describe(self):
        return "window %d %r" % (self.id, self.name) if self.name else \
            "unnamed window %d (dialog: %s)" % (self.id, self.is_dialog)


class DialogKind:
    """What a person sees of a dialog: its title, or for a "Message" box an unnamed dialog."""

    def __init__(self, label, title):
        self.label, self.title = label, title

    def matches(self, window):
        if self.title is None:
            return window.name == "" and window.is_dialog
        return window.name == self.title


WELCOME_BOX = DialogKind("welcome box", "Database Converter")
FILE_DIALOG = DialogKind("file dialog", "Choose a Database file to open")
FOLDER_DIALOG = DialogKind("folder dialog", FOLDER_PROMPT)
CREATING_PROGRESS = DialogKind("creating progress dialog", "Creating database")
MESSAGE_BOX = DialogKind("message box", None)


class ZendrikRun:
    """One start of the program in `workdir`, watched window by window until it exits."""

    def __init__(self, display, zendrik, workdir, home, output_path, wrapper=()):
        self.display = display
        self.answered = set()
        self.output_path = output_path
        env = display.env()
        env.update({
            "GSETTINGS_BACKEND": "keyfile", "NO_AT_BRIDGE": "1", "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "LC_ALL": "C.UTF-8",
            # GTK's own leaks are not ours; memory errors still abort with a non-zero status.
            "ASAN_OPTIONS": (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":"),
            "UBSAN_OPTIONS": (env.get("UBSAN_OPTIONS", "") + ":print_stacktrace=1").lstrip(":"),
        })
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        with open(output_path, "ab") as out:
            # A wrapper (a tracer, say) must exec the program in this process, whose id its
            # windows carry.
            self.proc = subprocess.Popen(list(wrapper) + [zendrik], cwd=workdir, env=env,
                                         stdin=subprocess.DEVNULL, stdout=out,
                                         stderr=subprocess.STDOUT, start_new_session=True,
                                         preexec_fn=die_with_parent)

    def windows(self):
        found = self.display.tool("xdotool", "search", "--onlyvisible", "--pid",
                                  str(self.proc.pid), check=False).stdout.split()
        result = []
        for wid in found:
            named = self.display.tool("xdotool", "getwindowname", wid, check=False)
            if named.returncode == 0:  # else the window went away meanwhile
                name = named.stdout.decode(errors="replace")
                result.append(Window(self.display, int(wid), name[:-1] if name.endswith("\n")
                                     else name))
        return result

    def _unexpected(self, window):
        # Named windows and unnamed dialogs are what a person would notice; popups are not.
        if window.id in self.answered or window.name in PROGRESS_TITLES:
            return False
        return window.name != "" or window.is_dialog

    def wait_for(self, kind, timeout=DIALOG_TIMEOUT):
        """Waits for the next dialog of `kind`; any other dialog turning up first is a failure.
        Returns the dialog and the titles of all windows on screen with it."""
        deadline = time.monotonic() + timeout
        while True:
            status = self.proc.poll()
            if status is not None:
                raise Failure("zendrik exited with status %d while the test waited for the %s"
                              % (status, kind.label))
            on_screen = self.windows()
            for window in on_screen:
                if window.id not in self.answered and kind.matches(window):
                    return window, [w.name for w in on_screen]
            for window in on_screen:
                if self._unexpected(window):
                    raise Failure("%s appeared while the test waited for the %s"
                                  % (window.describe(), kind.label))
            if time.monotonic() > deadline:
                raise Failure("no %s within %d s; on screen: %s" % (
                    kind.label, timeout, [w.describe() for w in on_screen]))
            time.sleep(POLL_INTERVAL)

    # The keys that select the whole text of the field that has the focus.
    SELECT_ALL = ("ctrl+a",)
    # A dialog still open this long after its answer is answered again.
    retry_after = RETRY_AFTER

    def answer(self, window, *actions):
        """Focuses the dialog, then performs `actions`: ("key", k...), ("type", text),
        ("enter", text) or ("pause", seconds). ("enter", text) puts `text` into the field that
        has the focus in place of what it held, and the rest of the answer waits until the field
        reads back as exactly that; if it does not, the answer is given again.
        Answers again, as a person would, while the dialog stays open: the file chooser ignores
        a Return that comes before it has looked up a typed path in a folder not yet loaded."""
        self.answered.add(window.id)
        deadline = time.monotonic() + ANSWER_TIMEOUT
        for attempt in range(1, 1000):
            if time.monotonic() > deadline:
                break
            focused = self.display.tool("xdotool", "windowfocus", "--sync", str(window.id),
                                        check=False)
            if focused.returncode != 0:
                if self._closes(window, time.monotonic()):
                    return  # closed since the last look
                continue
            refused = self._perform(actions)
            if refused:
                print("%s: %s; answering again" % (window.describe(), refused))
                continue
            if self._closes(window, min(deadline, time.monotonic() + self.retry_after)):
                return
            print("%s still open %.0f s after answer %d; answering again"
                  % (window.describe(), self.retry_after, attempt))
        raise Failure("%s stayed open after it was answered" % window.describe())

    def _perform(self, actions):
        """Performs the actions; stops at a field that did not take its text, and says so."""
        trim = []
        for action, *args in actions:
            if action == "key":
                # Keys that take a completion off go in one burst with the keys after them:
                # see enter().
                self.display.tool("xdotool", "key", *(["--delay", "0"] + trim if trim else []),
                                  *args)
                trim = []
            elif action == "pause":
                time.sleep(*args)
            elif action == "type":
                text, = args
                # Characters outside the keymap get lost with xdotool's default 12 ms delay.
                delay = "12" if text.isascii() else "40"
                self.display.tool("xdotool", "type", "--delay", delay, text)
            else:
                text, = args
                held = self.enter(text)
                if held is None or not held.startswith(text):
                    return "the field held %r, not %r" % (held, text)
                if held != text:
                    trim = ["End"] + ["BackSpace"] * (len(held) - len(text))
        if trim:
            self.display.tool("xdotool", "key", *trim)
        return None

    def enter(self, text):
        """Pastes `text` over the whole of the focused field, then reads the field back; returns
        what it holds (None if it could not be read). Pasted, not typed: xdotool types a letter
        outside the keymap on a key it remaps for the moment, and on a busy machine the toolkit
        can read that key before it has seen the new keymap, and drop the letter.
        The field may hold more than `text`: the GTK chooser completes a folder's name with a
        "/" once it has listed the folder's parent, and Return would then go into the folder.
        A person deletes it and presses Return; taking the "/" off makes the chooser list the
        parent again and complete once more when done, so the keys that take it off go in one
        burst with the Return after them."""
        with ClipboardOffer(self.display, text) as offer:
            if not offer.owned():
                return None
            self.display.tool("xdotool", "key", *self.SELECT_ALL, "ctrl+v")
            # The paste fetches the text after the keys have been read: the field has it only
            # once the offer has served it (its first transfer was the driver's own read).
            if not offer.served(2):
                return None
        return self.read_field()

    def read_field(self):
        """The text of the field that has the focus, as the program copies it to the clipboard;
        None if it did not copy within FIELD_TIMEOUT."""
        # The offer ends when the program takes the clipboard: the sign that the copy happened.
        with ClipboardOffer(self.display, "(no copy of the field yet)") as offer:
            if not offer.owned():
                return None
            self.display.tool("xdotool", "key", *self.SELECT_ALL, "ctrl+c")
            if not offer.taken():
                return None
        return read_clipboard(self.display)

    def _closes(self, window, deadline):
        while any(w.id == window.id for w in self.windows()):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                return self.proc.poll() is not None
            time.sleep(POLL_INTERVAL)
        return True

    # The answers a person gives.
    def confirm(self, kind):
        window, _ = self.wait_for(kind)
        self.answer(window, ("key", "Return"))

    def cancel(self, kind):
        window, _ = self.wait_for(kind)
        self.answer(window, ("key", "Escape"))

    # ctrl+l shows the chooser's location field and focuses it. Pressed again while the field has
    # the focus, it hides the field: that answer's read-back fails, and the next one shows it.
    def choose_file(self, path):
        window, _ = self.wait_for(FILE_DIALOG)
        self.answer(window, ("key", "ctrl+l"), ("enter", path), ("key", "Return"))

    def choose_folder(self, path):
        window, _ = self.wait_for(FOLDER_DIALOG)
        self.answer(window, ("key", "ctrl+l"), ("enter", path), ("key", "Return"))

    def wait_exit(self, timeout=EXIT_TIMEOUT):
        """Waits for the process to end, failing on any further dialog; returns its status."""
        deadline = time.monotonic() + timeout
        while True:
            status = self.proc.poll()
            if status is not None:
                return status
            for window in self.windows():
                if self._unexpected(window):
                    raise Failure("%s appeared after the last expected dialog"
                                  % window.describe())
            if time.monotonic() > deadline:
                raise Failure("zendrik still running %d s after its last dialog" % timeout)
            time.sleep(POLL_INTERVAL)

    def expect_clean_exit(self):
        status = self.wait_exit()
        if status != 0:
            raise Failure("zendrik exited with status %d, not 0" % status)

    def kill(self):
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait()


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


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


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


# ---------------------------------------------------------------------------------------------
# Cases.

class CaseContext:
    """The case's scratch space: a virtual display, a home, and helpers to start the program."""

    def __init__(self, args, scratch, display, workdir_in_home=None):
        self.args, self.scratch, self.display = args, scratch, display
        self.home = self.path("home")
        settings = os.path.join(self.home, "config", "glib-2.0", "settings")
        os.makedirs(settings)
        # The chooser starts in the working folder, not in "Recent" where a typed folder
        # cannot be picked.
        with open(os.path.join(settings, "keyfile"), "w") as f:
            f.write("[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n")
        self.workdir = os.path.join(self.home, workdir_in_home) if workdir_in_home else \
            self.path("work")
        os.makedirs(self.workdir)
        self.runs = []

    def path(self, *parts):
        return os.path.join(self.scratch, *parts)

    def lay_out(self, make_source, source_name="flight log.sqb", folder_name="display"):
        """Makes the source (in a folder of its own) and an empty destination folder."""
        source = self.path("source", source_name)
        folder = self.path(folder_name)
        os.makedirs(os.path.dirname(source))
        os.makedirs(folder)
        make_source(source, self.args.sample)
        return source, folder

    def start(self, wrapper=()):
        run = ZendrikRun(self.display, self.args.zendrik, self.workdir, self.home,
                         self.path("zendrik-output.txt"), wrapper)
        self.runs.append(run)
        return run

    def run_log(self):
        log = os.path.join(self.workdir, "Zendrik_Log.txt")
        return read_bytes(log) if os.path.exists(log) else None

    def start_into(self, source, folder):
        """Starts the program and answers its welcome box, file and folder dialogs."""
        run = self.start()
        run.confirm(WELCOME_BOX)
        run.choose_file(source)
        run.choose_folder(folder)
        return run

    def full_run(self, source, folder):
        self.start_into(source, folder).expect_clean_exit()


def case_full_run(ctx, make_source, source_name, folder_name, fixed_values):
    source, folder = ctx.lay_out(make_source, source_name, folder_name)
    source_bytes = read_bytes(source)
    model = SourceModel(source)

    ctx.full_run(source, folder)

    checks = Checks()
    checks.equal(ctx.run_log(), full_run_log(model, source, folder, existing=False), "run log")
    checks.equal(folder_listing(folder), ["Lorvex.sqb", "Qarx.sqb"], "destination folder")
    checks.equal(folder_listing(ctx.workdir), ["Zendrik_Log.txt"], "working folder")
    checks.equal(folder_listing(os.path.dirname(source)), [source_name], "source folder")
    checks.true(read_bytes(source) == source_bytes, "the source file changed")
    check_outputs(checks, folder, model)
    if fixed_values:
        check_fixed_values(checks, folder)
    checks.raise_if_any()


def case_second_run(ctx):
    source, folder = ctx.lay_out(make_fixed_source)
    model = SourceModel(source)
    ctx.full_run(source, folder)
    first_outputs = {name: read_bytes(os.path.join(folder, name))
                     for name in ("Qarx.sqb", "Lorvex.sqb")}

    run = ctx.start_into(source, folder)
    backup_box, on_screen = run.wait_for(MESSAGE_BOX)
    run.answer(backup_box, ("key", "Return"))
    run.expect_clean_exit()  # fails on a second box

    checks = Checks()
    checks.true("Creating database" in on_screen,
                "the creating progress dialog was not on screen with the backup box: %r"
                % on_screen)
    checks.equal(ctx.run_log(), full_run_log(model, source, folder, existing=False) +
                 full_run_log(model, source, folder, existing=True), "run log of both runs")
    checks.equal(folder_listing(folder),
                 ["Lorvex.sqb", "Lorvex_Backup.sqb", "Qarx.sqb", "Qarx_Backup.sqb"],
                 "destination folder")
    checks.true(read_bytes(os.path.join(folder, "Qarx_Backup.sqb")) == first_outputs["Qarx.sqb"],
                "Qarx_Backup.sqb is not the first run's Qarx.sqb")
    checks.true(read_bytes(os.path.join(folder, "Lorvex_Backup.sqb")) ==
                first_outputs["Lorvex.sqb"], "Lorvex_Backup.sqb is not the first run's Lorvex.sqb")
    aircraft_count = len(model.table("Lorvex.sqb", "AircraftData"))
    check_outputs(checks, folder, model, first_aircraft_data_id=aircraft_count + 1)
    lorvex = read_only(os.path.join(folder, "Lorvex.sqb"))
    checks.equal(lorvex.execute("SELECT seq FROM sqlite_sequence").fetchall(),
                 [(2 * aircraft_count,)], "AircraftData's sequence")
    lorvex.close()
    checks.raise_if_any()


# Where the person cancels, and the log that leaves.
CANCEL_CASES = {
    "cancel_welcome": (WELCOME_BOX, lambda source: b"Starting Program\n" + END_LINES),
    "cancel_file_dialog": (FILE_DIALOG,
                           lambda source: b"Starting Program\nAgree'd to dialog 1\n" + END_LINES),
    "cancel_folder_dialog": (FOLDER_DIALOG, lambda source: start_lines(
        source, b"Connected to InFile\nValid db = true\nValid db ok\nDeleting input handler\n") +
        END_LINES),
}


def case_cancel(ctx, name):
    cancelled_at, expected_log = CANCEL_CASES[name]
    source, folder = ctx.lay_out(make_fixed_source)
    source_bytes = read_bytes(source)

    run = ctx.start()
    for kind, answer in ((WELCOME_BOX, lambda: run.confirm(WELCOME_BOX)),
                         (FILE_DIALOG, lambda: run.choose_file(source)),
                         (FOLDER_DIALOG, lambda: run.choose_folder(folder))):
        if kind is cancelled_at:
            run.cancel(kind)
            break
        answer()
    run.expect_clean_exit()

    checks = Checks()
    checks.equal(ctx.run_log(), expected_log(source), "run log")
    checks.equal(folder_listing(folder), [], "destination folder")
    checks.equal(folder_listing(ctx.workdir), ["Zendrik_Log.txt"], "working folder")
    checks.equal(folder_listing(os.path.dirname(source)), ["flight log.sqb"], "source folder")
    checks.true(read_bytes(source) == source_bytes, "the source file changed")
    checks.raise_if_any()


def case_not_a_database(ctx):
    source = ctx.path("source", "notes.sqb")
    os.makedirs(os.path.dirname(source))
    text = b"Flight notes, not a database.\n" * 200
    with open(source, "wb") as f:
        f.write(text)

    run = ctx.start()
    run.confirm(WELCOME_BOX)
    run.choose_file(source)
    run.confirm(MESSAGE_BOX)  # "The database is not valid."
    run.expect_clean_exit()

    checks = Checks()
    checks.equal(ctx.run_log(), start_lines(source, b"Connected to InFile\nTable problem: "
                                            b"PRAGMA quick_check;\nThe database is not valid.\n")
                 + END_LINES, "run log")
    checks.equal(folder_listing(ctx.workdir), ["Zendrik_Log.txt"], "working folder")
    checks.equal(folder_listing(os.path.dirname(source)), ["notes.sqb"], "source folder")
    checks.true(read_bytes(source) == text, "the source file changed")
    checks.raise_if_any()


def case_not_a_flight_log(ctx):
    """Another program's database picked from a folder full of them, with an earlier pair in the
    display's folder: a box says the file holds no flight log, and nothing in the folder
    changes."""
    source = ctx.path("source", "contacts.sqb")
    folder = ctx.path("display")
    os.makedirs(os.path.dirname(source))
    os.makedirs(folder)
    with sqlite3.connect(source) as conn:
        conn.execute("CREATE TABLE Contacts(Name, Phone)")
        conn.execute("INSERT INTO Contacts VALUES('Ann', '0123')")
    conn.close()
    earlier = {}
    for name in ("Qarx.sqb", "Lorvex.sqb"):
        with sqlite3.connect(os.path.join(folder, name)) as conn:
            conn.execute("CREATE TABLE Old(a)")
            conn.execute("INSERT INTO Old VALUES('years of work')")
        conn.close()
        earlier[name] = read_bytes(os.path.join(folder, name))
    source_bytes = read_bytes(source)

    run = ctx.start_into(source, folder)
    box, _ = run.wait_for(MESSAGE_BOX)
    run.answer(box, ("key", "Return"))
    run.expect_clean_exit()

    message = (b"The chosen file holds none of a flight log's tables (Aircraft, Flights and "
               b"Sessions), so nothing was changed. Please choose the logging program's own "
               b"database file and run again.")
    checks = Checks()
    checks.equal(ctx.run_log(), start_lines(source, b"Connected to InFile\nValid db = true\n"
                                            b"Valid db ok\nFile Outpath OK: " +
                                            os.fsencode(folder) + b"\n" + message +
                                            b"\nDeleting input handler\n") + END_LINES, "run log")
    checks.equal(folder_listing(folder), ["Lorvex.sqb", "Qarx.sqb"], "the display's folder")
    for name, content in earlier.items():
        checks.true(read_bytes(os.path.join(folder, name)) == content, name + " changed")
    checks.true(read_bytes(source) == source_bytes, "the source file changed")
    checks.raise_if_any()


LOG_BOX_CASES = ("log_unwritable", "log_lost_mid_run")


def case_log_lost(ctx, name):
    """A run log that cannot be opened, from the start (a folder in its place) or from a moment
    while the progress dialog is up: the program shows its one box ("Could not create log file")
    and, once it is answered, ends with status 0, also with the progress dialog still open."""
    log = os.path.join(ctx.workdir, "Zendrik_Log.txt")
    if name == "log_unwritable":
        os.mkdir(log)
        run = ctx.start()
    else:
        source, folder = ctx.lay_out(make_large_sample_source, "large.sqb", "out")
        run = ctx.start_into(source, folder)
        run.wait_for(CREATING_PROGRESS)
        os.rename(log, ctx.path("log written so far"))
        os.mkdir(log)
    run.confirm(MESSAGE_BOX)
    run.expect_clean_exit()

    checks = Checks()
    checks.true(os.path.isdir(log), "the folder in the run log's place went")
    if name == "log_unwritable":
        checks.equal(os.listdir(log), [], "the folder in the run log's place")
    else:
        written = read_bytes(ctx.path("log written so far"))
        checks.true(b"File Outpath OK: " in written and END_LINES not in written,
                    "the log written before it was lost: %r" % written[-200:])
    checks.raise_if_any()


def case_progress_dialog(ctx):
    """A run long enough to watch: every grab of the progress dialog must show it drawn enabled,
    its gauge never emptier than in the grab before, and fuller at the end than at the start."""
    source, folder = ctx.lay_out(make_large_sample_source, "large.sqb", "out")
    run = ctx.start_into(source, folder)
    progress, _ = run.wait_for(CREATING_PROGRESS)
    grabber = WindowGrabber(ctx.display)
    try:
        grabs = []
        while run.proc.poll() is None:
            image = grabber.grab(progress.id)
            if image is None:
                break
            grabs.append(image)
            time.sleep(0.25)
    finally:
        grabber.close()
    seen = [counted_pixels(image) for image in grabs]
    run.expect_clean_exit()

    checks = Checks()
    listing = ", ".join("%d/%d" % pair for pair in seen)
    checks.true(len(seen) >= 3, "only %d grabs of the progress dialog; the run was too short to "
                "watch (gauge/dark text pixels: %s)" % (len(seen), listing))
    greyed = [i for i, (_, dark) in enumerate(seen) if dark < MIN_DARK_TEXT_PIXELS]
    checks.true(not greyed, "grabs %s show the dialog's text greyed out (gauge/dark text pixels "
                "of every grab: %s)" % (greyed, listing))
    shrank = [i for i in range(1, len(seen)) if seen[i][0] < seen[i - 1][0]]
    checks.true(not shrank, "the gauge emptied in grabs %s (gauge/dark text pixels of every "
                "grab: %s)" % (shrank, listing))
    checks.true(len(seen) >= 2 and seen[-1][0] > seen[0][0],
                "the gauge did not fill up (gauge/dark text pixels: %s)" % listing)
    checks.raise_if_any()


def in_use_message(name):
    return (name + b" is in use by another program, so neither file was changed. Please close "
            b"the program that holds it and run again.")


class ReaderHolding:
    """Another program with a database open in a read transaction, as the display holds its
    files while it shows them. A process of its own: locks held by the driver's own connections
    would be released the moment any of them closed."""

    def __init__(self, path):
        code = ("import sqlite3, sys\n"
                "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                "db.execute('BEGIN')\n"
                "db.execute('SELECT count(*) FROM sqlite_master').fetchall()\n"
                "print('holding', flush=True)\n"
                "sys.stdin.read()\n")
        self.proc = subprocess.Popen([sys.executable, "-c", code, path], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, preexec_fn=die_with_parent)
        if self.proc.stdout.readline() != b"holding\n":
            raise Failure("the reader could not open " + path)

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=60)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()


def case_output_in_use(ctx):
    source, folder = ctx.lay_out(make_fixed_source)
    ctx.full_run(source, folder)
    first_log = ctx.run_log()
    outputs = {name: read_bytes(os.path.join(folder, name)) for name in ("Qarx.sqb", "Lorvex.sqb")}

    with ReaderHolding(os.path.join(folder, "Qarx.sqb")):
        run = ctx.start_into(source, folder)
        run.confirm(MESSAGE_BOX)  # the backups
        # It comes once the run has waited for the reader for a few seconds.
        in_use_box, on_screen = run.wait_for(MESSAGE_BOX)
        run.answer(in_use_box, ("key", "Return"))
        run.expect_clean_exit()

    checks = Checks()
    checks.true("Creating database" in on_screen,
                "the creating progress dialog was not on screen with the box: %r" % on_screen)
    checks.equal(ctx.run_log()[len(first_log):], start_lines(
        source, b"Connected to InFile\nValid db = true\nValid db ok\nFile Outpath OK: " +
        os.fsencode(folder) + b"\nCopies backup file Qarx.sqb\nCopied backup file Lorvex.sqb\n" +
        in_use_message(b"Qarx.sqb") + b"\nDeleting output handler\nDeleting input handler\n") +
        END_LINES, "run log of the second run")
    for name, content in outputs.items():
        checks.true(read_bytes(os.path.join(folder, name)) == content, name + " changed")
        checks.true(read_bytes(os.path.join(folder, name.replace(".sqb", "_Backup.sqb"))) ==
                    content, name + "'s backup does not hold it")
    checks.raise_if_any()


class SmallFileSystem:
    """A file system of its own with room for `size` bytes (a tmpfs; mounting it needs root)."""

    def __init__(self, path, size):
        self.path = path
        os.makedirs(path)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % size, "tmpfs", path],
                       check=True)

    def resize(self, size):
        subprocess.run(["mount", "-o", "remount,size=%d" % size, self.path], check=True)

    def close(self):
        subprocess.run(["umount", "-l", self.path], check=False)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()


def disk_full_message():
    return (b"Qarx.sqb could not be completed because the disk is full. The last complete "
            b"Qarx.sqb and Lorvex.sqb from before this run were put back in the folder in their "
            b"place. Please make room on the disk and run again.")


def case_disk_fills(ctx):
    """The display's folder on a disk with room for the earlier pair and its backups but not for
    the new pair: the user is told, the folder gets the earlier pair back, and once there is
    room the next run completes."""
    if os.geteuid() != 0:
        print("e2e disk_fills skipped: mounting a small file system needs root")
        sys.exit(SKIPPED)
    small = ctx.path("source", "earlier.sqb")
    large = ctx.path("source", "large.sqb")
    os.makedirs(os.path.dirname(small))
    generate_sample(small, ctx.args.sample, aircraft=300, flights=3000, sessions=10, seed=3)
    # Large enough that its Flights fill the output's page cache many times over: the disk then
    # fills part-way through them, with some 150,000 rows still to go.
    generate_sample(large, ctx.args.sample, aircraft=1000, flights=200000, sessions=100, seed=5)
    with SmallFileSystem(ctx.path("disk"), 64 << 20) as disk:
        folder = os.path.join(disk.path, "display")
        os.makedirs(folder)
        ctx.full_run(small, folder)
        earlier = {name: read_bytes(os.path.join(folder, name))
                   for name in ("Qarx.sqb", "Lorvex.sqb")}
        # Room for the earlier pair, its backups and the new Lorvex.sqb, not for the new Qarx.sqb.
        used = os.statvfs(disk.path)
        disk.resize((used.f_blocks - used.f_bfree) * used.f_frsize +
                    2 * sum(len(content) for content in earlier.values()) + (2 << 20))
        log_before = ctx.run_log()

        run = ctx.start_into(large, folder)
        run.confirm(MESSAGE_BOX)  # the backups
        full_box, on_screen = run.wait_for(MESSAGE_BOX, timeout=600)
        run.answer(full_box, ("key", "Return"))
        run.expect_clean_exit()

        checks = Checks()
        log = ctx.run_log()[len(log_before):]
        checks.true(b"SQL Warning: database or disk is full\n" in log,
                    "the log shows no full disk")
        # The row that met the full disk is the last one tried: one line says where the stage
        # stopped, and no row after it is in the log (before, each added two lines).
        stopped = re.search(rb"\nFrom: INSERT INTO Flights VALUES\([^\n]*\nSQL Warning: database or "
                            rb"disk is full\nStopped the Flights table at row ([0-9]+) of 200000, "
                            rb"because the disk is full: the ([0-9]+) rows after it were not "
                            rb"tried\.\n", log)
        checks.true(stopped is not None, "no line says where the stage stopped: %r" % log[-3000:])
        if stopped:
            checks.equal(int(stopped.group(1)) + int(stopped.group(2)), 200000, "rows counted")
            checks.true(int(stopped.group(2)) > 10000,
                        "the disk filled too late to show anything: %r" % stopped.group(0))
        checks.equal(log.count(b"From: INSERT INTO Flights"), 1, "rows of Flights in the log")
        checks.true(b"The Sessions table of Qarx.sqb was not begun, because the disk is full.\n"
                    in log, "the Sessions stage was begun")
        checks.true(len(log) < 100000, "the log grew by %d bytes" % len(log))
        checks.true(log.endswith(b"Deleting output handler\n" + disk_full_message() +
                                 b"\nDeleting input handler\n" + END_LINES),
                    "the log does not end with the full disk's message: %r" % log[-600:])
        checks.true("Creating database" in on_screen,
                    "the creating progress dialog was not on screen with the box: %r" % on_screen)
        checks.equal(folder_listing(folder), ["Lorvex.sqb", "Qarx.sqb"], "folder after the full disk")
        for name, content in earlier.items():
            checks.true(read_bytes(os.path.join(folder, name)) == content,
                        name + " is not the earlier one")
        checks.raise_if_any()

        # Room again: the next run backs up the earlier pair and completes.
        disk.resize(512 << 20)
        log_before = ctx.run_log()
        run = ctx.start_into(large, folder)
        run.confirm(MESSAGE_BOX)  # the backups
        run.expect_clean_exit()
        log = ctx.run_log()[len(log_before):]
        checks.true(b"could not be completed" not in log and b"disk is full" not in log,
                    "the run with room failed: %r" % log[-600:])
        checks.equal(folder_listing(folder),
                     ["Lorvex.sqb", "Lorvex_Backup.sqb", "Qarx.sqb", "Qarx_Backup.sqb"],
                     "folder after the run with room")
        for name, content in earlier.items():
            backup = os.path.join(folder, name.replace(".sqb", "_Backup.sqb"))
            checks.true(read_bytes(backup) == content, name + "'s backup is not the earlier one")
        qarx = read_only(os.path.join(folder, "Qarx.sqb"))
        checks.equal(qarx.execute("PRAGMA integrity_check").fetchall(), [(b"ok",)], "integrity")
        checks.equal(qarx.execute("SELECT count(*) FROM Flights").fetchall(), [(200000,)],
                     "flights copied")
        checks.equal(qarx.execute("PRAGMA user_version").fetchall(), [(0,)], "unfinished mark")
        qarx.close()
        checks.raise_if_any()


CASES = {
    "full_run": lambda ctx: case_full_run(ctx, make_fixed_source, "flight log.sqb", "display",
                                          fixed_values=True),
    "full_run_sample": lambda ctx: case_full_run(ctx, make_sample_source, "sample.sqb", "out",
                                                 fixed_values=False),
    # Lower-case letters only: xdotool types upper-case ones outside ASCII in lower case.
    "non_ascii_paths": lambda ctx: case_full_run(
        ctx, make_fixed_source, "flüge déjà vu.sqb", "écran radar ü", fixed_values=True),
    "progress_dialog": case_progress_dialog,
    "second_run": case_second_run,
    "output_in_use": case_output_in_use,
    "not_a_database": case_not_a_database,
    "not_a_flight_log": case_not_a_flight_log,
    "disk_fills": case_disk_fills,
}
CASES.update({name: (lambda ctx, name=name: case_cancel(ctx, name)) for name in CANCEL_CASES})
CASES.update({name: (lambda ctx, name=name: case_log_lost(ctx, name)) for name in LOG_BOX_CASES})


def run_guarded(label, args, body, **context_options):
    """Runs body(ctx) on a virtual display and in a scratch folder of its own. A failure is
    reported with a screenshot and the run log and gives 1; the programs, the display and the
    scratch folder are cleaned up either way."""
    scratch = os.path.realpath(tempfile.mkdtemp(prefix="zendrik-e2e-%s-" % label))
    display = VirtualDisplay(scratch)
    ctx = None
    try:
        display.start()
        ctx = CaseContext(args, scratch, display, **context_options)
        body(ctx)
    except Exception as error:  # a fault in a check is reported like any other failure
        if not isinstance(error, Failure):
            traceback.print_exc()
        report_failure(label, error, display, ctx)
        return 1
    finally:
        for run in ctx.runs if ctx else []:
            run.kill()
        display.stop()
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


def run_case(args):
    started = time.monotonic()
    status = run_guarded(args.case, args, CASES[args.case])
    if status == 0:
        print("e2e %s passed in %.1f s" % (args.case, time.monotonic() - started))
    return status


def report_failure(case, error, display, ctx):
    """Keeps a screenshot, the run log and the program's output outside the scratch folder."""
    kept = tempfile.mkdtemp(prefix="zendrik-e2e-%s-failure-" % case)
    print("e2e %s FAILED: %s" % (case, error))
    if display.proc is not None and display.proc.poll() is None:
        shot = os.path.join(kept, "screen.png")
        try:
            display.screenshot(shot)
            print("screenshot of the virtual screen: " + shot)
        except (Failure, subprocess.SubprocessError) as shot_error:
            print("no screenshot: %s" % shot_error)
    if ctx is not None:
        log = ctx.run_log()
        print("run log (%s):" % ("none written" if log is None else "%d bytes" % len(log)))
        if log is not None:
            print(log.decode(errors="backslashreplace"))
            with open(os.path.join(kept, "Zendrik_Log.txt"), "wb") as f:
                f.write(log)
        output = ctx.path("zendrik-output.txt")
        if os.path.exists(output):
            text = read_bytes(output).decode(errors="backslashreplace")
            print("zendrik's own output:\n" + text[-20000:])
            shutil.copy(output, kept)
    print("kept in " + kept)


# ---------------------------------------------------------------------------------------------
# Screenshots for the README.

def geometry(display, window):
    done = display.tool("xdotool", "getwindowgeometry", "--shell", str(window.id), check=False)
    if done.returncode != 0:
        return None
    values = dict(line.split("=", 1) for line in done.stdout.decode().split())
    return "%sx%s+%s+%s" % (values["WIDTH"], values["HEIGHT"], values["X"], values["Y"])


def grab(display, window):
    """The window's pixels as a PNG, or None once it has gone. The whole screen is grabbed and
    cropped: `import -window ID` on a window that has just closed waits for a mouse click."""
    before = geometry(display, window)
    if before is None:
        return None
    done = display.tool("import", "-window", "root", "-crop", before, "+repage", "-strip",
                        "png:-", check=False)
    if done.returncode != 0 or geometry(display, window) != before:
        return None
    return done.stdout


def settled_image(display, window, timeout=DIALOG_TIMEOUT):
    # A dialog fills in its content after it is mapped: wait until two grabs agree.
    deadline = time.monotonic() + timeout
    previous = grab(display, window)
    while time.monotonic() < deadline:
        time.sleep(0.5)
        image = grab(display, window)
        if image is not None and image == previous:
            return image
        previous = image
    raise Failure("%s did not settle for a screenshot" % window.describe())


def save_png(image, path):
    subprocess.run(["convert", "png:-", "-strip", "-define", "png:compression-level=9",
                    "PNG24:" + path], input=image, check=True, timeout=60)
    print("wrote %s (%d bytes)" % (path, os.path.getsize(path)))


# What tells a drawn progress dialog from one repainted while disabled, under the default GTK
# theme: enabled, its text is dark and its gauge fills with blue; disabled, its text is light grey
# and its gauge shows no fill.
GAUGE_BLUE = lambda r, g, b: b > 180 and r < 120 and g < 170
DARK_TEXT_LUMINANCE = 90
# The dialog's one line of text gives some 650 dark pixels; a greyed-out one none.
MIN_DARK_TEXT_PIXELS = 300


def dialog_pixels(image):
    """How many pixels of the gauge's blue bar, and how many dark (text) pixels, an image shows."""
    return counted_pixels(subprocess.run(["convert", "png:-", "rgb:-"], input=image,
                                         capture_output=True, check=True, timeout=60).stdout)


def counted_pixels(rgb):
    """The gauge's blue and the dark text pixels among `rgb`, three bytes a pixel."""
    fill = dark = 0
    for r, g, b in zip(rgb[0::3], rgb[1::3], rgb[2::3]):
        if GAUGE_BLUE(r, g, b):
            fill += 1
        elif (r * 299 + g * 587 + b * 114) // 1000 < DARK_TEXT_LUMINANCE:
            dark += 1
    return fill, dark


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int),
                ("depth", ctypes.c_int), ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong),
                ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int),
                ("all_event_masks", ctypes.c_long), ("your_event_mask", ctypes.c_long),
                ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int),
                ("screen", ctypes.c_void_p)]


class XImage(ctypes.Structure):
    # The leading fields only; the image is only read through a pointer.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
# Xlib's own error handler ends the process, as on asking about a window that has just gone; this
# one counts the errors, and the grab that met one is given up. It lives as long as the process:
# Xlib keeps calling whichever handler was set last.
X_ERRORS = [0]


@X_ERROR_HANDLER
def count_x_error(dpy, event):
    X_ERRORS[0] += 1
    return 0


class WindowGrabber:
    """Grabs a window's pixels through Xlib in the driver's own process. A grab takes
    milliseconds; starting import takes half a second and more on a busy machine, too slow to
    watch a run that lasts a few seconds."""

    IS_VIEWABLE, Z_PIXMAP, ALL_PLANES = 2, 2, 0xFFFFFFFF

    def __init__(self, display):
        self.x = x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                           ctypes.POINTER(XWindowAttributes)]
        x.XTranslateCoordinates.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
            ctypes.POINTER(ctypes.c_ulong)]
        x.XGetImage.restype = ctypes.POINTER(XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x.XSetErrorHandler.argtypes = [X_ERROR_HANDLER]
        x.XSetErrorHandler.restype = ctypes.c_void_p
        x.XSetErrorHandler(count_x_error)
        self.dpy = x.XOpenDisplay(display.name.encode())
        if not self.dpy:
            raise Failure("cannot open the display " + display.name)
        self.root = x.XDefaultRootWindow(self.dpy)

    def _place(self, window_id):
        """The window's place on the screen while it is shown, else None."""
        attributes = XWindowAttributes()
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        errors = X_ERRORS[0]
        self.x.XGetWindowAttributes(self.dpy, window_id, ctypes.byref(attributes))
        self.x.XTranslateCoordinates(self.dpy, window_id, self.root, 0, 0, ctypes.byref(x),
                                     ctypes.byref(y), ctypes.byref(child))
        self.x.XSync(self.dpy, 0)
        if X_ERRORS[0] != errors or attributes.map_state != self.IS_VIEWABLE:
            return None
        return x.value, y.value, attributes.width, attributes.height

    def grab(self, window_id):
        """The window's pixels as RGB bytes, or None once it is no longer shown. The screen is
        grabbed where the window is, and the grab counts only if the window was there before
        and after it."""
        place = self._place(window_id)
        if place is None:
            return None
        errors = X_ERRORS[0]
        image = self.x.XGetImage(self.dpy, self.root, *place, self.ALL_PLANES, self.Z_PIXMAP)
        self.x.XSync(self.dpy, 0)
        if not image or X_ERRORS[0] != errors:
            return None
        try:
            found = image.contents
            if found.bits_per_pixel != 32 or found.bytes_per_line != 4 * found.width:
                raise Failure("a grab of %d bits a pixel, not 32" % found.bits_per_pixel)
            data = ctypes.string_at(found.data, found.bytes_per_line * found.height)
        finally:
            self.x.XDestroyImage(image)
        if self._place(window_id) != place:
            return None
        # Blue, green, red and a spare byte a pixel.
        rgb = bytearray(len(data) // 4 * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = data[2::4], data[1::4], data[0::4]
        return bytes(rgb)

    def close(self):
        self.x.XCloseDisplay(self.dpy)


def watch_progress(display, run, window, interval=0.1):
    """Grabs of the progress dialog, one every `interval` seconds until it closes."""
    shots = []
    while True:
        image = grab(display, window)
        if image is None or run.proc.poll() is not None:
            return shots
        shots.append(image)
        time.sleep(interval)


def progress_shot(shots):
    # A moment half-way through the run, drawn as the user sees it.
    drawn = sorted((fill, i) for i, (fill, dark) in enumerate(map(dialog_pixels, shots))
                   if fill > 0 and dark >= MIN_DARK_TEXT_PIXELS)
    if not drawn:
        raise Failure("no grab of the progress dialog shows its gauge and text")
    return shots[drawn[len(drawn) // 2][1]]


def take_screenshots(args):
    if not args.sample:
        raise Failure("--screenshots needs --sample, the zendrik-sample generator")
    out_dir = os.path.abspath(args.screenshots)
    os.makedirs(out_dir, exist_ok=True)

    def shoot_all(ctx):
        display = ctx.display
        # Both in the working folder, where the dialogs open, so they show in the shots. The
        # source is large so that the progress dialog stays up long enough to be seen.
        source = os.path.join(ctx.workdir, "flight-log.sqb")
        folder = os.path.join(ctx.workdir, "Orvanta 3D")
        os.makedirs(folder)
        subprocess.run([args.sample, source, "--flights", "300000"], check=True,
                       capture_output=True, timeout=600)

        def shoot(run, kind, name):
            window, _ = run.wait_for(kind)
            save_png(settled_image(display, window), os.path.join(out_dir, name))
            return window

        run = ctx.start()
        run.answer(shoot(run, WELCOME_BOX, "welcome-box.png"), ("key", "Return"))
        run.answer(shoot(run, FILE_DIALOG, "file-dialog.png"),
                   ("key", "ctrl+l"), ("enter", source), ("key", "Return"))
        run.answer(shoot(run, FOLDER_DIALOG, "folder-dialog.png"),
                   ("key", "ctrl+l"), ("enter", folder), ("key", "Return"))
        progress, _ = run.wait_for(CREATING_PROGRESS)
        shots = watch_progress(display, run, progress)
        save_png(progress_shot(shots), os.path.join(out_dir, "creating-database.png"))
        run.expect_clean_exit()

        run = ctx.start_into(source, folder)
        run.answer(shoot(run, MESSAGE_BOX, "backup-box.png"), ("key", "Return"))
        run.expect_clean_exit()

        with ReaderHolding(os.path.join(folder, "Qarx.sqb")):
            run = ctx.start_into(source, folder)
            run.confirm(MESSAGE_BOX)
            run.answer(shoot(run, MESSAGE_BOX, "in-use-box.png"), ("key", "Return"))
            run.expect_clean_exit()

        # The display's own Qarx.sqb chosen as the flight log.
        run = ctx.start_into(os.path.join(folder, "Qarx.sqb"), folder)
        run.answer(shoot(run, MESSAGE_BOX, "wrong-file-box.png"), ("key", "Return"))
        run.expect_clean_exit()

        if os.geteuid() == 0:
            # A disk with room for the earlier pair and its backups, not for the new Qarx.sqb.
            with SmallFileSystem(ctx.path("disk"), 64 << 20) as disk:
                small_folder = os.path.join(disk.path, "Orvanta 3D")
                os.makedirs(small_folder)
                earlier = os.path.join(ctx.workdir, "earlier.sqb")
                subprocess.run([args.sample, earlier, "--flights", "3000"], check=True,
                               capture_output=True, timeout=600)
                ctx.full_run(earlier, small_folder)
                used = os.statvfs(disk.path)
                pair = sum(os.path.getsize(os.path.join(small_folder, name))
                           for name in ("Qarx.sqb", "Lorvex.sqb"))
                disk.resize((used.f_blocks - used.f_bfree) * used.f_frsize + 2 * pair + (2 << 20))
                run = ctx.start_into(source, small_folder)
                run.confirm(MESSAGE_BOX)  # the backups
                window, _ = run.wait_for(MESSAGE_BOX, timeout=600)
                save_png(settled_image(display, window), os.path.join(out_dir, "disk-full-box.png"))
                run.answer(window, ("key", "Return"))
                run.expect_clean_exit()

        not_a_database = os.path.join(ctx.workdir, "notes.sqb")
        with open(not_a_database, "wb") as f:
            f.write(b"Flight notes, not a database.\n")
        run = ctx.start()
        run.confirm(WELCOME_BOX)
        run.choose_file(not_a_database)
        run.answer(shoot(run, MESSAGE_BOX, "not-valid-box.png"), ("key", "Return"))
        run.expect_clean_exit()

    return run_guarded("screenshots", args, shoot_all, workdir_in_home="Flight logs")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--case", choices=sorted(CASES))
    parser.add_argument("--zendrik", required=True)
    parser.add_argument("--sample")
    parser.add_argument("--screenshots", metavar="DIR")
    args = parser.parse_args()
    # ctest ends a test that runs too long with SIGTERM: clean up as on any other failure.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("e2e: terminated"))
    if args.screenshots:
        return take_screenshots(args)
    if not args.case:
        parser.error("give --case or --screenshots")
    return run_case(args)


if __name__ == "__main__":
    sys.exit(main())
