#!/usr/bin/env python3
# Checks the release artefacts in dist/ as a user receives them: the names, the checksums, what
# the portable zip holds and how its texts read on Windows, what the Debian package holds, the
# program's own licence in each, and the Windows programs' signatures.
"""Usage: check_artefacts.py --dist dist --version X.Y.Z [--exe build-win/zendrik.exe]
                          [--signed-with CERT.pem]
Without --exe only the Debian package is expected (scripts/package --linux-only). With
--signed-with the zip's exe and the installer must carry a valid signature by that certificate,
without it none."""

import argparse
import email.parser
import hashlib
import io
import os
import re
import subprocess
import sys
import tarfile
import zipfile

import authenticode

REPOSITORY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
# The program's licence: the text in LICENSE, and its name where a format takes a name.
LICENCE_FILE = os.path.join(REPOSITORY, "LICENSE")
LICENCE_SPDX = "MIT"  # AppStream
LICENCE_DEBIAN = "Expat"  # Debian's copyright format calls the MIT licence so
LICENCE_HOLDER = "The Zendrik developers"
COPYRIGHT_FORMAT = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
LICENCES = {  # file in the zip's licences folder -> a phrase its notice must carry
    "Zendrik.txt": "Copyright (c) 2026 " + LICENCE_HOLDER,
    "wxWidgets.txt": "wxWindows Library Licence",
    "SQLite.txt": "public domain",
    "mingw-w64.txt": "winpthreads",
    "GCC-runtime.txt": "GCC RUNTIME LIBRARY EXCEPTION",
}
# What the user's guide must tell: where the run log goes and what the backups are.
GUIDE_PHRASES = ["Zendrik_Log.txt", "working directory", "Qarx_Backup.sqb", "Lorvex_Backup.sqb",
                 "Documents\\Zendrik", "zendrik.exe", "/S", "MIT licence", "licences\\Zendrik.txt"]
DEB_FILES = ["usr/bin/zendrik", "usr/libexec/zendrik/zendrik-desktop",
             "usr/share/applications/org.zendrik.Zendrik.desktop",
             "usr/share/metainfo/org.zendrik.Zendrik.metainfo.xml",
             "usr/share/doc/zendrik/copyright", "usr/share/doc/zendrik/changelog.gz",
             "usr/share/man/man1/zendrik.1.gz"] + [
    "usr/share/icons/hicolor/%dx%d/apps/zendrik.png" % (n, n)
    for n in (16, 24, 32, 48, 64, 128, 256)]


class Problems(list):
    def check(self, ok, message):
        if not ok:
            self.append(message)


def windows_text(problems, name, data, phrases):
    """A text for Windows: every line ends in CR LF; it must say each of the phrases."""
    problems.check(data.endswith(b"\r\n"), "%s does not end with CR LF" % name)
    bare = len(re.findall(rb"(?<!\r)\n", data)) + len(re.findall(rb"\r(?!\n)", data))
    problems.check(bare == 0, "%s has %d line ends that are not CR LF" % (name, bare))
    text = data.decode("utf-8", errors="replace")
    for phrase in phrases:
        problems.check(phrase in text, "%s does not mention %r" % (name, phrase))


