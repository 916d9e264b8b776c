#!/usr/bin/env python3
# Tests the signing step (scripts/sign-windows) on its own, with throwaway certificates made here:
# a code-signing one, and one for a timestamp server (RFC 3161) that runs on this machine for
# the test, answering through `openssl ts`. Each signature is read back with osslsigncode.
"""Usage: check_signing.py --exe build-win/zendrik.exe
Exits 1 and says what is wrong."""

import argparse
import calendar
import http.server
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

import authenticode

REPOSITORY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SIGN = os.path.join(REPOSITORY, "scripts", "sign-windows")
PASSWORD = "throwaway password"
EPOCH = "1700000000"


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True)


def certificate(scratch, name, subject, usage):
    key, pem = (os.path.join(scratch, name + ext) for ext in (".key", ".pem"))
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", subject,
            "-addext", "extendedKeyUsage=" + usage, "-keyout", key, "-out", pem)
    return key, pem


class TimestampServer:
    """An RFC 3161 server on 127.0.0.1: each request is answered by `openssl ts -reply`."""

    def __init__(self, scratch):
        key, self.certificate = certificate(scratch, "tsa", "/CN=Zendrik test timestamps",
                                            "critical,timeStamping")
        config = os.path.join(scratch, "tsa.cnf")
        with open(config, "w") as f:
            f.write("[tsa]\ndefault_tsa = this\n[this]\n"
                    "serial = %s\nsigner_cert = %s\nsigner_key = %s\ncerts = %s\n"
                    "signer_digest = sha256\ndefault_policy = 1.2.3.4.1\ndigests = sha256\n"
                    "ess_cert_id_alg = sha256\n"
                    % (os.path.join(scratch, "tsa.serial"), self.certificate, key,
                       self.certificate))
        self.requests = 0
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                query = os.path.join(scratch, "query.der")
                with open(query, "wb") as f:
                    f.write(self.rfile.read(int(self.headers["Content-Length"])))
                reply = subprocess.run(["openssl", "ts", "-reply", "-config", config,
                                        "-queryfile", query], capture_output=True).stdout
                server.requests += 1
                self.send_response(200 if reply else 500)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def log_message(self, *args):
                pass

        self.http = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d" % self.http.server_address[1]
        threading.Thread(target=self.http.serve_forever, daemon=True).start()


def sign(paths, signer, timestamp=None):
    env = dict(os.environ, ZENDRIK_SIGN_CERT=signer, ZENDRIK_SIGN_PASSWORD=PASSWORD,
               SOURCE_DATE_EPOCH=EPOCH)
    env.pop("ZENDRIK_SIGN_TIMESTAMP", None)
    if timestamp:
        env["ZENDRIK_SIGN_TIMESTAMP"] = timestamp
    done = subprocess.run([SIGN, *paths], env=env, capture_output=True)
    if done.returncode != 0:
        raise SystemExit("sign-windows failed: " + done.stderr.decode(errors="replace"))


def signing_time(path):
    """The signing time among the signature's signed attributes, in seconds since 1970."""
    done = subprocess.run(["osslsigncode", "verify", "-in", path], capture_output=True)
    found = re.search(r"Signing time: (\w+ +\d+ [\d:]+ \d+) GMT", done.stdout.decode())
    return calendar.timegm(time.strptime(found.group(1), "%b %d %H:%M:%S %Y")) if found else None


def timestamp_problem(path, signer_pem, tsa_pem):
    """None when osslsigncode verifies the signature and its timestamp by the given server; it
    exits 0 also when only the timestamp fails, so its report is read."""
    done = subprocess.run(["osslsigncode", "verify", "-CAfile", signer_pem,
                           "-TSA-CAfile", tsa_pem, "-in", path], capture_output=True)
    report = (done.stdout + done.stderr).decode(errors="replace")
    if (done.returncode == 0 and "Timestamp Server Signature verification: ok" in report
            and "Signature verification: ok" in report and "/CN=Zendrik test timestamps" in report):
        return None
    return "no timestamp that osslsigncode verifies:\n" + report.strip()[-600:]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--exe", required=True, help="an unsigned Windows program to sign")
    args = parser.parse_args()
    with open(args.exe, "rb") as f:
        original = f.read()
    problems = []
    with tempfile.TemporaryDirectory(prefix="zendrik-signing-") as scratch:
        key, pem = certificate(scratch, "signer", "/CN=Zendrik test signer", "codeSigning")
        signer = os.path.join(scratch, "signer.p12")
        openssl("pkcs12", "-export", "-inkey", key, "-in", pem, "-out", signer,
                "-passout", "pass:" + PASSWORD)
        tsa = TimestampServer(scratch)
        # (case, timestamp server) -> two copies signed one after the other
        signed = {}
        for case, url in (("plain", None), ("timestamped", tsa.url)):
            paths = [os.path.join(scratch, "%s-%d.exe" % (case, n)) for n in (1, 2)]
            for path in paths:
                with open(path, "wb") as f:
                    f.write(original)
                sign([path], signer, url)
            signed[case] = [open(path, "rb").read() for path in paths]
            for n, data in enumerate(signed[case], 1):
                problem = authenticode.signature_problem(data, pem)
                if problem:
                    problems.append("%s copy %d %s" % (case, n, problem))
                if authenticode.unsigned(data) != authenticode.unsigned(original):
                    problems.append("%s copy %d is not the program it signed" % (case, n))
                # SOURCE_DATE_EPOCH, not the clock: else no two builds are the same.
                when = signing_time(paths[n - 1])
                if when != int(EPOCH):
                    problems.append("%s copy %d was signed at %s, not at %s"
                                    % (case, n, when, EPOCH))
        if signed["plain"][0] != signed["plain"][1]:
            problems.append("two signatures without a timestamp differ")
        if tsa.requests != 2:
            problems.append("the timestamp server had %d requests, not 2" % tsa.requests)
        for n in (1, 2):
            problem = timestamp_problem(os.path.join(scratch, "timestamped-%d.exe" % n), pem,
                                        tsa.certificate)
            if problem:
                problems.append("timestamped copy %d: %s" % (n, problem))
        # The server's time and serial number differ on every request.
        if signed["timestamped"][0] == signed["timestamped"][1]:
            problems.append("two timestamped signatures are the same")
        tsa.http.shutdown()
    for problem in problems:
        print("signing: " + problem)
    if problems:
        return 1
    print("signing: signatures read back; without a timestamp the same bytes each time, with "
          "one from a timestamp server verified and different each time")
    return 0


if __name__ == "__main__":
    sys.exit(main())
