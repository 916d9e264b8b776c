# The run beside a logging program: the real program converts a copy of the log while the
# stand-in logger (stand_in_logger.py) keeps committing to it; then how the logger's commits
# fared, and whether the run log's counts and the outputs agree with the log.

import collections
import json
import os
import re
import shutil
import sqlite3
import statistics
import subprocess
import sys

from output_compare import read_only
from process_times import span
from program_run import run_program
from report import seconds


# Where each stage's rows come from in the log and land in the outputs.
STAGE_TABLES = {"AircraftData": ("Aircraft", "Lorvex.sqb"), "Aircraft": ("Aircraft", "Qarx.sqb"),
                "Flights": ("Flights", "Qarx.sqb"), "Sessions": ("Sessions", "Qarx.sqb")}


def run_with_logger(args, source, scratch):
    """One more program run on a copy of the log that the stand-in logger keeps writing to from
    before the program starts until it has ended. Returns the program's run, the logger's
    report and the copy's row counts after both."""
    logged = os.path.join(scratch, "logged.sqb")
    shutil.copyfile(source, logged)
    logger = subprocess.Popen(
        [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                      "stand_in_logger.py"), logged,
         "--interval-ms", str(args.logger_interval_ms)],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        if logger.stdout.readline() != "ready\n":
            raise RuntimeError("the stand-in logger could not open " + logged)
        program = run_program(args.zendrik, logged, os.path.join(scratch, "logger"),
                              answer_boxes=True)
    finally:
        logger.stdin.close()
        report = logger.stdout.read()
        logger.wait()
    report = json.loads(report.strip().splitlines()[-1])
    sources = {table: table_count(logged, table) for table in ("Aircraft", "Flights", "Sessions")}
    stored = {stage: table_count(os.path.join(scratch, "logger", "out", output), stage)
              for stage, (_, output) in STAGE_TABLES.items()}
    os.remove(logged)
    shutil.rmtree(os.path.join(scratch, "logger"), ignore_errors=True)
    return program, report, sources, stored


def stage_counts(log_lines):
    """Each copy stage's "Got" and "Wrote" counts from the run log, by the table it creates."""
    stages, table = {}, None
    for _, line in log_lines:
        match = re.fullmatch(r"Creating (\S+) table", line)
        if match:
            table = match.group(1)
            stages[table] = {}
            continue
        match = re.match(r"(Got|Wrote) (\d+) lines", line)
        if match and table is not None:
            stages[table][match.group(1).lower()] = int(match.group(2))
    return stages


def problem_lines(log_lines):
    """The run log's lines that tell of a failed statement or a refused file."""
    return [line for _, line in log_lines
            if line.startswith(("SQL Warning", "Table problem", "From: ")) or "locked" in line
            or "busy" in line or "not valid" in line.lower()]


def table_count(path, table):
    """The rows of `table` in the database at `path`, or why there is no count, in words."""
    if not os.path.exists(path):
        return "(no %s)" % os.path.basename(path)
    try:
        with read_only(path) as db:
            return db.execute('SELECT count(*) FROM "%s"' % table).fetchone()[0]
    except sqlite3.Error as error:
        return "(%s)" % error


def line_around(log_lines, at):
    """The run log's lines just before and after the wall time `at`."""
    before = [line for t, line in log_lines if t <= at]
    after = [line for t, line in log_lines if t > at]
    return before[-1] if before else "(start)", after[0] if after else "(exit)"


def check_span(log_lines):
    """The wall times at which the integrity check began and ended (the run log's line before
    'Valid db = ...' and that line), or None."""
    for index, (at, line) in enumerate(log_lines):
        if line.startswith("Valid db") and index > 0:
            return log_lines[index - 1][0], at
    return None


def where(program, at):
    """When, in the program's run, the wall time `at` fell, in words."""
    if program["given_at"] is None or at < program["given_at"]:
        return "before the file's choice"
    after, before = line_around(program["log"], at)
    return "%.2f s after the file's choice, between the run log's lines %r and %r" % (
        at - program["given_at"], after, before)


