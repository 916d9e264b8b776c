#!/usr/bin/env python3
# End-to-end test of the Windows zendrik.exe under Wine on a private virtual display: a full run
# and a second run into the same folder, its real Windows dialogs answered with keys. The run log
# and outputs are checked against the expected ones and, byte for byte, against the Linux program's.
"""Usage:
  run_wine_e2e.py --exe build-win/zendrik.exe [--linux-zendrik build/zendrik]
  run_wine_e2e.py [--exe build-win/zendrik.exe] --installer dist/zendrik-X-setup.exe
                  --zip dist/zendrik-X-windows-x64.zip [--linux-zendrik /usr/bin/zendrik]
                  [--signed-with CERT.pem]
    installs silently and runs the installed exe as its Start-menu shortcut names it, then
    uninstalls silently; unpacks the zip and runs its exe in its own folder. Each time the same
    two runs as above; --exe is then the built exe that each must be, byte for byte but for a
    signature. The installed exe and uninstaller must be signed with --signed-with's
    certificate, or, without it, not signed.
  run_wine_e2e.py --exe build-win/zendrik.exe --screenshots DIR --sample build/tools/zendrik-sample
Needs wine, Xvfb, xdotool, xclip, x11-utils and imagemagick:
`scripts/build-windows-deps --with-wine`."""

import argparse
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "e2e"), os.path.join(HERE, "..", "package")]
import authenticode  # noqa: E402
import dialog_driver  # noqa: E402  (the display, the program's runs, the answers, screenshots)
import expected_run  # noqa: E402  (the expected run log and outputs, the checks)
from dialog_driver import DialogKind, Failure  # noqa: E402
from expected_run import Checks  # noqa: E402

# Wine's first start of a prefix takes ~20 s, longer on a loaded machine; this only guards hangs.
PREFIX_TIMEOUT = 600

# What the Windows dialogs are called on screen. The folder dialog is the shell's Browse for
# Folder, with the prompt above its tree and the shell's own title.
WELCOME_BOX = DialogKind("welcome box", "Database Converter")
FILE_DIALOG = DialogKind("file dialog", "Choose a Database file to open")
FOLDER_DIALOG = DialogKind("folder dialog", "Browse for Folder")
CREATING_PROGRESS = DialogKind("creating progress dialog", "Creating database")
MESSAGE_BOX = DialogKind("message box", "Message")

# Lower-case letters only outside ASCII: xdotool types upper-case ones in lower case.
SOURCE_NAME = "flüge déjà vu.sqb"
# The only folder in its parent: the folder dialog's tree is answered by its place (see
# folder_answer).
FOLDER_NAME = os.path.join("display", "écran radar ü")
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


def folder_answer(path):
    """The keys that choose the folder `path` in Wine's Browse for Folder, which takes no typed
    path (it gives what its tree has selected): from the desktop at the top of the tree, through
    the file system's root "/", each folder selected by typing its name (the tree goes to the
    next item that begins with the letters typed) and opened; then the one folder in the last,
    whose name need not be typed: the tree finds none by letters outside ASCII."""
    parents = path.strip("/").split("/")[:-1]
    if not all(name.isascii() for name in parents):
        raise Failure("the folder dialog's tree is answered only through ASCII names: " + path)
    actions = [("key", "Home")]
    for name in ["/"] + parents:
        # Letters typed within half a second of the last add to the name it searches for. The
        # tree times them as it reads them, later than they were typed on a busy machine: the
        # names go well apart.
        actions += [("pause", 1.5), ("type", name), ("key", "Right")]
    return actions + [("key", "Right"), ("key", "Return")]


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

    def leave_windows_unmanaged(self):
        # Wine waits for the window manager to take a closed window off the screen, up to 2 s a
        # window; with none on the display, every wait runs out. A desktop's manager answers at
        # once: unmanaged windows, which wait for none, are closer to it than the full wait.
        done = subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v",
                               "Managed", "/d", "N", "/f"], env=self.env, capture_output=True,
                              timeout=PREFIX_TIMEOUT)
        if done.returncode != 0:
            raise Failure("wine reg add failed (%d)" % done.returncode)

    def stop(self):
        # Ends every process of this prefix (wineserver, services), and waits until they are gone.
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True, timeout=60)
        subprocess.run(["wineserver", "-w"], env=self.env, capture_output=True, timeout=60)


