# The bench's printed figures: each timed run's lines, the closing lines of one shape, and the
# table of every shape measured.

import statistics

from machine_capacity import described
from poll_trace import BLOCK_US


def seconds(value):
    return "-" if value is None else "%.2f s" % value


def spread(values, unit="", more=""):
    """The median and the range of `values`, as "1.23 s (runs 1.10-1.40; `more`)"."""
    return "%.2f%s (runs %.2f-%.2f%s)" % (statistics.median(values), unit, min(values),
                                          max(values), "; " + more if more else "")


def threads_in_words(program):
    """Where a run's processor time went, by thread, in words."""
    def words(roles, names):
        if not roles:
            return "not measured"
        return ", ".join("%s %.2f s" % (label, roles[role]) for role, label in names)
    return "check: %s | conversion: %s" % (
        words(program.get("threads_validation"),
              (("worker", "worker"), ("gui", "GUI thread"), ("toolkit", "toolkit's threads"))),
        words(program.get("threads_conversion"),
              (("worker", "worker (writes)"), ("readers", "readers"), ("gui", "GUI thread"),
               ("toolkit", "toolkit's threads"))))


def print_run(i, program, floor, pair, check, small_run, small_flights):
    """The lines of timed run `i`: the program against the mean of the floor runs around it and,
    in processor time, against the floor run right after it (`pair`) and the shell's quick check
    `check`; its memory beside that of the run on the small log `small_run`, if any."""
    work = program["validation"] + program["conversion"]
    if i == 0:
        print("run 1, where the conversion's time goes: " +
              "; ".join("%.2f s from %r to %r" % tuple(step) for step in program["steps"]))
    if small_run is None:
        small_text = "program on %d flights: not run (--skip-small)" % small_flights
    else:
        small_text = "program on %d flights: peak %.0f MB, so +%.0f MB" % (
            small_flights, small_run["peak_kb"] / 1024,
            (program["peak_kb"] - small_run["peak_kb"]) / 1024)
    print("run %d: program %.2f s (check %.2f s + conversion %.2f s; whole process with "
          "dialogs %.2f s), peak %.0f MB | floor %.2f s (mean of the runs before and "
          "after), peak %.0f MB | ratio %.2f (conversion alone %.2f) | %s"
          % (i + 1, work, program["validation"], program["conversion"], program["process"],
             program["peak_kb"] / 1024, floor["conversion"], floor["peak_kb"] / 1024,
             work / floor["conversion"], program["conversion"] / floor["conversion"],
             small_text), flush=True)
    print("run %d, processor time (user+sys): program %.2f s (check %.2f s + conversion "
          "%.2f s; whole process with dialogs %.2f s; the X server during the conversion "
          "%.2f s) | floor %.2f s | the sqlite3 shell's quick_check %.2f s, processor "
          "%.2f s | pair with the floor run right after (floor %.2f s): ratio %.2f "
          "(conversion alone %.2f), processor time of the conversion / the floor's %.2f"
          % (i + 1, program["cpu_validation"] + program["cpu_conversion"],
             program["cpu_validation"], program["cpu_conversion"], program["cpu_process"],
             program["cpu_xserver_conversion"], pair["cpu"], check["wall"],
             check["cpu"], pair["conversion"], work / pair["conversion"],
             program["conversion"] / pair["conversion"],
             program["cpu_conversion"] / pair["cpu"]), flush=True)
    print("run %d, processor time by thread: %s" % (i + 1, threads_in_words(program)),
          flush=True)


def print_second_run(i, program, floor, first):
    """The lines of second run `i`: the program's run into the folder that holds the pair of its
    first run `first`, against the floor's second run right after it."""
    print("run %d, second run (into the folder holding the pair): program's conversion %.2f s "
          "(%.2f times its first run's), processor %.2f s, peak %.0f MB | floor's second run "
          "%.2f s (the pair's backup copied and flushed, then the copy into fresh files), "
          "processor %.2f s | ratio %.2f, processor time %.2f"
          % (i + 1, program["conversion"], program["conversion"] / first["conversion"],
             program["cpu_conversion"], program["peak_kb"] / 1024, floor["conversion"],
             floor["cpu"], program["conversion"] / floor["conversion"],
             program["cpu_conversion"] / floor["cpu"]), flush=True)


