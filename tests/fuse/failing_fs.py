#!/usr/bin/env python3
"""A read-only FUSE file system of two faulty sources, as a damaged CD gives them.

SE04_01.bin: 205078 bytes of a pattern (byte i is (7 i + 3) mod 256); every read that
reaches past byte 100000 fails with EIO, as a scratch there does.
SE05_01.bin: said to be 205078 bytes long, but only 150000 bytes can be read: its size
changes while it is read.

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
READABLE = {"SE04_01.bin": 100000, "SE05_01.bin": 150000}
FAILS = {"SE04_01.bin": True, "SE05_01.bin": False}


def pattern(offset, length):
    return bytes((7 * i + 3) & 0xFF for i in range(offset, offset + length))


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
        if FAILS[name] and end > READABLE[name]:
            raise fuse.FuseOSError(errno.EIO)
        end = min(end, READABLE[name])
        return pattern(offset, max(0, end - offset))


if __name__ == "__main__":
    # direct_io: every read reaches this process, none is answered from the page cache.
    fuse.FUSE(FailingFs(), sys.argv[1], foreground=True, ro=True, direct_io=True)