def print_logger_run(args, program, report, sources, stored, medians, usual_log):
    """How the logger's commits fared beside the `program` run, and how the run itself went
    against the `medians` of the runs without the logger and its run log `usual_log`."""
    done = [a for a in report["attempts"] if a["error"] is None]
    print_commits(args, program, report)
    if done:
        print_commit_waits(program, done)
    print("  program: exit status %d, %d message boxes answered%s; check %s, conversion %s "
          "(medians without the logger: %.2f s, %.2f s), processor time %s, peak %.0f MB"
          % (program["status"], program["boxes"],
             "; the driver saw: " + program["failure"] if program["failure"] else "",
             seconds(program["validation"]), seconds(program["conversion"]),
             medians["validation"], medians["conversion"], seconds(program["cpu_process"]),
             program["peak_kb"] / 1024))
    print_stage_counts(program, report, sources, stored)
    # A first run into an empty folder logs its deletes of tables not there yet: only what a
    # run without the logger did not log counts.
    usual = set(problem_lines(usual_log))
    problems = [line for line in problem_lines(program["log"]) if line not in usual]
    print("  run log: %s" % ("no failed statement beyond those of a run without the logger"
                             if not problems else
                             "%d lines of failed statements beyond those of a run without the "
                             "logger, the first: %s" % (len(problems), " | ".join(problems[:6]))))


def print_commits(args, program, report):
    """The logger's commits: how many were tried, done and failed, in all and during the run;
    the failures by message, and where the first of them began."""
    attempts = report["attempts"]
    done = [a for a in attempts if a["error"] is None]
    failed = [a for a in attempts if a["error"] is not None]
    given, ended = program["given_at"], program["ended_at"]
    during = [a for a in attempts if given is not None and given <= a["at"] <= ended]
    print("with the stand-in logger (journal mode %s; one commit every %d ms, by turns a new "
          "Sessions row and a changed Flights note, busy timeout 5 s): %d commits tried, %d "
          "done, %d failed; %d of them tried in the %s from the file's choice to the program's "
          "exit (at one every %d ms, %d would have been), %d of those failed"
          % (report["journal_mode"], args.logger_interval_ms, len(attempts), len(done),
             len(failed), len(during), seconds(span(given, ended)), args.logger_interval_ms,
             (span(given, ended) or 0) * 1000 // args.logger_interval_ms,
             sum(a["error"] is not None for a in during)))
    for message, count in collections.Counter(a["error"] for a in failed).most_common():
        print("  failed %d times: %s" % (count, message))
    for attempt in failed[:5]:
        print("  a failed attempt (%s) waited %.0f ms, begun %s"
              % (attempt["kind"], attempt["wait"] * 1000, where(program, attempt["at"])))


def print_commit_waits(program, done):
    """How long the commits `done` waited, in all and outside the program's integrity check."""
    waits = sorted(a["wait"] for a in done)
    slowest = max(done, key=lambda a: a["wait"])
    print("  commits' wait (BEGIN IMMEDIATE to the commit's end): median %.0f ms, over 100 ms "
          "%d, over 1 s %d; slowest %.0f ms (%s), begun %s"
          % (statistics.median(waits) * 1000, sum(w > 0.1 for w in waits),
             sum(w > 1 for w in waits), slowest["wait"] * 1000,
             "a new session" if slowest["kind"] == "session" else "a flight's note",
             where(program, slowest["at"])))
    # The check is one statement that holds the log for its length; what the run does
    # besides is meant to keep every commit's wait short.
    check = check_span(program["log"])
    outside = [a for a in done
               if check is None or a["at"] + a["wait"] < check[0] or a["at"] > check[1]]
    if outside:
        worst = max(outside, key=lambda a: a["wait"])
        print("  outside the integrity check: %d commits, over 1 s %d; slowest %.0f ms, begun %s"
              % (len(outside), sum(a["wait"] > 1 for a in outside), worst["wait"] * 1000,
                 where(program, worst["at"])))
        for attempt in [a for a in outside if a["wait"] > 1][:5]:
            print("    over 1 s: %.0f ms, begun %s"
                  % (attempt["wait"] * 1000, where(program, attempt["at"])))


def print_stage_counts(program, report, sources, stored):
    """Each stage's counts from the run log against the rows stored and those in the log, which
    the logger grew during the run."""
    stages = stage_counts(program["log"])
    parts, consistent = [], True
    for stage, (source_table, _) in STAGE_TABLES.items():
        counts = stages.get(stage, {})
        got, wrote = counts.get("got"), counts.get("wrote")
        low = report["sessions_before"] if source_table == "Sessions" else sources[source_table]
        high = sources[source_table]
        ok = got is not None and got == wrote == stored[stage] and low <= got <= high
        consistent &= ok
        parts.append("%s got %s, wrote %s, stored %s (source %s)%s"
                     % (stage, got, wrote, stored[stage],
                        low if low == high else "%d before the run, %d after" % (low, high),
                        "" if ok else " <- differs"))
    print("  run log's counts: " + "; ".join(parts) + (
        " - consistent" if consistent else " - NOT consistent"))
