# Times the program's own steps from its run log: when each line first appears, with the
# processor time of the program and of its threads at that moment.

import os
import threading
import time

from process_times import processor_time, thread_times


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


def longest_steps(log_lines, since, ended, count=4):
    """The longest stretches between two consecutive lines of the run log after `since` (the last
    up to the program's end): where the time goes, e.g. "Creating Flights table" to "Got ...
    lines" is the count of the rows, "Got" to "Wrote" the copy, "End of" to "Commited" the COMMIT."""
    lines = [(t, line) for t, line in log_lines if t >= since] + [(ended, "(exit)")]
    steps = [(b[0] - a[0], a[1], b[1]) for a, b in zip(lines, lines[1:])]
    return sorted(steps, reverse=True)[:count]
