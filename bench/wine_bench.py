#!/usr/bin/env python3
# Times the Windows program under Wine against the Linux program on the same flight log: runs
# taken in turn (each Windows exe, then the Linux program), each driven through its real dialogs,
# the conversion timed from the folder's choice (the run log's "File Outpath OK") to the
# program's exit. Prints every run, then each side's fastest and median and their ratios, with the
# machine's capacity before and after (machine_capacity.py), and fails when an exe stored other
# bytes than the Linux program. Prints figures only: no verdict.
"""Usage:
  wine_bench.py --exe build-win/zendrik.exe [--exe OTHER.exe ...] --linux-zendrik build-bench/zendrik
                --source LOG.sqb [--repeat N] [--wine-env NAME=VALUE ...] [--keep-server]
  Several --exe are timed side by side (A/B), each against the Linux program.
  --keep-server keeps one wineserver running across the runs, as a desktop where other Windows
  programs run has; by default each run starts its own, as a first start does.
Needs what tests/windows/run_wine_e2e.py needs (scripts/build-windows-deps --with-wine)."""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# The end-to-end tests' drivers, which answer the programs' dialogs, live with them.
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "tests", name) for name in ("e2e", "windows")]
import dialog_driver  # noqa: E402  (the virtual display)
import log_watch  # noqa: E402  (the run log's watcher)
import machine_capacity  # noqa: E402
import process_times  # noqa: E402
import program_run  # noqa: E402  (the Linux program's timed run, the wait for an exit)
import run_wine_e2e  # noqa: E402  (Wine's prefix and the answers to its dialogs)

OUTPUTS = ("Qarx.sqb", "Lorvex.sqb")
# Debian's 64-bit Wine runs its server as wineserver64.
SERVER_NAMES = ("wineserver", "wineserver64")


