# An Authenticode signature in a Windows program, read back: where the PE header says it is, what
# the program is without it, and what osslsigncode makes of it against a given certificate.

import os
import subprocess
import tempfile

SECURITY_DIRECTORY = 4  # the certificate table's index among the optional header's directories


def _layout(data):
    """Offsets of the PE checksum and of the certificate table's directory entry."""
    if data[:2] != b"MZ":
        raise ValueError("not a Windows program")
    pe = int.from_bytes(data[0x3C:0x40], "little")
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a Windows program")
    optional = pe + 24
    magic = int.from_bytes(data[optional:optional + 2], "little")
    directories = optional + {0x10B: 96, 0x20B: 112}[magic]  # PE32, PE32+
    return optional + 64, directories + 8 * SECURITY_DIRECTORY


def signature_span(data):
    """(offset, size) of the embedded signature, or None when the program carries none."""
    _, entry = _layout(data)
    offset = int.from_bytes(data[entry:entry + 4], "little")
    size = int.from_bytes(data[entry + 4:entry + 8], "little")
    return (offset, size) if size else None


def unsigned(data):
    """The program as it was before signing, apart from its checksum and the zeros that align
    the end to 8 bytes: signing pads the file so, appends the signature, points the directory
    entry at it and sets the checksum."""
    checksum, entry = _layout(data)
    span = signature_span(data)
    data = bytearray(data[:span[0]] if span else data)
    data[checksum:checksum + 4] = bytes(4)
    data[entry:entry + 8] = bytes(8)
    data += bytes(-len(data) % 8)
    return bytes(data)


def signature_problem(data, certificate):
    """None when `data` carries a valid signature by `certificate` (a PEM file, trusted for the
    check as its own root); else what is wrong. Without a certificate, any signature is wrong."""
    span = signature_span(data)
    if certificate is None:
        return None if span is None else "is signed, with no certificate given to sign it"
    if span is None:
        return "is not signed"
    subject = subprocess.run(["openssl", "x509", "-in", certificate, "-noout", "-subject",
                              "-nameopt", "compat"], check=True,
                             capture_output=True).stdout.decode().strip()
    subject = subject.split("=", 1)[1]
    with tempfile.TemporaryDirectory(prefix="zendrik-signature-") as scratch:
        path = os.path.join(scratch, "signed.exe")
        with open(path, "wb") as f:
            f.write(data)
        done = subprocess.run(["osslsigncode", "verify", "-CAfile", certificate, "-in", path],
                              capture_output=True)
    report = (done.stdout + done.stderr).decode(errors="replace")
    if done.returncode != 0 or "Signature verification: ok" not in report:
        return "has a signature that osslsigncode does not verify: " + report.strip()[-400:]
    if "Subject: " + subject not in report:
        return "is not signed by %s: %s" % (subject, report.strip()[-400:])
    return None
