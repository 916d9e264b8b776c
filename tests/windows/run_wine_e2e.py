#!/usr/bin/env python3
# End-to-end test of the Windows zendrik.exe under Wine on a private virtual display: a full run
# and a second run into the same folder, its real Windows dialogs answered with keys. The run log
# and outputs are checked against the expected ones and, byte for byte, against the Linux program's.
"""Usage:
  run_wine_e2e.py --exe build-win/zendrik.exe [--linux-zendrik build/zendrik]
  run_wine_e2e.py --exe build-win/zendrik.exe --screenshots DIR --sample build/tools/zendrik-sample
Needs wine, Xvfb, xdotool, x11-utils and imagemagick: `scripts/build-windows-deps --with-wine`."""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import run_e2e  # noqa: E402  (the Linux driver: expected logs, output checks, display, answers)
from run_e2e import Checks, DialogKind, Failure  # noqa: E402

# Wine's first start of a prefix takes ~20 s, longer on a loaded machine; this only guards hangs.
PREFIX_TIMEOUT = 600

# What the Windows dialogs are called on screen. Wine's folder picker keeps its own title.
WELCOME_BOX = DialogKind("welcome box", "Database Converter")
FILE_DIALOG = DialogKind("file dialog", "Choose a Database file to open")
FOLDER_DIALOG = DialogKind("folder dialog", "Select Folder")
CREATING_PROGRESS = DialogKind("creating progress dialog", "Creating database")
MESSAGE_BOX = DialogKind("message box", "Message")

# Lower-case letters only outside ASCII: xdotool types upper-case ones in lower case.
SOURCE_NAME = "flüge déjà vu.sqb"
FOLDER_NAME = "écran radar ü"
# The only log lines that may differ between the platforms: they show the chosen paths.
PATH_LINE = re.compile(rb"^(File Given OK: |File Outpath OK: ).*$", re.MULTILINE)


# Wine's dialogs can take a few seconds to close on a loaded machine; an answer repeated too soon
# would type into whatever window comes next.
WINE_RETRY_AFTER = 15.0


def add_keys(display, scratch, text):
    """Puts the non-ASCII letters of `text` on unused keys of the display's keymap before Wine
    starts. Else xdotool binds each to a key only while typing it, and Wine, reading the keymap
    on its own schedule, sometimes drops the letter."""
    letters = sorted(set(c for c in text if not c.isascii()))
    # Keys of the main block a path never needs; Wine translates those through the keymap.
    spare = ["AD11", "AD12", "AC11", "TLDE"]
    if len(letters) > len(spare):
        raise Failure("more non-ASCII letters than spare keys: %r" % letters)
    keymap = os.path.join(scratch, "keymap.xkb")
    display.tool("xkbcomp", "-w", "0", display.name, keymap)
    with open(keymap) as f:
        text = f.read()
    for key, letter in zip(spare, letters):
        text, found = re.subn(r"key <%s> \{[^}]*\};" % key,
                              "key <%s> { [ U%04X ] };" % (key, ord(letter)), text)
        if found != 1:
            raise Failure("the display's keymap has no key <%s> to put %r on" % (key, letter))
    with open(keymap, "w") as f:
        f.write(text)
    display.tool("xkbcomp", "-w", "0", keymap, display.name)


def windows_path(path):
    """How Wine's Z: drive spells a Linux path."""
    return "Z:" + path.replace("/", "\\")


