# The sample logs the bench measures: the shapes the sample generator writes, where a log of
# each shape and size is kept, and making it once.

import os
import subprocess
import time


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
