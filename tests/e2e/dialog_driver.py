# The dialog driver: starts the real zendrik program on a private virtual display (Xvfb), finds
# its windows, answers its dialogs with keys as a person would, and grabs what the screen shows.
# The end-to-end tests (run_e2e.py, tests/windows/run_wine_e2e.py) and the bench
# (bench/program_run.py) drive the program through it.
# Needs Xvfb, xdotool, xclip, xprop (x11-utils) and import (imagemagick): `scripts/deps test`.

import ctypes
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time
import traceback

# Generous upper bounds for hangs only; a healthy run answers in a second or two.
DIALOG_TIMEOUT = 90.0
# How long a dialog may take answering, again and again if need be, before it is given up on.
ANSWER_TIMEOUT = 180.0
EXIT_TIMEOUT = 180.0
POLL_INTERVAL = 0.1
# A dialog still open this long after its answer is answered again. Not much shorter: on a busy
# machine a dialog can take seconds to close, and a second answer then meets the next dialog.
RETRY_AFTER = 5.0
# How long a field's paste or copy may take before that answer is given again instead (the keys
# went elsewhere: the chooser can move the focus while it sets itself up).
FIELD_TIMEOUT = 10.0

# ---------------------------------------------------------------------------------------------
# The program's dialogs, as it shows them.

FOLDER_PROMPT = ("Select the folder where your files will be created\nThis should be your Orvanta "
                 "directory to overwrite the existing\nand use straight away.")
PROGRESS_TITLES = ("Validating", "Creating database")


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
# A run's scratch space, and a run guarded on it: a failure leaves a screenshot and the run log.

def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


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
# Screenshots: whole windows through import, and quick grabs through Xlib.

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