class Wine:
    """A fresh Wine prefix of the test's own, on the test's display."""

    def __init__(self, scratch, display):
        self.display = display
        self.env = display.env()
        self.env.update({
            "WINEPREFIX": os.path.join(scratch, "wineprefix"), "WINEDEBUG": "-all",
            # No offer to install Mono or Gecko: a dialog nobody answers.
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            # Wine reads Linux file names in the locale's encoding: UTF-8, as the Linux program.
            "LC_ALL": "C.UTF-8", "HOME": os.path.join(scratch, "home"),
            "XDG_CACHE_HOME": os.path.join(scratch, "home", "cache"),
        })
        os.makedirs(self.env["HOME"], exist_ok=True)

    def boot(self):
        os.makedirs(self.env["WINEPREFIX"])
        done = subprocess.run(["wine", "wineboot", "-i"], env=self.env, capture_output=True,
                              timeout=PREFIX_TIMEOUT)
        if done.returncode != 0:
            raise Failure("wineboot failed (%d): %s" % (done.returncode,
                                                        done.stderr.decode(errors="replace")))

    def draw_frames(self):
        # With no window manager on the display, Wine draws the title bars itself only if told.
        done = subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v",
                               "Decorated", "/d", "N", "/f"], env=self.env, capture_output=True,
                              timeout=PREFIX_TIMEOUT)
        if done.returncode != 0:
            raise Failure("wine reg add failed (%d)" % done.returncode)

    def stop(self):
        # Ends every process of this prefix (wineserver, services), and waits until they are gone.
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True, timeout=60)
        subprocess.run(["wineserver", "-w"], env=self.env, capture_output=True, timeout=60)


class WineRun(run_e2e.ZendrikRun):
    """One start of zendrik.exe under Wine. The display is the test's own, so every visible
    named window on it is the program's (Wine sets no pid on its windows)."""

    def __init__(self, wine, exe, workdir, output_path):
        self.display = wine.display
        self.answered = set()
        self.output_path = output_path
        with open(output_path, "ab") as out:
            self.proc = subprocess.Popen(["wine", exe], cwd=workdir, env=wine.env,
                                         stdin=subprocess.DEVNULL, stdout=out,
                                         stderr=subprocess.STDOUT, start_new_session=True,
                                         preexec_fn=run_e2e.die_with_parent)

    def windows(self):
        found = self.display.tool("xdotool", "search", "--onlyvisible", "--name", ".",
                                  check=False).stdout.split()
        result = []
        for wid in found:
            named = self.display.tool("xdotool", "getwindowname", wid, check=False)
            if named.returncode == 0:  # else the window went away meanwhile
                name = named.stdout.decode(errors="replace").rstrip("\n")
                window = run_e2e.Window(self.display, int(wid), name)
                window._is_dialog = True  # Wine's dialogs carry no window type without a manager
                result.append(window)
        return result

    def answer(self, window, *actions):
        saved, run_e2e.RETRY_AFTER = run_e2e.RETRY_AFTER, WINE_RETRY_AFTER
        try:
            super().answer(window, *actions)
        finally:
            run_e2e.RETRY_AFTER = saved

    # The answers a person gives. The name field has the focus when the dialog opens; End and
    # shift+Home select what an earlier answer typed there, so a repeated answer replaces it.
    def choose_file(self, path):
        window, _ = self.wait_for(FILE_DIALOG)
        self.answer(window, ("key", "End"), ("key", "shift+Home"), ("type", windows_path(path)),
                    ("key", "Return"))

    def choose_folder(self, path):
        window, _ = self.wait_for(FOLDER_DIALOG)
        self.answer(window, ("key", "End"), ("key", "shift+Home"), ("type", windows_path(path)),
                    ("key", "Return"))


class Context:
    """The test's scratch space: a display, a Wine prefix, a working folder for the exe."""

    def __init__(self, args):
        self.args = args
        self.scratch = os.path.realpath(tempfile.mkdtemp(prefix="zendrik-wine-"))
        self.display = run_e2e.VirtualDisplay(self.scratch)
        self.wine = None
        self.workdir = os.path.join(self.scratch, "work")
        os.makedirs(self.workdir)
        self.runs = []

    def path(self, *parts):
        return os.path.join(self.scratch, *parts)

    def start_wine(self):
        self.display.start()
        add_keys(self.display, self.scratch, self.scratch + SOURCE_NAME + FOLDER_NAME)
        self.wine = Wine(self.scratch, self.display)
        self.wine.boot()

    def start(self):
        run = WineRun(self.wine, os.path.abspath(self.args.exe), self.workdir,
                      self.path("zendrik-output.txt"))
        self.runs.append(run)
        return run

    def run_log(self):
        log = os.path.join(self.workdir, "Zendrik_Log.txt")
        return run_e2e.read_bytes(log) if os.path.exists(log) else None

    def close(self):
        for run in self.runs:
            run.kill()
        if self.wine is not None:
            self.wine.stop()
        self.display.stop()
        shutil.rmtree(self.scratch, ignore_errors=True)


