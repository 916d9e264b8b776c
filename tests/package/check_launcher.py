#!/usr/bin/env python3
# Checks the command a desktop entry starts: it must run zendrik in ~/Zendrik (where the run log
# goes), make that folder when it is missing, and still start zendrik when it cannot be made.
"""Usage: check_launcher.py path/to/org.zendrik.Zendrik.desktop
zendrik itself is replaced by a stand-in on PATH that records where it was started."""

import os
import shlex
import subprocess
import sys
import tempfile


def exec_command(desktop_file):
    with open(desktop_file) as f:
        lines = [line.rstrip("\n") for line in f]
    execs = [line[len("Exec="):] for line in lines if line.startswith("Exec=")]
    if len(execs) != 1:
        raise SystemExit("%s has %d Exec lines" % (desktop_file, len(execs)))
    return shlex.split(execs[0])


def main():
    command = exec_command(sys.argv[1])
    if not os.access(command[0], os.X_OK):
        print("launcher: %s names %s, which is not an installed program"
              % (sys.argv[1], command[0]))
        return 1
    failures = []
    with tempfile.TemporaryDirectory(prefix="zendrik-launcher-") as scratch:
        bin_dir = os.path.join(scratch, "bin")
        os.makedirs(bin_dir)
        record = os.path.join(scratch, "started-in")
        with open(os.path.join(bin_dir, "zendrik"), "w") as f:
            f.write("#!/bin/sh\npwd > '%s'\n" % record)
        os.chmod(os.path.join(bin_dir, "zendrik"), 0o755)
        start_dir = os.path.join(scratch, "menu's own folder")
        os.makedirs(start_dir)
        not_a_folder = os.path.join(scratch, "home-is-a-file")
        with open(not_a_folder, "w") as f:
            f.write("x")

        # (case, HOME, what is there before, the folder zendrik must start in)
        cases = [
            ("first start", os.path.join(scratch, "home1"), None,
             os.path.join(scratch, "home1", "Zendrik")),
            ("later start", os.path.join(scratch, "home2"), "Zendrik_Log.txt",
             os.path.join(scratch, "home2", "Zendrik")),
            # The folder cannot be made: zendrik still starts and says it cannot write its log.
            ("no home folder", not_a_folder, None, start_dir),
        ]
        for name, home, existing, expected in cases:
            if existing:
                os.makedirs(expected)
                with open(os.path.join(expected, existing), "w") as f:
                    f.write("earlier runs\n")
            elif home != not_a_folder:
                os.makedirs(home)
            if os.path.exists(record):
                os.remove(record)
            env = dict(os.environ, HOME=home, PATH=bin_dir + os.pathsep + os.environ["PATH"])
            done = subprocess.run(command, cwd=start_dir, env=env, capture_output=True,
                                  timeout=60)
            started = open(record).read().strip() if os.path.exists(record) else None
            if done.returncode != 0 or started != expected:
                failures.append("%s: %s started zendrik in %r (status %d), not in %r"
                                % (name, command[0], started, done.returncode, expected))
            if existing and open(os.path.join(expected, existing)).read() != "earlier runs\n":
                failures.append("%s: the launcher changed %s" % (name, existing))
    for failure in failures:
        print("launcher: " + failure)
    if failures:
        return 1
    print("launcher: %s starts zendrik in ~/Zendrik" % command[0])
    return 0


if __name__ == "__main__":
    sys.exit(main())