def processes_of_prefix(prefix, names):
    """The ids of the processes called one of `names` that run in the Wine prefix `prefix`."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/comm" % pid) as f:
                if f.read().strip() not in names:
                    continue
            with open("/proc/%s/environ" % pid, "rb") as f:
                environ = f.read().split(b"\0")
        except OSError:
            continue
        if ("WINEPREFIX=" + prefix).encode() in environ:
            found.append(int(pid))
    return found


def wine_run(wine, exe, source, folder, workdir):
    """One full run of `exe` under Wine in `workdir` into the empty `folder`: the conversion's
    wall time, the processor time of the program and of the wineserver over it, the exit status.
    Browse for Folder is answered through its tree: `folder` must be the only folder in its
    parent, and none of the folders above may have a name outside ASCII."""
    os.makedirs(workdir)
    os.makedirs(folder)
    run = run_wine_e2e.WineRun(wine, exe, workdir, os.path.join(workdir, "output.txt"))
    watch = None
    try:
        run.confirm(run_wine_e2e.WELCOME_BOX)
        run.choose_file(source)
        # The integrity check of a large log runs before the folder dialog.
        window, _ = run.wait_for(run_wine_e2e.FOLDER_DIALOG, timeout=3600)
        # Watched from here on, with the wineserver that serves the program by now: only the
        # lines from the folder's choice on are timed.
        servers = processes_of_prefix(wine.env["WINEPREFIX"], SERVER_NAMES)
        watch = log_watch.LogWatch(os.path.join(workdir, "Zendrik_Log.txt"),
                                   dict({"program": run.proc.pid},
                                        **{"server%d" % i: pid for i, pid in enumerate(servers)}))
        watch.start()
        run.answer(window, *run_wine_e2e.folder_answer(folder))
        # From here on no X client runs: nothing competes with the conversion.
        ended, status, usage, _ = program_run.wait_exit(run, False)
        server_cpu = sum(process_times.span(watch.cpu_at("File Outpath OK", "server%d" % i),
                                            process_times.processor_time(pid)) or 0.0
                         for i, pid in enumerate(servers))
        time.sleep(0.05)
    finally:
        if watch is not None:
            watch.running = False
        run.kill()
    outpath = watch.seen.get(b"File Outpath OK")
    if outpath is None:
        raise dialog_driver.Failure("the Windows run log has no \"File Outpath OK\" line")
    cpu = usage.ru_utime + usage.ru_stime if usage else None
    return {"status": status, "conversion": ended - outpath,
            "cpu_conversion": process_times.span(watch.cpu_at("File Outpath OK"), cpu),
            "cpu_server": server_cpu,
            "finished": any(line.startswith(b"Commited data") for _, line in watch.lines)}


def linux_run(zendrik, source, scratch):
    result = program_run.run_program(zendrik, source, scratch)
    result["folder"] = os.path.join(scratch, "out")
    return result


def same_outputs(ours, theirs):
    """None when both folders hold the same bytes in each output, else which differ."""
    differ = [name for name in OUTPUTS
              if subprocess.run(["cmp", "-s", os.path.join(ours, name),
                                 os.path.join(theirs, name)]).returncode != 0]
    return ", ".join(differ) or None


def figures(values):
    return "fastest %.2f s, median %.2f s (runs %s)" % (
        min(values), statistics.median(values), " ".join("%.2f" % v for v in values))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--exe", action="append", required=True)
    parser.add_argument("--linux-zendrik", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--wine-env", action="append", default=[], metavar="NAME=VALUE")
    parser.add_argument("--keep-server", action="store_true")
    args = parser.parse_args()
    exes = [os.path.abspath(exe) for exe in args.exe]
    source = os.path.abspath(args.source)
    zendrik = os.path.abspath(args.linux_zendrik)
    if not source.isascii():
        parser.error("the source's path must be ASCII (the Windows file name field is typed)")

    # Before anything is timed and after the last: every figure is read against the machine.
    at_start = machine_capacity.print_capacity("at the start")
    scratch = os.path.realpath(tempfile.mkdtemp(prefix="zendrik-wine-bench-"))
    display = dialog_driver.VirtualDisplay(scratch)
    wine = None
    times = {name: [] for name in exes + ["linux"]}
    cpu = {name: [] for name in exes + ["linux"]}
    try:
        display.start()
        wine = run_wine_e2e.Wine(scratch, display)
        wine.env.update(dict(pair.split("=", 1) for pair in args.wine_env))
        wine.boot()
        # The conversion ends as the progress dialog closes: timed to the exit, a display with no
        # window manager would add Wine's 2 s wait for one to each run.
        wine.leave_windows_unmanaged()
        if args.keep_server:
            server = subprocess.Popen(["wineserver", "-p", "-f"], env=wine.env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        print("source: %s (%.0f MB); %d rounds of %s, then the Linux program %s"
              % (source, os.path.getsize(source) / 1e6, args.repeat, " and ".join(exes), zendrik),
              flush=True)
        for round_ in range(args.repeat):
            folders = {}
            for i, exe in enumerate(exes):
                here = os.path.join(scratch, "runs", "w%d" % i)
                workdir = os.path.join(scratch, "work%d" % i)
                result = wine_run(wine, exe, source, os.path.join(here, "out"), workdir)
                shutil.rmtree(workdir)
                if result["status"] != 0 or not result["finished"]:
                    sys.exit("FAILED: %s exited with %d, %s" % (
                        exe, result["status"],
                        "its log says the data was committed" if result["finished"]
                        else "its log does not say the data was committed"))
                times[exe].append(result["conversion"])
                cpu[exe].append(result["cpu_conversion"])
                print("round %d: %s %.2f s (processor: program %.2f s, wineserver %.2f s)"
                      % (round_ + 1, os.path.relpath(exe), result["conversion"],
                         result["cpu_conversion"] or float("nan"), result["cpu_server"]),
                      flush=True)
                if round_ > 0:
                    shutil.rmtree(here)
                else:
                    # Kept out of the tree's way until the Linux run it is compared with.
                    os.rename(here, os.path.join(scratch, "kept%d" % i))
                    folders[exe] = os.path.join(scratch, "kept%d" % i, "out")
            linux = linux_run(zendrik, source, os.path.join(scratch, "linux"))
            if linux["status"] != 0:
                sys.exit("FAILED: the Linux program exited with %d" % linux["status"])
            times["linux"].append(linux["conversion"])
            cpu["linux"].append(linux["cpu_conversion"])
            print("round %d: linux %.2f s (processor %.2f s)"
                  % (round_ + 1, linux["conversion"], linux["cpu_conversion"]), flush=True)
            if round_ == 0:
                for i, exe in enumerate(exes):
                    differ = same_outputs(folders[exe], linux["folder"])
                    if differ:
                        sys.exit("FAILED: %s stored other bytes than the Linux program in %s"
                                 % (exe, differ))
                    shutil.rmtree(os.path.join(scratch, "kept%d" % i))
                print("outputs: every exe's %s are byte for byte the Linux program's"
                      % " and ".join(OUTPUTS), flush=True)
            shutil.rmtree(os.path.join(scratch, "linux"))
        if args.keep_server:
            server.terminate()
            server.wait()
    finally:
        if wine is not None:
            wine.stop()
        display.stop()
        shutil.rmtree(scratch, ignore_errors=True)

    at_end = machine_capacity.measure()
    print("linux: %s; processor median %.2f s"
          % (figures(times["linux"]), statistics.median(cpu["linux"])))
    for exe in exes:
        print("%s under Wine: %s; processor median %.2f s (program)"
              % (os.path.relpath(exe), figures(times[exe]),
                 statistics.median(c for c in cpu[exe] if c is not None)))
        pairs = [w / l for w, l in zip(times[exe], times["linux"])]
        print("  ratio to linux: median %.2f, fastest/fastest %.2f, median of the rounds %.2f "
              "(%s)" % (statistics.median(times[exe]) / statistics.median(times["linux"]),
                        min(times[exe]) / min(times["linux"]), statistics.median(pairs),
                        " ".join("%.2f" % p for p in pairs)))
    for when, measured in (("at the start", at_start), ("at the end", at_end)):
        print("machine's capacity %s: %s" % (when, machine_capacity.described(measured)))
    print(json.dumps(times))
    return 0


if __name__ == "__main__":
    sys.exit(main())