def full_run(ctx, source, folder, backup_box=False):
    run = ctx.start()
    run.confirm(WELCOME_BOX)
    run.choose_file(source)
    run.choose_folder(folder)
    on_screen = None
    if backup_box:
        box, on_screen = run.wait_for(MESSAGE_BOX)
        run.answer(box, ("key", "Return"))
    run.expect_clean_exit()  # fails on any further box
    return on_screen


def linux_runs(ctx, source):
    """The Linux program's two runs on the same source, driven by the Linux end-to-end test's
    own answers on the same display. Returns its run log and its destination folder."""
    linux_args = argparse.Namespace(zendrik=os.path.abspath(ctx.args.linux_zendrik), sample=None)
    linux_scratch = ctx.path("linux")
    os.makedirs(linux_scratch)
    linux = run_e2e.CaseContext(linux_args, linux_scratch, ctx.display)
    folder = os.path.join(linux_scratch, FOLDER_NAME)
    os.makedirs(folder)
    try:
        linux.full_run(source, folder)
        run = linux.start()
        run.confirm(run_e2e.WELCOME_BOX)
        run.choose_file(source)
        run.choose_folder(folder)
        box, _ = run.wait_for(run_e2e.MESSAGE_BOX)
        run.answer(box, ("key", "Return"))
        run.expect_clean_exit()
    finally:
        for run in linux.runs:
            run.kill()
    return linux.run_log(), folder


def test_two_runs(ctx):
    source = ctx.path("source", SOURCE_NAME)
    folder = ctx.path(FOLDER_NAME)
    os.makedirs(os.path.dirname(source))
    os.makedirs(folder)
    run_e2e.make_fixed_source(source, None)
    source_bytes = run_e2e.read_bytes(source)
    model = run_e2e.SourceModel(source)
    win_source, win_folder = windows_path(source), windows_path(folder)

    # First run, into the empty folder.
    full_run(ctx, source, folder)
    checks = Checks()
    first_log = run_e2e.full_run_log(model, win_source, win_folder, existing=False)
    checks.equal(ctx.run_log(), first_log, "run log of the first run")
    checks.equal(run_e2e.folder_listing(folder), ["Lorvex.sqb", "Qarx.sqb"], "destination folder")
    run_e2e.check_outputs(checks, folder, model)
    run_e2e.check_fixed_values(checks, folder)
    checks.raise_if_any()
    first_outputs = {name: run_e2e.read_bytes(os.path.join(folder, name))
                     for name in ("Qarx.sqb", "Lorvex.sqb")}

    # Second run: the outputs are backed up and rebuilt, with the backup box on the way.
    on_screen = full_run(ctx, source, folder, backup_box=True)
    checks.true("Creating database" in on_screen,
                "the creating progress dialog was not on screen with the backup box: %r"
                % on_screen)
    checks.equal(ctx.run_log(), first_log + run_e2e.full_run_log(model, win_source, win_folder,
                                                                 existing=True),
                 "run log of both runs")
    checks.equal(run_e2e.folder_listing(folder),
                 ["Lorvex.sqb", "Lorvex_Backup.sqb", "Qarx.sqb", "Qarx_Backup.sqb"],
                 "destination folder after the second run")
    checks.equal(run_e2e.folder_listing(ctx.workdir), ["Zendrik_Log.txt"], "working folder")
    checks.equal(run_e2e.folder_listing(os.path.dirname(source)), [SOURCE_NAME], "source folder")
    checks.true(run_e2e.read_bytes(source) == source_bytes, "the source file changed")
    for name in ("Qarx", "Lorvex"):
        checks.true(run_e2e.read_bytes(os.path.join(folder, name + "_Backup.sqb")) ==
                    first_outputs[name + ".sqb"], name + "_Backup.sqb is not the first run's")
    aircraft_count = len(model.table("Lorvex.sqb", "AircraftData"))
    run_e2e.check_outputs(checks, folder, model, first_aircraft_data_id=aircraft_count + 1)
    checks.raise_if_any()

    if ctx.args.linux_zendrik:
        compare_with_linux(ctx, source, folder)


