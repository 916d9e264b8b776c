# Processor time of a live process and of each of its threads, read from /proc, and how long
# between two moments.

import os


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


def span(a, b):
    """How long from a to b, or None when either is unknown."""
    return b - a if a is not None and b is not None else None
