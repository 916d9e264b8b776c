#!/usr/bin/env python3
# Benchmark: the real program's full run against the engine-internal floor (the sqlite3 shell
# copying the same tables with INSERT ... SELECT), side by side, with wall time, processor time
# and peak memory, and the machine's own limit for the same bytes. Prints figures, and fails when
# the two stored different values. Usage: see scripts/bench.
# The entry point: the command line, the machine's capacity before and after (machine_capacity.py),
# each shape's measurement in turn (shape_bench.py), the table of them (report.py); with
# --one-run, the one program run that program_run.py asks of a child.
"""run_bench.py --zendrik PATH --sample PATH --data DIR [--aircraft N --flights N --sessions N]
                [--shape NAME | --shapes NAME,NAME,...|all]
                [--small-flights N] [--repeat R] [--skip-small] [--skip-second]
                [--skip-traced]
                [--block-every N] [--logger [--logger-interval-ms N]]"""

import argparse
import os
import sys

# The end-to-end tests' dialog driver, which answers the program's dialogs, lives with them.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from machine_capacity import measure, print_capacity  # noqa: E402
from program_run import one_run  # noqa: E402
from report import print_summary  # noqa: E402
from sample_logs import SHAPES  # noqa: E402
from shape_bench import bench_shape  # noqa: E402


def command_line_parser():
    """The command line: the measurement's, and the child's for --one-run."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--zendrik", required=True)
    parser.add_argument("--sample")
    parser.add_argument("--data")
    parser.add_argument("--aircraft", type=int, default=60000)
    parser.add_argument("--flights", type=int, default=1000000)
    parser.add_argument("--sessions", type=int, default=3000)
    parser.add_argument("--small-flights", type=int, default=1000)
    parser.add_argument("--repeat", type=int, default=5)
    which = parser.add_mutually_exclusive_group()
    which.add_argument("--shape", choices=SHAPES, default="standard",
                       help="the shape of sample log to measure (zendrik-sample --shape)")
    which.add_argument("--shapes",
                       help="several shapes, comma-separated, or all: the same measurement on "
                       "each, and a table of them at the end")
    parser.add_argument("--skip-small", action="store_true",
                        help="no run on the small log beside each timed run (its peak memory is "
                        "the base of the memory growth)")
    parser.add_argument("--skip-traced", action="store_true",
                        help="no traced runs (the stall of the GUI thread, also with blocked "
                        "reads): each is a full run and slower than an untraced one")
    parser.add_argument("--skip-second", action="store_true",
                        help="no second runs: after each first run, the program's run into the "
                        "folder that holds its pair, beside the floor's second run (a copy of "
                        "the pair first, then the copy into fresh files)")
    parser.add_argument("--logger", action="store_true",
                        help="one more run while a stand-in logger keeps committing to a copy of "
                        "the log")
    parser.add_argument("--logger-interval-ms", type=int, default=50)
    parser.add_argument("--one-run", action="store_true")
    parser.add_argument("--trace", action="store_true")
    parser.add_argument("--answer-boxes", action="store_true")
    parser.add_argument("--block-every", type=int,
                        help="in a second traced run, every N-th read waits 1.5 s in the kernel "
                        "(default: about six such reads in a run)")
    parser.add_argument("--source")
    parser.add_argument("--pair")
    parser.add_argument("--scratch")
    return parser


def shapes_asked(parser, args):
    """The shapes to measure, in order: --shape's one, or those --shapes names."""
    shapes = [args.shape]
    if args.shapes:
        shapes = list(SHAPES) if args.shapes == "all" else \
            [name.strip() for name in args.shapes.split(",") if name.strip()]
        unknown = [name for name in shapes if name not in SHAPES]
        if unknown or not shapes:
            parser.error("--shapes takes all or names from %s; not %s"
                         % (", ".join(SHAPES), ", ".join(unknown) or "nothing"))
    return shapes


def main():
    command_line = command_line_parser()
    args = command_line.parse_args()
    if args.one_run:
        return one_run(args.zendrik, args.source, args.scratch, args.trace, args.block_every,
                       args.answer_boxes, args.pair)
    shapes = shapes_asked(command_line, args)

    os.makedirs(args.data, exist_ok=True)
    # Before anything is timed and after the last: every figure is read against the machine.
    at_start = print_capacity("at the start")
    summaries = []
    for shape in shapes:
        if len(shapes) > 1:
            print("\n=== shape %s ===" % shape, flush=True)
        summaries.append(bench_shape(args, shape))
    print_summary(summaries, args, at_start, measure())
    if any(s["mismatch"] is not None for s in summaries):
        sys.exit("FAILED: the program and the floor stored different values for the shapes %s"
                 % ", ".join(s["shape"] for s in summaries if s["mismatch"] is not None))


if __name__ == "__main__":
    main()
