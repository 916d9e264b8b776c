# One full run of the real program, driven through its dialogs on a virtual display: the parent
# starts it in a child interpreter (run_bench.py --one-run), so that the child's peak memory is
# the program's alone, and the child prints its figures as one line of JSON.

import argparse
import json
import os
import resource
import shutil
import subprocess
import sys
import time

from log_watch import LogWatch, longest_steps
from poll_trace import TRACE, blocked_reads, blocking_trace, longest_stall
from process_times import by_thread, processor_time, span

# The end-to-end tests' dialog driver answers the real dialogs; the entry points (run_bench.py,
# wine_bench.py) put its folder, tests/e2e, on the path.
import dialog_driver

# The entry point whose --one-run makes the run in the child.
RUN_BENCH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "run_bench.py")


def run_program(zendrik, source, scratch, trace=False, block_every=None, answer_boxes=False,
                pair=None):
    """One full run of the real program into an empty folder, or with `pair` into one that holds
    a copy of the outputs in the folder `pair` (the run users make after their first), its dialogs
    and the box that says the pair was backed up answered by keys. Runs in a child interpreter of
    its own, so that its peak memory is the program's alone."""
    done = subprocess.run([sys.executable, RUN_BENCH, "--one-run", "--zendrik", zendrik,
                           "--source", source, "--scratch", scratch] +
                          (["--pair", pair] if pair else []) +
                          (["--trace"] if trace else []) +
                          (["--block-every", str(block_every)] if block_every else []) +
                          (["--answer-boxes"] if answer_boxes else []),
                          check=True, capture_output=True, text=True)
    return json.loads(done.stdout.strip().splitlines()[-1])


def wait_exit(run, answer_boxes, backup_box=False):
    """Waits for the program's end without any X client, unless `answer_boxes`: then any message
    box is answered with Return, looked for once a second. With `backup_box` (a run into a folder
    that holds a pair), the box that says the pair was backed up is looked for every 50 ms until
    it is answered, and none after it unless `answer_boxes`. Returns when the program ended, its
    exit status, its resource usage (with its threads' and reaped children's; None when the
    driver reaped it first, answering a box) and when each box was answered."""
    answered, looked = [], time.monotonic()
    while True:
        if run.proc.returncode is not None:
            return time.monotonic(), run.proc.returncode, None, answered
        pid, wait_status, usage = os.wait4(run.proc.pid, os.WNOHANG)
        if pid:
            ended = time.monotonic()
            run.proc.returncode = os.waitstatus_to_exitcode(wait_status)
            return ended, run.proc.returncode, usage, answered
        # Each look starts X clients, which take processor time from the program it times.
        awaited = backup_box and not answered
        if (answer_boxes or awaited) and time.monotonic() - looked > (0.05 if awaited else 1):
            for window in run.windows():
                if window.id not in run.answered and dialog_driver.MESSAGE_BOX.matches(window):
                    run.answer(window, ("key", "Return"))
                    answered.append(time.monotonic())
            looked = time.monotonic()
        time.sleep(0.002)


def one_run(zendrik, source, scratch, trace, block_every=None, answer_boxes=False, pair=None):
    """The child's side of run_program: the run, with its figures printed as one line of JSON."""
    os.makedirs(scratch)
    folder = os.path.join(scratch, "out")
    os.makedirs(folder)
    if pair:
        for name in ("Qarx.sqb", "Lorvex.sqb"):
            shutil.copyfile(os.path.join(pair, name), os.path.join(folder, name))
        os.sync()  # the copies' writing is not the run's
    polls = os.path.join(scratch, "polls.txt")
    run, watch, ran = drive(zendrik, source, scratch, folder, polls if trace else None,
                            block_every, answer_boxes, backup_box=bool(pair))
    result = run_figures(run, watch, ran)
    if trace:
        result.update(trace_figures(scratch, polls, run, watch, block_every))
    print(json.dumps(result))


