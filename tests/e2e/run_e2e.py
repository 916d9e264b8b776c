#!/usr/bin/env python3
# End-to-end tests of the real zendrik program: each case starts a private virtual display, runs
# the program in a fresh folder, answers its dialogs with keys as a person would (dialog_driver.py),
# and checks the run log, the output databases and the exit status against what the source says
# they should be (expected_run.py). With --screenshots it takes the README's shots.
"""Usage:
  run_e2e.py --case NAME --zendrik PATH [--sample PATH]
  run_e2e.py --screenshots DIR --zendrik PATH --sample PATH
Needs Xvfb, xdotool, xclip, xprop (x11-utils) and import (imagemagick): `scripts/deps test`."""

import argparse
import os
import re
import signal
import sqlite3
import subprocess
import sys
import time

from dialog_driver import (CREATING_PROGRESS, FILE_DIALOG, FOLDER_DIALOG, MESSAGE_BOX,
                           MIN_DARK_TEXT_PIXELS, WELCOME_BOX, Failure, WindowGrabber,
                           counted_pixels, die_with_parent, progress_shot, read_bytes,
                           run_guarded, save_png, settled_image, watch_progress)
from expected_run import (END_LINES, Checks, SourceModel, check_fixed_values, check_outputs,
                          folder_listing, full_run_log, generate_sample, make_fixed_source,
                          make_large_sample_source, make_sample_source, read_only, start_lines)

# The exit status of a case that this machine cannot run (ctest shows it as skipped).
SKIPPED = 77


# ---------------------------------------------------------------------------------------------
# Cases.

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


def run_case(args):
    started = time.monotonic()
    status = run_guarded(args.case, args, CASES[args.case])
    if status == 0:
        print("e2e %s passed in %.1f s" % (args.case, time.monotonic() - started))
    return status


# ---------------------------------------------------------------------------------------------
# Screenshots for the README.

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
    # The program starts in a working folder of its own: a path relative to here would miss it.
    args.zendrik = os.path.abspath(args.zendrik)
    # ctest ends a test that runs too long with SIGTERM: clean up as on any other failure.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("e2e: terminated"))
    if args.screenshots:
        return take_screenshots(args)
    if not args.case:
        parser.error("give --case or --screenshots")
    return run_case(args)


if __name__ == "__main__":
    sys.exit(main())