class WineRun(dialog_driver.ZendrikRun):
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
                                         preexec_fn=dialog_driver.die_with_parent)

    def windows(self):
        found = self.display.tool("xdotool", "search", "--onlyvisible", "--name", ".",
                                  check=False).stdout.split()
        result = []
        for wid in found:
            named = self.display.tool("xdotool", "getwindowname", wid, check=False)
            if named.returncode == 0:  # else the window went away meanwhile
                name = named.stdout.decode(errors="replace").rstrip("\n")
                window = dialog_driver.Window(self.display, int(wid), name)
                window._is_dialog = True  # Wine's dialogs carry no window type without a manager
                result.append(window)
        return result

    retry_after = WINE_RETRY_AFTER
    # The name field selects its whole text so; a typed or pasted answer then replaces it.
    SELECT_ALL = ("End", "shift+Home")

    def enter(self, text):
        """Types `text` over the whole of the focused field, then reads the field back (as the
        Linux driver does after its paste). Typed: Wine takes the clipboard in from X on its own
        schedule, so a paste could give what was there before; the letters outside ASCII are on
        keys of their own from before Wine started (add_keys), so xdotool need not remap any."""
        self.display.tool("xdotool", "key", *self.SELECT_ALL)
        self.display.tool("xdotool", "type", "--delay", "40", text)
        return self.read_field()

    # The answers a person gives. The name field has the focus when the dialog opens.
    def choose_file(self, path):
        window, _ = self.wait_for(FILE_DIALOG)
        self.answer(window, ("enter", windows_path(path)), ("key", "Return"))

    def choose_folder(self, path):
        window, _ = self.wait_for(FOLDER_DIALOG)
        self.answer(window, *folder_answer(path))


class Context:
    """The test's scratch space: a display, a Wine prefix, a working folder for the exe."""

    def __init__(self, args):
        self.args = args
        self.scratch = os.path.realpath(tempfile.mkdtemp(prefix="zendrik-wine-"))
        self.display = dialog_driver.VirtualDisplay(self.scratch)
        self.wine = None
        self.workdir = os.path.join(self.scratch, "work")
        os.makedirs(self.workdir)
        self.runs = []
        self.exe = os.path.abspath(args.exe) if args.exe else None
        # What the working folder holds besides the run log (a portable exe's own files).
        self.workdir_files = []
        # Where a test's source, destination and Linux runs go; each artefact gets its own.
        self.cases = self.scratch

    def path(self, *parts):
        return os.path.join(self.cases, *parts)

    def start_wine(self):
        self.display.start()
        add_keys(self.display, self.scratch, self.scratch + SOURCE_NAME + FOLDER_NAME)
        self.wine = Wine(self.scratch, self.display)
        self.wine.boot()

    def start(self):
        run = WineRun(self.wine, self.exe, self.workdir, self.path("zendrik-output.txt"))
        self.runs.append(run)
        return run

    def run_log(self):
        log = os.path.join(self.workdir, "Zendrik_Log.txt")
        return dialog_driver.read_bytes(log) if os.path.exists(log) else None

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
    linux = dialog_driver.CaseContext(linux_args, linux_scratch, ctx.display)
    folder = os.path.join(linux_scratch, FOLDER_NAME)
    os.makedirs(folder)
    try:
        linux.full_run(source, folder)
        run = linux.start()
        run.confirm(dialog_driver.WELCOME_BOX)
        run.choose_file(source)
        run.choose_folder(folder)
        box, _ = run.wait_for(dialog_driver.MESSAGE_BOX)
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
    expected_run.make_fixed_source(source, None)
    source_bytes = dialog_driver.read_bytes(source)
    model = expected_run.SourceModel(source)
    win_source, win_folder = windows_path(source), windows_path(folder)

    # First run, into the empty folder.
    full_run(ctx, source, folder)
    checks = Checks()
    first_log = expected_run.full_run_log(model, win_source, win_folder, existing=False)
    checks.equal(ctx.run_log(), first_log, "run log of the first run")
    checks.equal(expected_run.folder_listing(folder), ["Lorvex.sqb", "Qarx.sqb"],
                 "destination folder")
    expected_run.check_outputs(checks, folder, model)
    expected_run.check_fixed_values(checks, folder)
    checks.raise_if_any()
    first_outputs = {name: dialog_driver.read_bytes(os.path.join(folder, name))
                     for name in ("Qarx.sqb", "Lorvex.sqb")}

    # Second run: the outputs are backed up and rebuilt, with the backup box on the way.
    on_screen = full_run(ctx, source, folder, backup_box=True)
    checks.true("Creating database" in on_screen,
                "the creating progress dialog was not on screen with the backup box: %r"
                % on_screen)
    checks.equal(ctx.run_log(), first_log + expected_run.full_run_log(
                     model, win_source, win_folder, existing=True),
                 "run log of both runs")
    checks.equal(expected_run.folder_listing(folder),
                 ["Lorvex.sqb", "Lorvex_Backup.sqb", "Qarx.sqb", "Qarx_Backup.sqb"],
                 "destination folder after the second run")
    checks.equal(expected_run.folder_listing(ctx.workdir),
                 sorted(ctx.workdir_files + ["Zendrik_Log.txt"]), "working folder")
    checks.equal(expected_run.folder_listing(os.path.dirname(source)), [SOURCE_NAME],
                 "source folder")
    checks.true(dialog_driver.read_bytes(source) == source_bytes, "the source file changed")
    for name in ("Qarx", "Lorvex"):
        checks.true(dialog_driver.read_bytes(os.path.join(folder, name + "_Backup.sqb")) ==
                    first_outputs[name + ".sqb"], name + "_Backup.sqb is not the first run's")
    aircraft_count = len(model.table("Lorvex.sqb", "AircraftData"))
    expected_run.check_outputs(checks, folder, model, first_aircraft_data_id=aircraft_count + 1)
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
    names = expected_run.folder_listing(folder)
    checks.equal(expected_run.folder_listing(linux_folder), names, "Linux destination folder")
    for name in names:
        ours = dialog_driver.read_bytes(os.path.join(folder, name))
        theirs = dialog_driver.read_bytes(os.path.join(linux_folder, name))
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
# The release artefacts as a user gets them: the installer and the portable zip.

UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zendrik"
# Silent setup and uninstall of a small program; only guards hangs.
SETUP_TIMEOUT = 300


def parse_lnk(data):
    """The target and the working directory a Windows shortcut (.lnk) names. The target comes
    from the link's location info, the local path Windows resolves it by."""
    if len(data) < 0x4C or data[:4] != b"\x4c\0\0\0":
        raise Failure("not a shortcut file")
    flags = int.from_bytes(data[0x14:0x18], "little")
    pos = 0x4C
    if flags & 0x1:  # HasLinkTargetIDList
        pos += 2 + int.from_bytes(data[pos:pos + 2], "little")
    target = None
    if flags & 0x2:  # HasLinkInfo
        info = data[pos:]
        size, header_size, info_flags = (int.from_bytes(info[i:i + 4], "little")
                                         for i in (0, 4, 8))
        if info_flags & 0x1:  # VolumeIDAndLocalBasePath
            def ansi_at(offset):
                return info[offset:info.index(b"\0", offset)].decode("latin-1")
            base = ansi_at(int.from_bytes(info[16:20], "little"))
            target = base + ansi_at(int.from_bytes(info[24:28], "little"))
        pos += size
    strings = {}
    # String data follows, each a count of UTF-16 units and the units (Wine counts a final NUL).
    for bit, name in ((0x4, "name"), (0x8, "relative path"), (0x10, "working dir"),
                      (0x20, "arguments"), (0x40, "icon")):
        if flags & bit:
            count = int.from_bytes(data[pos:pos + 2], "little")
            units = 2 * count if flags & 0x80 else count
            raw = data[pos + 2:pos + 2 + units]
            strings[name] = raw.decode("utf-16-le" if flags & 0x80 else "latin-1").rstrip("\0")
            pos += 2 + units
    if not target:
        raise Failure("the shortcut has no local target path")
    return target, strings.get("working dir", ""), strings.get("arguments", "")


def wine_tool(ctx, *command, check=True):
    done = subprocess.run(["wine", *command], env=ctx.wine.env, capture_output=True,
                          timeout=SETUP_TIMEOUT)
    if check and done.returncode != 0:
        raise Failure("wine %s failed (%d): %s" % (" ".join(command), done.returncode,
                                                   done.stderr.decode(errors="replace")))
    return done


def unix_path(ctx, path):
    return wine_tool(ctx, "winepath", "-u", path).stdout.decode().strip()


def uninstall_entry(ctx):
    """The Add/Remove Programs entry's values, or None when there is none."""
    done = wine_tool(ctx, "reg", "query", UNINSTALL_KEY, check=False)
    if done.returncode != 0:
        return None
    values = {}
    for line in done.stdout.decode(errors="replace").splitlines():
        found = re.match(r"\s+(\S+)\s+REG_\w+\s+(.*)$", line)
        if found:
            values[found.group(1)] = found.group(2).strip()
    return values


