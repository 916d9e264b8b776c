# The tracer's view of a run: every poll of the GUI thread, the longest stretch without one, and
# the reads it made wait in the kernel.

import os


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