def compare_with_linux(ctx, source, folder):
    """The same two runs by the Linux program: the same log but for the two path lines, and the
    same bytes in every file of the destination folder."""
    linux_log, linux_folder = linux_runs(ctx, source)
    checks = Checks()
    wine_log = ctx.run_log()
    checks.equal(len(PATH_LINE.findall(wine_log)), 4, "path lines in the Windows run log")
    checks.equal(PATH_LINE.sub(rb"\1<path>", wine_log), PATH_LINE.sub(rb"\1<path>", linux_log),
                 "Windows run log against the Linux one (path lines aside)")
    names = run_e2e.folder_listing(folder)
    checks.equal(run_e2e.folder_listing(linux_folder), names, "Linux destination folder")
    for name in names:
        ours = run_e2e.read_bytes(os.path.join(folder, name))
        theirs = run_e2e.read_bytes(os.path.join(linux_folder, name))
        checks.true(ours == theirs, "%s: the Windows file (%d bytes) differs from the Linux one "
                    "(%d bytes)%s" % (name, len(ours), len(theirs), first_difference(ours, theirs)))
    checks.raise_if_any()
    print("the run log and %s match the Linux program's" % ", ".join(names))


def first_difference(ours, theirs):
    for i, (a, b) in enumerate(zip(ours, theirs)):
        if a != b:
            return " first at byte %d" % i
    return ""


# ---------------------------------------------------------------------------------------------
# Screenshots of the Windows dialogs, for the docs.

def take_screenshots(ctx, out_dir):
    if not ctx.args.sample:
        raise Failure("--screenshots needs --sample, the zendrik-sample generator")
    os.makedirs(out_dir, exist_ok=True)
    ctx.wine.draw_frames()
    # Large enough that the progress dialog stays up long enough to be seen.
    source = os.path.join(ctx.workdir, "flight-log.sqb")
    folder = os.path.join(ctx.workdir, "Orvanta 3D")
    os.makedirs(folder)
    subprocess.run([ctx.args.sample, source, "--flights", "100000"], check=True,
                   capture_output=True, timeout=600)

    run = ctx.start()

    def shoot(kind, name):
        window, _ = run.wait_for(kind)
        run_e2e.save_png(run_e2e.settled_image(ctx.display, window),
                         os.path.join(out_dir, name))
        return window

    run.answer(shoot(WELCOME_BOX, "windows-welcome-box.png"), ("key", "Return"))
    run.answer(shoot(FILE_DIALOG, "windows-file-dialog.png"),
               ("type", windows_path(source)), ("key", "Return"))
    run.answer(shoot(FOLDER_DIALOG, "windows-folder-dialog.png"),
               ("type", windows_path(folder)), ("key", "Return"))
    progress, _ = run.wait_for(CREATING_PROGRESS)
    shots = []
    while run.proc.poll() is None:
        image = run_e2e.grab(ctx.display, progress)
        if image is None:
            break
        shots.append(image)
        time.sleep(0.2)
    if not shots:
        raise Failure("the progress dialog closed before a grab of it")
    try:
        image = run_e2e.progress_shot(shots)
    except Failure:  # no gauge colour the Linux driver knows: the middle of the run will do
        image = shots[len(shots) // 2]
    run_e2e.save_png(image, os.path.join(out_dir, "windows-creating-database.png"))
    run.expect_clean_exit()



def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--exe", required=True, help="the Windows zendrik.exe")
    parser.add_argument("--linux-zendrik", help="the Linux program, to compare with")
    parser.add_argument("--screenshots", metavar="DIR")
    parser.add_argument("--sample", help="zendrik-sample, for the screenshots' source")
    args = parser.parse_args()
    # A test runner ends a test that runs too long with SIGTERM: clean up as on any failure.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("wine e2e: terminated"))
    started = time.monotonic()
    ctx = Context(args)
    try:
        ctx.start_wine()
        if args.screenshots:
            take_screenshots(ctx, os.path.abspath(args.screenshots))
        else:
            test_two_runs(ctx)
    except Exception as error:  # a fault in a check is reported like any other failure
        if not isinstance(error, Failure):
            traceback.print_exc()
        run_e2e.report_failure("windows", error, ctx.display, ctx)
        return 1
    finally:
        ctx.close()
    print("wine e2e passed in %.1f s" % (time.monotonic() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
