# One shape's whole measurement: its sample logs, the timed runs of the program and the floor in
# turn, the runs beside them (traced, beside the logging program, the disk's limit), and the
# figures, printed as they come.

import collections
import os
import shutil
import statistics
import tempfile

import report
from floor_run import floor_sql, run_floor, shell_quick_check
from logger_run import print_logger_run, run_with_logger
from disk_limit import disk_limit, read_through
from output_compare import output_difference
from program_run import run_program
from sample_logs import described, make_source

# The runs beside the timed ones; None where they were not run.
ExtraRuns = collections.namedtuple("ExtraRuns", "traced blocked every logged limit")


def bench_shape(args, shape):
    """The whole measurement on the sample log of `shape`, printed as it goes; returns the
    figures for the closing table, and the first value that differs between the program's
    outputs and the floor's, if any."""
    large, small = sources(args, shape)
    # The shape before may have dropped the page cache (the disk's limit is measured last).
    read_through(large)
    with tempfile.TemporaryDirectory(prefix="zendrik-bench-") as scratch:
        timed = TimedRuns(args, large, small, scratch)
        for i in range(args.repeat):
            timed.run(i)
        extra = extra_runs(args, large, scratch, timed.output_bytes)
    programs = [p for p, _, _, _ in timed.rows]
    report.print_medians(timed.rows)
    summary = summarize(shape, large, timed)
    report.print_against_floor(timed.rows, timed.floors)
    if timed.seconds:
        report.print_second_against_floor(summary["second"])
    report.print_limits(programs, timed.floors, timed.checks, extra.limit)
    report.print_traced(args.skip_traced, extra.traced, extra.blocked, extra.every)
    if args.logger:
        print_logger_run(args, *extra.logged, {
            "validation": statistics.median(p["validation"] for p in programs),
            "conversion": statistics.median(p["conversion"] for p in programs)},
            programs[0]["log"])
    return summary


def sources(args, shape):
    """The sample log of `shape` and the size asked for, and unless --skip-small the small one
    (else None); each made unless it is there, and named."""
    large, large_made = make_source(args.sample, args.data, shape, args.aircraft, args.flights,
                                    args.sessions)
    print("source (shape %s): %s (%.0f MB), %d aircraft, %d flights, %d sessions; %s"
          % (shape, large, os.path.getsize(large) / 1e6, args.aircraft, args.flights,
             args.sessions, described(large, large_made)), flush=True)
    small = None
    if not args.skip_small:
        small, small_made = make_source(args.sample, args.data, shape, 100, args.small_flights, 10)
        print("small source: %s (%s)" % (small, described(small, small_made)), flush=True)
    return large, small


class TimedRuns:
    """The timed runs on one log. Runs alternate, program then floor, and each program run is set
    against the mean of the floor runs on either side of it: the machine's speed drifts over a
    minute. A pair is a program run and the floor run right after it. `rows` holds, a run each,
    the program's figures, the floor's around it, the small log's run (or None) and the floor
    run right after; `floors` every floor run, `checks` every quick check of the shell;
    `mismatch` where the first run's outputs differ from the floor's, or None. Unless
    --skip-second, each pair is followed by a second pair, the program's run into the folder that
    holds the pair of its first run and the floor's run over the same pair: `seconds`."""

    def __init__(self, args, large, small, scratch):
        self.args, self.large, self.small, self.scratch = args, large, small, scratch
        self.rows, self.floors, self.checks = [], [], []
        self.seconds = []  # (program, floor) of each second run
        self.mismatch = None
        self.output_bytes = None
        self.floor_statements = None

    def run(self, i):
        """Run `i`: the program (and on the small log), the floor and the shell's quick check,
        printed. The first also takes the floor's statements from the program's output and
        compares the two outputs."""
        args, scratch = self.args, self.scratch
        small_run = None if args.skip_small else \
            run_program(args.zendrik, self.small, os.path.join(scratch, "s%d" % i))
        program = run_program(args.zendrik, self.large, os.path.join(scratch, "p%d" % i))
        if i == 0:
            self.floor_statements = floor_sql(os.path.join(scratch, "p0", "out", "Qarx.sqb"), self.large)
            self.output_bytes = sum(os.path.getsize(os.path.join(scratch, "p0", "out", name))
                                    for name in ("Qarx.sqb", "Lorvex.sqb"))
        self.floors.append(run_floor(*self.floor_statements, os.path.join(scratch, "f%d" % i)))
        # The engine's own quick check of the log, beside the program's integrity check.
        self.checks.append(shell_quick_check(self.large))
        if i == 0:
            self.compare_outputs()
        around = self.floors[-2:]
        floor = {"conversion": statistics.mean(f["conversion"] for f in around),
                 "peak_kb": max(f["peak_kb"] for f in around)}
        self.rows.append((program, floor, small_run, self.floors[-1]))
        report.print_run(i, program, floor, self.floors[-1], self.checks[-1], small_run,
                         args.small_flights)
        if not args.skip_second:
            self.run_second(i, program)
        shutil.rmtree(os.path.join(scratch, "p%d" % i), ignore_errors=True)
        shutil.rmtree(os.path.join(scratch, "f%d" % i), ignore_errors=True)

    def run_second(self, i, first):
        """Second run `i`: the program into a folder that holds the pair of its first run `first`,
        then the floor's second run over the same pair, printed; the first also compares them."""
        pair = os.path.join(self.scratch, "p%d" % i, "out")
        program_folder = os.path.join(self.scratch, "q%d" % i)
        floor_folder = os.path.join(self.scratch, "g%d" % i)
        program = run_program(self.args.zendrik, self.large, program_folder, pair=pair)
        floor = run_floor(*self.floor_statements, floor_folder, pair=pair)
        self.seconds.append((program, floor))
        if i == 0:
            # Lorvex.sqb's IDs go on counting from the pair's: only a fresh file starts at 1.
            self.compare_outputs(os.path.join("q0", "out"), "g0", ("Qarx.sqb",))
        report.print_second_run(i, program, floor, first)
        shutil.rmtree(program_folder, ignore_errors=True)
        shutil.rmtree(floor_folder, ignore_errors=True)

    def compare_outputs(self, program="p0/out", floor="f0", names=("Qarx.sqb", "Lorvex.sqb")):
        difference = output_difference(os.path.join(self.scratch, program),
                                       os.path.join(self.scratch, floor), names)
        if difference:
            # The timed runs go on: the other shapes' figures are still wanted, and the
            # bench fails at the end.
            self.mismatch = difference
            print("FAILED: the program and the floor stored different values: " +
                  difference, flush=True)
        else:
            print("outputs of the program and of the floor: the same values and storage "
                  "classes in every table", flush=True)


