# The machine's parallel capacity: how many cores' worth it gives two busy processes at once, from
# one sha256sum of zeros timed alone and then two at once. A time is read against it: the machine
# is shared, and a figure taken while others use its cores is not one taken on a free machine.
# (The disk's share is disk_limit.py's.)

import collections
import os
import statistics
import subprocess
import tempfile
import time

# How much processor time each busy process is given to do: long enough that starting it does
# not count, short enough that the measurement stays a few seconds.
BUSY_SECONDS = 1.0
TRIES = 3
# One file of zeros, hashed as many times as BUSY_SECONDS needs: a small file, so that the page
# cache holds next to nothing of it (a sparse file reads as zeros without a disk).
ZEROS_MB = 32

Capacity = collections.namedtuple("Capacity", "cores alone together share megabytes tries")


def busy_run(paths, processes):
    """Starts `processes` sha256sum of `paths` at once; returns the wall time until the last one
    ended and their processor time (user + system), all together."""
    started = time.monotonic()
    running = [subprocess.Popen(["sha256sum"] + paths, stdout=subprocess.DEVNULL)
               for _ in range(processes)]
    cpu = 0.0
    for proc in running:
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        if proc.returncode != 0:
            raise RuntimeError("sha256sum failed with %d" % proc.returncode)
        cpu += usage.ru_utime + usage.ru_stime
    return time.monotonic() - started, cpu


def measure(tries=TRIES):
    """The machine's capacity: per try, 2 x (one busy process's wall time alone) / (two such
    processes' wall time together, to the last one's end); the median of `tries` tries, with the
    median times and the share of a core the lone process got (its processor time over its wall
    time: below 1 when others keep the cores busy, which the ratio alone does not show).
    2.0 is two free cores, 1.0 two processes sharing one core's worth."""
    with tempfile.TemporaryDirectory(prefix="zendrik-capacity-") as scratch:
        zeros = os.path.join(scratch, "zeros")
        with open(zeros, "wb") as f:
            f.truncate(ZEROS_MB << 20)
        # Sized by processor time, which a busy machine does not stretch as it does wall time.
        per_pass = busy_run([zeros] * 4, 1)[1] / 4
        paths = [zeros] * max(1, round(BUSY_SECONDS / max(per_pass, 1e-3)))
        alone, together = [], []
        for _ in range(tries):
            alone.append(busy_run(paths, 1))
            together.append(busy_run(paths, 2)[0])
    cores = statistics.median(2 * a / t for (a, _), t in zip(alone, together))
    share = statistics.median(cpu / wall for wall, cpu in alone)
    return Capacity(cores, statistics.median(wall for wall, _ in alone),
                    statistics.median(together), share, len(paths) * ZEROS_MB, tries)


def described(capacity):
    """The capacity in words, with what made it."""
    return ("%.2f cores' worth for two busy processes (sha256sum of %d MB of zeros: alone %.2f s, "
            "%.2f of a core; two at once %.2f s; median of %d tries; 2.00 is two free cores, "
            "1.00 one core's worth)"
            % (capacity.cores, capacity.megabytes, capacity.alone, capacity.share,
               capacity.together, capacity.tries))


def print_capacity(when):
    """Measures the capacity, prints it as the capacity `when` (at the start, at the end) and
    returns it."""
    capacity = measure()
    print("machine's capacity %s: %s" % (when, described(capacity)), flush=True)
    return capacity
