#!/usr/bin/env python3
"""A read-only FUSE file system of two faulty sources, as a damaged CD gives them.

SE04_01.bin: 205078 bytes of a pattern (byte i is (7 i + 3) mod 256); every read that
reaches past byte 100000 fails with EIO, as a scratch there does.
SE05_01.bin: said to be 205078 bytes long, but only 150000 bytes can be read: its size
changes while it is read.
SE06_01.bin, SE03_01.bin and SE07_01.bin: 205078 bytes of three lines over silence that
read well the first time. Read again (as the edges of the lines are), SE06_01.bin fails
with EIO once, on its first read again, and SE03_01.bin on its second; SE07_01.bin finds
the end of the file at every read again, as if it had shrunk since.

Usage: failing_fs.py MOUNTPOINT. Runs in the foreground until unmounted.
"""

import errno
import stat
import sys

try:
    import fusepy as fuse  # Debian's name for the module
except ImportError:
    import fuse

SIZE = 205078
READABLE = {"SE04_01.bin": 100000, "SE05_01.bin": 150000, "SE06_01.bin": SIZE, "SE03_01.bin": SIZE,
            "SE07_01.bin": SIZE}
FAILS = {"SE04_01.bin": True, "SE05_01.bin": False}
# How far each file of lines has been read: a read that starts before that reads again.
READ_UP_TO = {"SE06_01.bin": 0, "SE03_01.bin": 0, "SE07_01.bin": 0}
READS_AGAIN = {"SE06_01.bin": 0, "SE03_01.bin": 0, "SE07_01.bin": 0}
# The read again that fails: the first of SE06_01.bin, the second of SE03_01.bin.
FAILING_READ_AGAIN = {"SE06_01.bin": 1, "SE03_01.bin": 2}
LINES = [(20000, 30000), (90000, 40000), (160000, 20000)]


def pattern(offset, length):
    return bytes((7 * i + 3) & 0xFF for i in range(offset, offset + length))


def lines(offset, length):
    """A 100 Hz square wave at 11025 samples a second where the lines lie, silence elsewhere."""
    def sample(i):
        inside = any(start <= i < start + count for start, count in LINES)
        return (0x40 if (i // 55) % 2 == 0 else 0xC0) if inside else 0
    return bytes(sample(i) for i in range(offset, offset + length))


class FailingFs(fuse.Operations):
    def getattr(self, path, fh=None):
        if path == "/":
            return {"st_mode": stat.S_IFDIR | 0o755, "st_nlink": 2}
        if path[1:] in READABLE:
            return {"st_mode": stat.S_IFREG | 0o444, "st_nlink": 1, "st_size": SIZE}
        raise fuse.FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return [".", ".."] + list(READABLE)

    def open(self, path, flags):
        if path[1:] not in READABLE:
            raise fuse.FuseOSError(errno.ENOENT)
        return 0

    def read(self, path, size, offset, fh):
        name = path[1:]
        end = min(offset + size, SIZE)
        if name in READ_UP_TO:
            if offset < READ_UP_TO[name]:
                READS_AGAIN[name] += 1
                if name == "SE07_01.bin":
                    return b""
                if READS_AGAIN[name] == FAILING_READ_AGAIN[name]:
                    raise fuse.FuseOSError(errno.EIO)
                return lines(offset, max(0, end - offset))
            READ_UP_TO[name] = max(READ_UP_TO[name], end)
            return lines(offset, max(0, end - offset))
        if FAILS[name] and end > READABLE[name]:
            raise fuse.FuseOSError(errno.EIO)
        end = min(end, READABLE[name])
        return pattern(offset, max(0, end - offset))


if __name__ == "__main__":
    # direct_io: every read reaches this process, none is answered from the page cache.
    fuse.FUSE(FailingFs(), sys.argv[1], foreground=True, ro=True, direct_io=True)