def second_figures(seconds):
    """The second runs' figures: (program, floor) pairs, the program's conversion against the
    floor's second run."""
    programs = [p for p, _ in seconds]
    floors = [f for _, f in seconds]
    return {"program_fastest_s": min(p["conversion"] for p in programs),
            "floor_fastest_s": min(f["conversion"] for f in floors),
            "fastest": min(p["conversion"] for p in programs) / min(f["conversion"] for f in floors),
            "pairs": [p["conversion"] / f["conversion"] for p, f in seconds],
            "cpu_program_s": statistics.median(p["cpu_conversion"] for p in programs),
            "cpu_floor_s": statistics.median(f["cpu"] for f in floors),
            "cpu_pairs": [p["cpu_conversion"] / f["cpu"] for p, f in seconds]}


def print_second_against_floor(second):
    """The second runs against the floor's: fastest against fastest, the pairs, processor time."""
    print("second runs, fastest against fastest: program's conversion %.2f s / floor %.2f s = "
          "%.2f; median of the %d pairs %s; processor time, median: program %.2f s, floor "
          "%.2f s, ratio of the pairs %s"
          % (second["program_fastest_s"], second["floor_fastest_s"], second["fastest"],
             len(second["pairs"]), spread(second["pairs"]), second["cpu_program_s"],
             second["cpu_floor_s"], spread(second["cpu_pairs"])), flush=True)


def print_medians(rows):
    """The medians of the timed runs `rows` (program, floor around it, small run, floor after)."""
    programs = [p for p, _, _, _ in rows]
    ratios = [(p["validation"] + p["conversion"]) / f["conversion"] for p, f, _, _ in rows]
    growth = [(p["peak_kb"] - s["peak_kb"]) / 1024 for p, _, s, _ in rows if s is not None]
    print("median: ratio %.2f, conversion alone %.2f, check %.2f s, memory growth %s"
          % (statistics.median(ratios),
             statistics.median(p["conversion"] / f["conversion"] for p, f, _, _ in rows),
             statistics.median(p["validation"] for p in programs),
             "%.0f MB" % statistics.median(growth) if growth else "- (--skip-small)"))


def print_against_floor(rows, floors):
    """The program against the floor: fastest against fastest, the pairs, processor time."""
    programs = [p for p, _, _, _ in rows]
    works = [p["validation"] + p["conversion"] for p in programs]
    fastest_floor = min(f["conversion"] for f in floors)
    print("fastest against fastest: program %.2f s / floor %.2f s = %.2f; conversion alone "
          "%.2f s / %.2f s = %.2f"
          % (min(works), fastest_floor, min(works) / fastest_floor,
             min(p["conversion"] for p in programs), fastest_floor,
             min(p["conversion"] for p in programs) / fastest_floor))
    print("median of the %d pairs (program run / the floor run right after it): ratio %s, "
          "conversion alone %s"
          % (len(rows), spread([w / f["conversion"] for w, (_, _, _, f) in zip(works, rows)]),
             spread([p["conversion"] / f["conversion"] for p, _, _, f in rows])))
    print("processor time (user+sys), median: program's check + conversion %s, floor %s; "
          "conversion / floor, median of the pairs %s; the same in wall time %s"
          % (spread([p["cpu_validation"] + p["cpu_conversion"] for p in programs], " s",
                    "check %.2f s, conversion %.2f s, whole process %.2f s, the X server during "
                    "the conversion %.2f s" % (
                        statistics.median(p["cpu_validation"] for p in programs),
                        statistics.median(p["cpu_conversion"] for p in programs),
                        statistics.median(p["cpu_process"] for p in programs),
                        statistics.median(p["cpu_xserver_conversion"] for p in programs))),
             spread([f["cpu"] for f in floors], " s"),
             spread([p["cpu_conversion"] / f["cpu"] for p, _, _, f in rows]),
             spread([p["conversion"] / f["conversion"] for p, _, _, f in rows])))


def print_limits(programs, floors, checks, limit):
    """The machine's limit for the same bytes, and the integrity checks side by side."""
    print("machine's limit for the same bytes: one read of the log (%.0f MB, %s) %.2f s, %.0f "
          "MB/s; one write of %.0f MB (both outputs' size) with an fsync at the end %.2f s, %.0f "
          "MB/s; read + write %.2f s against the floor's fastest %.2f s and the program's fastest "
          "conversion %.2f s"
          % (limit["read_bytes"] / 1e6, limit["cache"], limit["read"],
             limit["read_bytes"] / 1e6 / limit["read"], limit["write_bytes"] / 1e6,
             limit["write"], limit["write_bytes"] / 1e6 / limit["write"],
             limit["read"] + limit["write"], min(f["conversion"] for f in floors),
             min(p["conversion"] for p in programs)))
    print("integrity check, warm page cache: the sqlite3 shell's PRAGMA quick_check %s | the "
          "program's check %s"
          % (spread([c["wall"] for c in checks], " s", "processor %.2f s" % statistics.median(
              c["cpu"] for c in checks)),
             spread([p["validation"] for p in programs], " s", "processor %.2f s" %
                    statistics.median(p["cpu_validation"] for p in programs))))


