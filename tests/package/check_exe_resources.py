#!/usr/bin/env python3
# Reads a Windows exe's resources back (icoutils' wrestool) and checks that it carries the
# manifest (common controls 6, per-monitor DPI awareness), the application icon and the version.
"""Usage: check_exe_resources.py --exe zendrik.exe --version X.Y.Z --icon zendrik.ico
                                --description TEXT
Exits 1 and says what is missing or wrong."""

import argparse
import re
import struct
import subprocess
import sys


def wrestool(*args):
    done = subprocess.run(["wrestool", *args], capture_output=True)
    if done.returncode != 0:
        raise SystemExit("wrestool %s failed: %s" % (" ".join(args), done.stderr.decode()))
    return done.stdout


def resources(exe):
    """(type, name) of each resource, in the listing's order."""
    listing = wrestool("-l", exe).decode()
    return re.findall(r"--type=(\S+) --name=(\S+)", listing)


def windows_order(names):
    """The order in which Windows looks at resources of one type: names (alphabetically, without
    regard to case) before numbers (ascending). The first group icon is the program's icon."""
    named = sorted((n for n in names if not n.isdigit()), key=lambda n: n.strip("'").upper())
    numbered = sorted((n for n in names if n.isdigit()), key=int)
    return named + numbered


def parse_ico(data):
    """The images of an .ico file by (width, height), as bytes."""
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1:
        raise ValueError("not an icon file")
    images = {}
    for i in range(count):
        width, height, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        images[(width or 256, height or 256)] = data[offset:offset + size]
    return images


def version_node(data, at):
    """One node of a VS_VERSIONINFO tree: (key, value, children, end)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = at + length
    pos = at + 6
    key_end = pos
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[pos:key_end].decode("utf-16-le")
    pos = (key_end + 2 + 3) & ~3
    if kind == 1:  # text: the length counts UTF-16 units, the final NUL among them
        value = data[pos:pos + 2 * value_length].decode("utf-16-le").rstrip("\0")
        pos += 2 * value_length
    else:
        value = data[pos:pos + value_length]
        pos += value_length
    pos = (pos + 3) & ~3
    children = []
    while pos < end:
        child = version_node(data, pos)
        children.append(child)
        pos = (child[3] + 3) & ~3
    return key, value, children, end


def version_info(data):
    """(file version tuple, product version tuple, {string name: value})."""
    key, fixed, children, _ = version_node(data, 0)
    if key != "VS_VERSION_INFO" or len(fixed) < 52:
        raise ValueError("no VS_VERSION_INFO with a fixed part")
    signature, _, fms, fls, pms, pls = struct.unpack_from("<IIIIII", fixed, 0)
    if signature != 0xFEEF04BD:
        raise ValueError("the fixed part has the wrong signature")
    split = lambda ms, ls: (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    strings = {}
    for child_key, _, tables, _ in children:
        if child_key == "StringFileInfo":
            for _, _, entries, _ in tables:
                for name, value, _, _ in entries:
                    strings[name] = value
    return split(fms, fls), split(pms, pls), strings


def check(exe, version, icon_file, description):
    problems = []
    found = resources(exe)
    by_type = {}
    for kind, name in found:
        by_type.setdefault(kind, []).append(name)

    # The manifest: Windows reads resource 1 of type 24 (RT_MANIFEST) when it starts a program.
    if "1" not in by_type.get("24", []):
        problems.append("no application manifest (resource 24/1)")
    else:
        manifest = wrestool("-x", "--raw", "--type=24", "--name=1", exe).decode("utf-8-sig")
        if not re.search(r'name="Microsoft\.Windows\.Common-Controls"\s+version="6\.0\.0\.0"',
                         manifest):
            problems.append("the manifest does not ask for common controls version 6")
        if not re.search(r"<dpiAwareness[^>]*>\s*PerMonitorV2", manifest):
            problems.append("the manifest does not declare per-monitor (v2) DPI awareness")
        if not re.search(r"<dpiAware[^>]*>\s*true", manifest):
            problems.append("the manifest lacks dpiAware for older Windows versions")

    # The icon: the first group icon in Windows' order must be ours, with every size of it.
    groups = windows_order(by_type.get("14", []))
    if not groups:
        problems.append("no icon")
    else:
        with open(icon_file, "rb") as f:
            expected = parse_ico(f.read())
        actual = parse_ico(wrestool("-x", "--type=14", "--name=" + groups[0].strip("'"), exe))
        if sorted(actual) != sorted(expected):
            problems.append("the program's icon (%s) has the sizes %s, not %s"
                            % (groups[0], sorted(actual), sorted(expected)))
        else:
            for size in sorted(expected):
                if actual[size] != expected[size]:
                    problems.append("the program's icon at %dx%d is not %s's" % (*size, icon_file))

    # The version: the fixed part (Explorer's "File version") and the strings of the Details tab.
    if "1" not in by_type.get("16", []):
        problems.append("no version information (resource 16/1)")
    else:
        try:
            file_version, product_version, strings = version_info(
                wrestool("-x", "--raw", "--type=16", "--name=1", exe))
        except (ValueError, struct.error, UnicodeDecodeError) as error:
            problems.append("unreadable version information: %s" % error)
        else:
            want = tuple(int(part) for part in version.split(".")) + (0,)
            for what, got in (("file", file_version), ("product", product_version)):
                if got != want:
                    problems.append("%s version %s, not %s" % (what, got, want))
            for name, value in (("ProductName", "Zendrik"), ("FileVersion", version),
                                ("ProductVersion", version), ("FileDescription", description),
                                ("OriginalFilename", "zendrik.exe")):
                if strings.get(name) != value:
                    problems.append("version string %s is %r, not %r"
                                    % (name, strings.get(name), value))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--icon", required=True)
    parser.add_argument("--description", required=True)
    args = parser.parse_args()
    problems = check(args.exe, args.version, args.icon, args.description)
    for problem in problems:
        print("%s: %s" % (args.exe, problem))
    if problems:
        return 1
    print("%s: manifest, icon and version %s are in place" % (args.exe, args.version))
    return 0


if __name__ == "__main__":
    sys.exit(main())