def extra_runs(args, large, scratch, output_bytes):
    """The runs beside the timed ones: unless --skip-traced a traced run and one with blocked
    reads, with --logger the run beside the logging program, and last the disk's limit for
    `output_bytes` written."""
    traced = blocked = every = logged = None
    if not args.skip_traced:
        # Apart from the timed runs: the tracer slows the program down.
        traced = run_program(args.zendrik, large, os.path.join(scratch, "traced"), trace=True)
        every = args.block_every or block_interval(large)
        blocked = run_program(args.zendrik, large, os.path.join(scratch, "blocked"),
                              trace=True, block_every=every)
    if args.logger:
        logged = run_with_logger(args, large, scratch)
    # Last: dropping the page cache slows whatever runs next.
    limit = disk_limit(large, scratch, output_bytes)
    return ExtraRuns(traced, blocked, every, logged, limit)


def block_interval(large):
    """How many reads of each thread between two blocked ones on the log `large`. The check reads
    every page of the log once and the copy about twice more: half its pages between two
    blocked reads makes about six of them."""
    with open(large, "rb") as f:
        page_size = int.from_bytes(f.read(18)[16:18], "big")
    page_size = 65536 if page_size == 1 else max(page_size, 512)
    # strace takes no step above 65535.
    return min(65535, max(1000, os.path.getsize(large) // page_size // 2))


def summarize(shape, large, timed):
    """One shape's figures for the closing table."""
    rows, floors = timed.rows, timed.floors
    programs = [p for p, _, _, _ in rows]
    works = [p["validation"] + p["conversion"] for p in programs]
    fastest_floor = min(f["conversion"] for f in floors)
    return {
        "shape": shape, "source_mb": os.stat(large).st_blocks * 512 / 1e6,
        "mismatch": timed.mismatch,
        "fastest": min(works) / fastest_floor,
        "fastest_conversion": min(p["conversion"] for p in programs) / fastest_floor,
        "pairs": statistics.median(w / f["conversion"] for w, (_, _, _, f) in zip(works, rows)),
        "pairs_conversion": statistics.median(p["conversion"] / f["conversion"]
                                              for p, _, _, f in rows),
        "program_s": statistics.median(works), "floor_s": statistics.median(
            f["conversion"] for f in floors),
        "cpu_program": statistics.median(p["cpu_validation"] + p["cpu_conversion"]
                                         for p in programs),
        "cpu_floor": statistics.median(f["cpu"] for f in floors),
        "peak_program_mb": max(p["peak_kb"] for p in programs) / 1024,
        "peak_floor_mb": max(f["peak_kb"] for f in floors) / 1024,
        "second": report.second_figures(timed.seconds) if timed.seconds else None}