def print_traced(skip_traced, traced, blocked, every):
    """The GUI thread's longest stall in the traced run and in the one with every `every`-th
    read blocked; that they were not run, with --skip-traced."""
    if skip_traced:
        print("traced runs: not run (--skip-traced)")
    elif traced["stall_ms"] is None:
        print("traced run: no poll of the GUI thread after the file's choice was seen")
    else:
        print("traced run: longest stretch of the GUI thread without a pass through its events "
              "%.0f ms, %.2f s after the file's choice, between the log lines %r and %r"
              % (traced["stall_ms"], traced["stall_at"], traced["stall_after"],
                 traced["stall_before"]))
    if not skip_traced and blocked["stall_ms"] is not None:
        print("traced run with every %d-th read waiting %.1f s in the kernel (%d such reads, %d "
              "of them on the GUI thread; files %s): longest stretch without a pass %.0f ms, "
              "%.2f s after the file's choice, between the log lines %r and %r"
              % (every, BLOCK_US / 1e6, blocked["blocked"], blocked["blocked_on_gui"],
                 ", ".join(blocked["blocked_files"]), blocked["stall_ms"], blocked["stall_at"],
                 blocked["stall_after"], blocked["stall_before"]))


def second_cells(second):
    """A shape's second-run cells of the closing table; dashes with --skip-second."""
    if second is None:
        return ("-", "-", "-")
    return ("%.2f" % second["fastest"], "%.2f" % statistics.median(second["pairs"]),
            "%.2f" % statistics.median(second["cpu_pairs"]))


def print_summary(summaries, args, at_start, at_end):
    """One line per shape: the conversion against the floor, processor time and peak memory;
    and the machine's capacity (machine_capacity.py) measured at the start and at the end."""
    print()
    print("per shape, %d flights, %d aircraft, %d sessions, %d pairs each (medians unless said; "
          "a shared machine: others build and run beside the bench; the machine's capacity for "
          "two busy processes %.2f cores' worth at the start, %.2f at the end)"
          % (args.flights, args.aircraft, args.sessions, args.repeat, at_start.cores,
             at_end.cores))
    header = ("shape", "log MB", "fastest/fastest", "conv. alone", "median of pairs",
              "conv. alone", "program s", "floor s", "CPU program s", "CPU floor s",
              "peak program MB", "peak floor MB", "2nd fastest", "2nd median", "2nd CPU",
              "values")
    lines = [header] + [
        (s["shape"], "%.0f" % s["source_mb"], "%.2f" % s["fastest"],
         "%.2f" % s["fastest_conversion"], "%.2f" % s["pairs"], "%.2f" % s["pairs_conversion"],
         "%.2f" % s["program_s"], "%.2f" % s["floor_s"], "%.2f" % s["cpu_program"],
         "%.2f" % s["cpu_floor"], "%.0f" % s["peak_program_mb"], "%.0f" % s["peak_floor_mb"])
        + second_cells(s["second"]) + ("same" if s["mismatch"] is None else "DIFFER",)
        for s in summaries]
    widths = [max(len(line[i]) for line in lines) for i in range(len(header))]
    for line in lines:
        print("  ".join(cell.ljust(width) if i == 0 else cell.rjust(width)
                        for i, (cell, width) in enumerate(zip(line, widths))))
    print("(fastest/fastest: the program's fastest check + conversion against the floor's "
          "fastest copy; median of pairs: each program run against the floor run right after "
          "it; conv. alone: the same without the integrity check; CPU: user + system, the "
          "program's check and conversion, the floor's two sqlite3 shells; peak: the largest "
          "of the runs; 2nd: the second runs' conversion against the floor's second runs, "
          "fastest against fastest, the median of the pairs, and processor time)")
    for s in summaries:
        if s["mismatch"] is not None:
            print("shape %s: the program and the floor stored different values: %s"
                  % (s["shape"], s["mismatch"]))
    for when, measured in (("at the start", at_start), ("at the end", at_end)):
        print("machine's capacity %s: %s" % (when, described(measured)))