def same_exe(built, path, what):
    """The exe a user gets must be the one that was built and checked (a signature aside)."""
    if built and (authenticode.unsigned(dialog_driver.read_bytes(path)) !=
                  authenticode.unsigned(dialog_driver.read_bytes(built))):
        raise Failure("%s is not the built %s" % (what, built))


# What the installer puts into its folder.
INSTALLED_FILES = ["README.txt", "licences/GCC-runtime.txt", "licences/SQLite.txt",
                   "licences/Zendrik.txt", "licences/mingw-w64.txt", "licences/wxWidgets.txt",
                   "uninstall.exe", "zendrik.exe"]
LICENCE_FILE = os.path.join(HERE, "..", "..", "LICENSE")


def check_installed_files(ctx, checks, folder):
    """The files in the install folder, the program's licence among them, and the programs'
    signatures."""
    found = sorted(os.path.relpath(os.path.join(top, name), folder)
                   for top, _, names in os.walk(folder) for name in names)
    checks.equal(found, INSTALLED_FILES, "the install folder's files")
    licence = os.path.join(folder, "licences", "Zendrik.txt")
    if os.path.exists(licence):
        checks.true(dialog_driver.read_bytes(licence).replace(b"\r\n", b"\n") ==
                    dialog_driver.read_bytes(LICENCE_FILE), "the installed licences\\Zendrik.txt "
                    "is not LICENSE")
    for name in ("zendrik.exe", "uninstall.exe"):
        path = os.path.join(folder, name)
        if os.path.exists(path):
            problem = authenticode.signature_problem(dialog_driver.read_bytes(path),
                                                     ctx.args.signed_with)
            checks.true(problem is None, "the installed %s %s" % (name, problem))


def test_installer(ctx, setup):
    ctx.cases = os.path.join(ctx.scratch, "installer")
    os.makedirs(ctx.cases)
    built = ctx.exe
    wine_tool(ctx, os.path.abspath(setup), "/S")

    links = glob.glob(os.path.join(ctx.wine.env["WINEPREFIX"], "drive_c", "users", "*", "AppData",
                                   "Roaming", "Microsoft", "Windows", "Start Menu", "Programs",
                                   "Zendrik.lnk"))
    if len(links) != 1:
        raise Failure("the installer made %d Start-menu shortcuts Zendrik.lnk, not 1" % len(links))
    target, workdir, arguments = parse_lnk(dialog_driver.read_bytes(links[0]))
    entry = uninstall_entry(ctx)
    checks = Checks()
    checks.true(entry is not None, "no Add/Remove Programs entry " + UNINSTALL_KEY)
    entry = entry or {}
    install_dir = entry.get("InstallLocation", "")
    checks.equal(entry.get("DisplayName"), "Zendrik", "the entry's DisplayName")
    checks.true(target.lower() == (install_dir + "\\zendrik.exe").lower(),
                "the shortcut starts %r, not zendrik.exe in the install folder %r"
                % (target, install_dir))
    checks.equal(arguments, "", "the shortcut's arguments")
    checks.true(workdir != "" and not workdir.lower().startswith(install_dir.lower()),
                "the shortcut's working folder %r is not one outside the install folder"
                % workdir)
    if install_dir:
        check_installed_files(ctx, checks, unix_path(ctx, install_dir))
    checks.raise_if_any()
    ctx.exe = unix_path(ctx, target)
    same_exe(built, ctx.exe, "the installed exe")
    ctx.workdir = unix_path(ctx, workdir)
    if not os.path.isdir(ctx.workdir):
        raise Failure("the installer did not make the shortcut's working folder " + workdir)
    ctx.workdir_files = expected_run.folder_listing(ctx.workdir)
    print("installed: the shortcut starts %s in %s" % (target, workdir))

    test_two_runs(ctx)

    # The user's files, which the uninstaller must leave as they are.
    kept = {}
    for folder in (ctx.workdir, ctx.path(FOLDER_NAME)):
        for name in expected_run.folder_listing(folder):
            kept[os.path.join(folder, name)] = dialog_driver.read_bytes(os.path.join(folder, name))
    uninstaller = re.match(r'^"([^"]+)"\s*(.*)$', entry.get("QuietUninstallString", ""))
    if not uninstaller or uninstaller.group(2) != "/S":
        raise Failure("no silent uninstall command: %r" % entry.get("QuietUninstallString"))
    install_unix = unix_path(ctx, install_dir)
    wine_tool(ctx, uninstaller.group(1), "/S")
    # The uninstaller hands over to a copy of itself in the temporary folder and returns: wait
    # for that copy's last step, the entry's removal.
    deadline = time.monotonic() + SETUP_TIMEOUT
    while uninstall_entry(ctx) is not None:
        if time.monotonic() > deadline:
            raise Failure("the silent uninstall did not remove its Add/Remove Programs entry")
        time.sleep(1)
    if os.path.exists(install_unix):
        checks.true(False, "the install folder is still there, with %s"
                    % expected_run.folder_listing(install_unix))
    checks.true(not os.path.exists(links[0]), "the Start-menu shortcut is still there")
    for path, data in kept.items():
        checks.true(os.path.exists(path) and dialog_driver.read_bytes(path) == data,
                    "the uninstaller removed or changed the user's " + path)
    checks.raise_if_any()
    ctx.exe = built
    print("uninstalled: the program and its shortcut are gone, the run log and the databases "
          "are kept")