def drive(zendrik, source, scratch, folder, polls, block_every, answer_boxes, backup_box=False):
    """Starts the program (under the tracer when `polls` names its output), answers its dialogs
    up to the folder's choice and waits for its end. Returns the run, the watch on its run log,
    and what was measured around it."""
    display = dialog_driver.VirtualDisplay(scratch)
    display.start()
    failure = None
    try:
        context = dialog_driver.CaseContext(argparse.Namespace(zendrik=zendrik), scratch, display)
        tracer = blocking_trace(block_every) if block_every else TRACE
        run = context.start(tracer + [polls] if polls else ())
        watch = LogWatch(os.path.join(context.workdir, "Zendrik_Log.txt"),
                         {"program": run.proc.pid, "xserver": display.proc.pid})
        watch.start()
        started = time.monotonic()
        try:
            choose_file_and_folder(run, source, folder)
        except dialog_driver.Failure as error:
            # A box where the folder dialog should be (say, the log was locked): answered below.
            if not answer_boxes:
                raise
            failure = str(error)
        # Only the process is watched now: no X client competes with the conversion.
        ended, status, usage, answered = wait_exit(run, answer_boxes, backup_box)
        xserver_cpu = processor_time(display.proc.pid)
        time.sleep(0.05)
        watch.running = False
        peak_kb = usage.ru_maxrss if usage else \
            resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    finally:
        display.stop()
    return run, watch, {"failure": failure, "started": started, "ended": ended, "status": status,
                        "usage": usage, "answered": answered, "xserver_cpu": xserver_cpu,
                        "peak_kb": peak_kb}


def choose_file_and_folder(run, source, folder):
    """Answers the welcome box, chooses the log `source` and, once its integrity check is done,
    the output folder `folder`."""
    run.confirm(dialog_driver.WELCOME_BOX)
    run.choose_file(source)
    # The integrity check of a log of gigabytes runs for minutes before the folder dialog.
    window, _ = run.wait_for(dialog_driver.FOLDER_DIALOG, timeout=3600)
    run.answer(window, ("key", "ctrl+l"), ("key", "ctrl+a"), ("type", folder),
               ("key", "Delete"), ("key", "Return"))


def run_figures(run, watch, ran):
    """The run's wall and processor times, peak memory and run log, as run_program returns them.
    The integrity check runs from the file's choice to the line that accepts it; the conversion
    from the folder's choice to the program's end, less the wait of the box that says the outputs
    were backed up. The dialogs in between wait for the driver.
    Processor times are the program's, all its threads together, over the same stretches."""
    given, valid, outpath = (watch.seen.get(line) for line in
                             (b"File Given OK", b"Valid db ok", b"File Outpath OK"))
    usage, ended = ran["usage"], ran["ended"]
    cpu = usage.ru_utime + usage.ru_stime if usage else None
    result = {"status": ran["status"], "failure": ran["failure"], "boxes": len(ran["answered"]),
              "validation": span(given, valid),
              "conversion": span(outpath, ended) - backup_box_wait(watch, ran["answered"])
              if outpath is not None else None,
              "process": ended - ran["started"], "peak_kb": ran["peak_kb"],
              "cpu_process": cpu,
              "cpu_validation": span(watch.cpu_at("File Given OK"), watch.cpu_at("Valid db ok")),
              "cpu_conversion": span(watch.cpu_at("File Outpath OK"), cpu),
              "cpu_xserver_conversion": span(watch.cpu_at("File Outpath OK", "xserver"),
                                             ran["xserver_cpu"]),
              # The last sample is taken at the run log's last line, just before the exit.
              "threads_validation": by_thread(
                  run.proc.pid, watch.threads_at("File Given OK"), watch.threads_at("Valid db ok"),
                  span(watch.cpu_at("File Given OK"), watch.cpu_at("Valid db ok"))),
              "threads_conversion": by_thread(
                  run.proc.pid, watch.threads_at("File Outpath OK"), watch.last_threads,
                  span(watch.cpu_at("File Outpath OK"), cpu)),
              "given_at": given + watch.wall_offset if given is not None else None,
              "ended_at": ended + watch.wall_offset,
              "log": watch.lines_by_wall_time()[:5000]}
    if outpath is not None:
        result["steps"] = longest_steps(watch.lines_by_wall_time(), outpath + watch.wall_offset,
                                        ended + watch.wall_offset)
    return result


def backup_box_wait(watch, answered):
    """How long the box that says the outputs were backed up waited for the driver: from the
    last backup's line, right after which it shows, to its answer. 0 when none was answered."""
    shown = watch.seen.get(b"Copied backup file Lorvex.sqb")
    after = [at for at in answered if shown is not None and at > shown]
    return after[0] - shown if after else 0.0


def trace_figures(scratch, polls, run, watch, block_every):
    """What the tracer saw: the GUI thread's longest stall after the file's choice and, when
    reads were made to wait, those reads."""
    time.sleep(1)  # the detached tracer writes its last lines after the program has gone
    with open(os.path.join(scratch, "log-times.json"), "w") as f:
        json.dump(watch.lines_by_wall_time(), f)  # to look closer at a stall by hand
    figures = longest_stall(polls, run.proc.pid, watch.at("File Given OK") + watch.wall_offset,
                            watch.lines_by_wall_time())
    if block_every:
        figures.update(blocked_reads(polls, run.proc.pid))
    return figures
