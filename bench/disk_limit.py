# The disk's own limit for the bytes a conversion moves: one read of the log, one write of the
# outputs' size. (The processors' share is machine_capacity.py's.)

import os
import time


def read_through(path):
    """Reads the whole file once, so that it is in the page cache: every timed run then starts
    from a warm log, as the shell's quick check and the floor do."""
    buffer = bytearray(1 << 20)
    with open(path, "rb", buffering=0) as f:
        while f.readinto(buffer):
            pass


def disk_limit(source, scratch, write_bytes):
    """The disk's own limit for the bytes a conversion moves: one read of the whole log (from
    the disk, when it can drop the page cache first: as root), and one write of as many bytes as
    both outputs hold, with an fsync at the end, to a scratch file beside the outputs."""
    cache = "warm: not root, the page cache was kept"
    if os.geteuid() == 0:
        os.sync()
        try:
            with open("/proc/sys/vm/drop_caches", "w") as f:
                f.write("3\n")
            cache = "cold: page cache dropped"
        except OSError as error:
            cache = "warm: the page cache could not be dropped (%s)" % error.strerror
    started = time.monotonic()
    read_through(source)
    read = time.monotonic() - started
    # Bytes no file system could compress away.
    chunk = os.urandom(1 << 20)
    path = os.path.join(scratch, "limit-write.bin")
    started = time.monotonic()
    with open(path, "wb", buffering=0) as f:
        left = write_bytes
        while left > 0:
            left -= f.write(chunk[:min(left, len(chunk))])
        os.fsync(f.fileno())
    write = time.monotonic() - started
    os.remove(path)
    return {"read": read, "read_bytes": os.path.getsize(source), "cache": cache, "write": write,
            "write_bytes": write_bytes}