def check_sums(problems, dist, names):
    with open(os.path.join(dist, "SHA256SUMS")) as f:
        listed = dict(reversed(line.split(None, 1)) for line in f.read().splitlines())
    listed = {name.strip().lstrip("*"): digest for name, digest in listed.items()}
    problems.check(sorted(listed) == sorted(names),
                   "SHA256SUMS lists %s, not %s" % (sorted(listed), sorted(names)))
    for name in names:
        with open(os.path.join(dist, name), "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        problems.check(listed.get(name) == digest, "SHA256SUMS has the wrong sum for " + name)


def licence_text():
    with open(LICENCE_FILE, encoding="utf-8") as f:
        return f.read()


def check_zip(problems, path, version, exe, certificate):
    with zipfile.ZipFile(path) as z:
        names = sorted(n for n in z.namelist() if not n.endswith("/"))
        expected = sorted(["zendrik.exe", "README.txt"] + ["licences/" + n for n in LICENCES])
        problems.check(names == expected, "the zip holds %s, not %s" % (names, expected))
        if "zendrik.exe" in names:
            ours = z.read("zendrik.exe")
            with open(exe, "rb") as f:
                problems.check(authenticode.unsigned(ours) == authenticode.unsigned(f.read()),
                               "the zip's zendrik.exe is not the built " + exe)
            problem = authenticode.signature_problem(ours, certificate)
            problems.check(problem is None, "the zip's zendrik.exe %s" % problem)
        if "README.txt" in names:
            windows_text(problems, "README.txt", z.read("README.txt"),
                         GUIDE_PHRASES + ["Zendrik " + version, "zendrik-%s-setup.exe" % version])
        for name, phrase in LICENCES.items():
            if "licences/" + name in names:
                windows_text(problems, "licences/" + name, z.read("licences/" + name), [phrase])
        if "licences/Zendrik.txt" in names:
            problems.check(z.read("licences/Zendrik.txt").decode(errors="replace")
                           .replace("\r\n", "\n") == licence_text(),
                           "the zip's licences/Zendrik.txt is not LICENSE")


def dpkg_deb(*args):
    return subprocess.run(["dpkg-deb", *args], check=True, capture_output=True).stdout.decode()


def check_deb(problems, path, version):
    fields = {k: dpkg_deb("-f", path, k).strip() for k in ("Package", "Version", "Architecture",
                                                           "Depends")}
    problems.check(fields["Package"] == "zendrik", "the package is called " + fields["Package"])
    problems.check(fields["Version"] == version, "the package's version is " + fields["Version"])
    for library in ("libwxgtk3.2-1", "libwxbase3.2-1", "libsqlite3-0"):
        problems.check(re.search(r"(^|, )%s( |,|$)" % re.escape(library), fields["Depends"]),
                       "the package does not depend on %s: %s" % (library, fields["Depends"]))
    listing = dpkg_deb("-c", path)
    files = re.findall(r"^-\S+\s+\S+\s+\d+\s+\S+\s+\S+\s+\./(\S+)$", listing, re.MULTILINE)
    problems.check(sorted(files) == sorted(DEB_FILES),
                   "the package holds %s, not %s" % (sorted(files), sorted(DEB_FILES)))
    owners = set(re.findall(r"^\S+\s+(\S+)\s", listing, re.MULTILINE))
    problems.check(owners == {"root/root"}, "the package's files belong to %s" % owners)
    tree = subprocess.run(["dpkg-deb", "--fsys-tarfile", path], check=True,
                          capture_output=True).stdout
    with tarfile.open(fileobj=io.BytesIO(tree)) as tar:
        def text(name):
            member = "./" + name
            if member not in tar.getnames():
                return ""
            return tar.extractfile(member).read().decode()
        check_debian_copyright(problems, text("usr/share/doc/zendrik/copyright"))
        metainfo = text("usr/share/metainfo/org.zendrik.Zendrik.metainfo.xml")
        licence = re.search(r"<project_license>(.*?)</project_license>", metainfo)
        problems.check(licence and licence.group(1) == LICENCE_SPDX,
                       "the AppStream file's project_license is %r, not %s"
                       % (licence and licence.group(1), LICENCE_SPDX))


def check_debian_copyright(problems, copyright):
    """Machine-readable (copyright-format 1.0): every file under the program's licence, whose
    text is LICENSE's permission notice."""
    paragraphs = [email.parser.Parser().parsestr(p) for p in re.split(r"\n\s*\n", copyright)
                  if p.strip()]
    problems.check(paragraphs and paragraphs[0]["Format"] == COPYRIGHT_FORMAT,
                   "the package's copyright file is not in copyright-format 1.0")
    files = [p for p in paragraphs if p["Files"] == "*"]
    problems.check(len(files) == 1, "the package's copyright file has %d paragraphs for all files"
                   % len(files))
    if not files:
        return
    problems.check(LICENCE_HOLDER in (files[0]["Copyright"] or ""),
                   "the package's copyright is held by %r" % files[0]["Copyright"])
    problems.check(files[0]["License"] == LICENCE_DEBIAN,
                   "the package's licence is %r, not %s" % (files[0]["License"], LICENCE_DEBIAN))
    texts = [p["License"] for p in paragraphs if "Files" not in p and
             (p["License"] or "").startswith(LICENCE_DEBIAN + "\n")]
    notice = licence_text()
    notice = notice[notice.index("Permission is hereby granted"):].strip()
    # A continuation line starts with a space; "." stands for an empty line.
    unfolded = ["\n".join("" if line.strip() == "." else line[1:] if line.startswith(" ")
                          else line for line in t.split("\n")[1:]).strip() for t in texts]
    problems.check(unfolded == [notice], "the package's copyright file does not hold LICENSE's "
                   "permission notice as the text of %s" % LICENCE_DEBIAN)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--dist", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--exe", help="the built zendrik.exe the zip must carry")
    parser.add_argument("--signed-with", metavar="CERT.pem",
                        help="the certificate the Windows programs must be signed with")
    args = parser.parse_args()
    arch = subprocess.run(["dpkg", "--print-architecture"], check=True,
                          capture_output=True).stdout.decode().strip()
    deb = "zendrik_%s_%s.deb" % (args.version, arch)
    zip_name = "zendrik-%s-windows-x64.zip" % args.version
    setup = "zendrik-%s-setup.exe" % args.version
    artefacts = [deb] + ([zip_name, setup] if args.exe else [])

    problems = Problems()
    present = sorted(os.listdir(args.dist))
    problems.check(present == sorted(artefacts + ["SHA256SUMS"]),
                   "dist/ holds %s, not %s" % (present, sorted(artefacts + ["SHA256SUMS"])))
    if problems:  # the rest would only repeat it
        print("\n".join(problems))
        return 1
    check_sums(problems, args.dist, artefacts)
    check_deb(problems, os.path.join(args.dist, deb), args.version)
    if args.exe:
        check_zip(problems, os.path.join(args.dist, zip_name), args.version, args.exe,
                  args.signed_with)
        with open(os.path.join(args.dist, setup), "rb") as f:
            installer = f.read()
        pe = int.from_bytes(installer[0x3C:0x40], "little")
        windows64 = installer[:2] == b"MZ" and installer[pe:pe + 6] == b"PE\0\0\x64\x86"
        problems.check(windows64, setup + " is not a 64-bit Windows program")
        if windows64:
            problem = authenticode.signature_problem(installer, args.signed_with)
            problems.check(problem is None, "%s %s" % (setup, problem))
    for problem in problems:
        print("artefacts: " + problem)
    if problems:
        return 1
    print("artefacts: %s and SHA256SUMS are as a user should get them" % ", ".join(artefacts))
    return 0


if __name__ == "__main__":
    sys.exit(main())