def test_zip(ctx, archive):
    ctx.cases = os.path.join(ctx.scratch, "zip")
    os.makedirs(ctx.cases)
    built = ctx.exe
    folder = os.path.join(ctx.wine.env["HOME"], "Zendrik portable")
    with zipfile.ZipFile(archive) as z:
        z.extractall(folder)
    ctx.exe = os.path.join(folder, "zendrik.exe")
    same_exe(built, ctx.exe, "the zip's exe")
    # Started by a double click: in its own folder.
    ctx.workdir = folder
    ctx.workdir_files = expected_run.folder_listing(folder)
    test_two_runs(ctx)
    ctx.exe = built
    print("portable: the zip's exe ran in its own folder")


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
        dialog_driver.save_png(dialog_driver.settled_image(ctx.display, window),
                         os.path.join(out_dir, name))
        return window

    run.answer(shoot(WELCOME_BOX, "windows-welcome-box.png"), ("key", "Return"))
    run.answer(shoot(FILE_DIALOG, "windows-file-dialog.png"),
               ("enter", windows_path(source)), ("key", "Return"))
    run.answer(shoot(FOLDER_DIALOG, "windows-folder-dialog.png"), *folder_answer(folder))
    progress, _ = run.wait_for(CREATING_PROGRESS)
    shots = []
    while run.proc.poll() is None:
        image = dialog_driver.grab(ctx.display, progress)
        if image is None:
            break
        shots.append(image)
        time.sleep(0.2)
    if not shots:
        raise Failure("the progress dialog closed before a grab of it")
    try:
        image = dialog_driver.progress_shot(shots)
    except Failure:  # no gauge colour the Linux driver knows: the middle of the run will do
        image = shots[len(shots) // 2]
    dialog_driver.save_png(image, os.path.join(out_dir, "windows-creating-database.png"))
    run.expect_clean_exit()



def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--exe", help="the Windows zendrik.exe")
    parser.add_argument("--installer", help="the installer, to install, test and uninstall")
    parser.add_argument("--zip", help="the portable zip, to unpack and test")
    parser.add_argument("--linux-zendrik", help="the Linux program, to compare with")
    parser.add_argument("--signed-with", metavar="CERT.pem",
                        help="the certificate the installed programs must be signed with")
    parser.add_argument("--screenshots", metavar="DIR")
    parser.add_argument("--sample", help="zendrik-sample, for the screenshots' source")
    args = parser.parse_args()
    if not (args.exe or args.installer or args.zip):
        parser.error("give --exe, --installer or --zip")
    # A test runner ends a test that runs too long with SIGTERM: clean up as on any failure.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("wine e2e: terminated"))
    started = time.monotonic()
    ctx = Context(args)
    try:
        ctx.start_wine()
        if args.screenshots:
            take_screenshots(ctx, os.path.abspath(args.screenshots))
        elif args.installer or args.zip:
            if args.zip:
                test_zip(ctx, args.zip)
            if args.installer:
                test_installer(ctx, args.installer)
        else:
            test_two_runs(ctx)
    except Exception as error:  # a fault in a check is reported like any other failure
        if not isinstance(error, Failure):
            traceback.print_exc()
        dialog_driver.report_failure("windows", error, ctx.display, ctx)
        return 1
    finally:
        ctx.close()
    print("wine e2e passed in %.1f s" % (time.monotonic() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
