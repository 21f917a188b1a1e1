#!/usr/bin/env python3
"""A read-only FUSE file system of faulty sources, as a damaged CD gives them.

SE04_01.bin: 205078 bytes of a pattern (byte i is (7 i + 3) mod 256); every read that
reaches past byte 100000 fails with EIO, as a scratch there does.
SE05_01.bin: said to be 205078 bytes long, but only 150000 bytes can be read: its size
changes while it is read.
SE09_01.bin: said to be 205078 bytes long, but every read finds bytes, wherever it starts: a
source that grows as fast as it is read, without end.
SE04_02.bin, SE05_02.bin and SE09_02.bin: 6 MiB of the pattern, a source that plomclips reads
in pieces on several threads: every read that reaches into the 4 KiB from 3 MiB on fails with
EIO, as a scratch in the middle does; only 6 MiB less 1000 bytes can be read; every read finds
bytes, as SE09_01.bin's do.
SE06_02.bin: 6 MiB of the pattern that read well; a read from its end on, which must find
nothing, fails with EIO.
The other files hold 205078 bytes of three lines over silence that read well the first
time, and fail when a stretch is read again (a read that starts inside the file once it has
been read to its end: a peek at its start before that, as Wine makes, is no read again):
SE06_01.bin fails with EIO once, on its first read again, and SE03_01.bin on its second;
SE07_01.bin finds the end of the file at every read again, as if it had shrunk since.
SE08_01.bin: the first 40 samples of each line are louder than the rest; a read again of
nothing but a line's first 64 samples fails (the head of a clip without padding, read
again because the window it lies in peaks above the clip's inner ones).
SE01_01.bin: a read again of nothing but silence fails (a frame of the pause before a line);
its lines are SE02_02.bin's, whose long first line keeps its pause frames read alone (a source
of short lines reads each with the line after it).
SE02_01.bin: a read again from a line's start past its middle fails (a line read whole).
SE00_01.bin: three lines of 2000 samples, short enough that both edges of each are read
again in one stretch; the first such read fails with EIO.
SE02_02.bin: its first line is 70000 samples long; a read again that lies inside a line,
1000 samples or more from either of its ends, fails (a frame read from a long line's middle).
SE01_02.bin: the same lines over a low rumble, whose windows' changes are read again from the
source whenever they are asked for, 512 windows of 112 samples at a time: each read again of
that many bytes fails.

Usage: failing_fs.py MOUNTPOINT. Runs in the foreground until unmounted.
"""

import collections
import errno
import stat
import sys

try:
    import fusepy as fuse  # Debian's name for the module
except ImportError:
    import fuse

SIZE = 205078
LARGE_SIZE = 6 * 1024 * 1024
# Files of a pattern: their size, the bytes that can be read, and the stretch that a read
# fails in (from, up to; None for no end) or None.
PATTERN_FILES = {
    "SE04_01.bin": (SIZE, SIZE, (100000, None)),
    "SE05_01.bin": (SIZE, 150000, None),
    "SE04_02.bin": (LARGE_SIZE, LARGE_SIZE, (3 * 1024 * 1024, 3 * 1024 * 1024 + 4096)),
    "SE05_02.bin": (LARGE_SIZE, LARGE_SIZE - 1000, None),
}
# Files of a pattern that find bytes wherever a read starts, by the size they are said to have.
GROWING_FILES = {"SE09_01.bin": SIZE, "SE09_02.bin": LARGE_SIZE}
# Files of a pattern whose reads from their end on fail, by their size.
FAILING_PAST_END_FILES = {"SE06_02.bin": LARGE_SIZE}

LINES = [(20000, 30000), (90000, 40000), (160000, 20000)]
LONG_LINES = [(20000, 70000), (110000, 30000), (160000, 20000)]
SHORT_LINES = [(20000, 2000), (90000, 2000), (160000, 2000)]
LOUD_HEAD = 40


def silent(lines, offset, end):
    return all(end <= start or start + count <= offset for start, count in lines)


def from_start_past_middle(lines, offset, end):
    return any(offset <= start and end > start + count // 2 for start, count in lines)


def inside_middle(lines, offset, end):
    return any(start + 1000 <= offset and end <= start + count - 1000 for start, count in lines)


def in_head(lines, offset, end):
    return any(start <= offset and end <= start + 64 for start, count in lines)


# Files of lines: their lines, how many samples at their start are loud, and which read
# again fails, from its number (1 for the first) and the bytes it asks for; None where every
# read again finds the end of the file.
LineFile = collections.namedtuple("LineFile", "lines loud_head fails")
CHANGE_STRETCH_BYTES = 512 * 112
RUMBLE_FILE = "SE01_02.bin"
LINE_FILES = {
    RUMBLE_FILE: LineFile(LINES, 0, lambda number, offset, end: end - offset == CHANGE_STRETCH_BYTES),
    "SE06_01.bin": LineFile(LINES, 0, lambda number, offset, end: number == 1),
    "SE03_01.bin": LineFile(LINES, 0, lambda number, offset, end: number == 2),
    "SE07_01.bin": LineFile(LINES, 0, None),
    "SE08_01.bin": LineFile(LINES, LOUD_HEAD, lambda number, offset, end: in_head(LINES, offset, end)),
    "SE01_01.bin": LineFile(LONG_LINES, 0, lambda number, offset, end: silent(LONG_LINES, offset, end)),
    "SE02_01.bin": LineFile(LINES, 0, lambda number, offset, end: from_start_past_middle(LINES, offset, end)),
    "SE02_02.bin": LineFile(LONG_LINES, 0, lambda number, offset, end: inside_middle(LONG_LINES, offset, end)),
    "SE00_01.bin": LineFile(SHORT_LINES, 0, lambda number, offset, end: number == 1),
}
# How far each file of lines has been read, and how many times it has been read again.
READ_UP_TO = dict.fromkeys(LINE_FILES, 0)
READS_AGAIN = dict.fromkeys(LINE_FILES, 0)


# The pattern repeats every 256 bytes.
PATTERN_CYCLE = bytes((7 * i + 3) & 0xFF for i in range(256))


def pattern(offset, length):
    start = offset % 256
    return (PATTERN_CYCLE * ((start + length) // 256 + 1))[start:start + length]


def rumble():
    """Noise below about 40 Hz, of about 4 steps RMS, from a fixed sequence."""
    state, level, samples = 1, 0.0, []
    for _ in range(SIZE):
        state = (state * 1103515245 + 12345) % 2**31
        level = 0.98 * level + 0.02 * (state / 2**30 - 1)
        samples.append(round(level * 50))
    return samples


RUMBLE = rumble()


def lines(line_file, offset, length, name=""):
    """A 100 Hz square wave at 11025 samples a second where the lines lie, silence elsewhere
    (or the rumble, for its file); full scale for the loud head of each line."""
    def sample(i):
        for start, count in line_file.lines:
            if start <= i < start + count:
                level = 0x7F if i - start < line_file.loud_head else 0x40
                return level if (i // 55) % 2 == 0 else 0x100 - level
        return RUMBLE[i] & 0xFF if name == RUMBLE_FILE else 0
    return bytes(sample(i) for i in range(offset, offset + length))


class FailingFs(fuse.Operations):
    def getattr(self, path, fh=None):
        if path == "/":
            return {"st_mode": stat.S_IFDIR | 0o755, "st_nlink": 2}
        name = path[1:]
        sizes = {**{name: size for name, (size, _, _) in PATTERN_FILES.items()}, **GROWING_FILES,
                 **FAILING_PAST_END_FILES}
        if name in sizes or name in LINE_FILES:
            return {"st_mode": stat.S_IFREG | 0o444, "st_nlink": 1, "st_size": sizes.get(name, SIZE)}
        raise fuse.FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return [".", ".."] + list(PATTERN_FILES) + list(LINE_FILES) + list(GROWING_FILES) + list(FAILING_PAST_END_FILES)

    def open(self, path, flags):
        if not any(path[1:] in files for files in (PATTERN_FILES, LINE_FILES, GROWING_FILES, FAILING_PAST_END_FILES)):
            raise fuse.FuseOSError(errno.ENOENT)
        return 0

    def read(self, path, size, offset, fh):
        name = path[1:]
        if name in GROWING_FILES:
            return pattern(offset, size)
        if name in FAILING_PAST_END_FILES:
            if offset >= FAILING_PAST_END_FILES[name]:
                raise fuse.FuseOSError(errno.EIO)
            return pattern(offset, max(0, min(offset + size, FAILING_PAST_END_FILES[name]) - offset))
        end = min(offset + size, SIZE)
        if name in LINE_FILES:
            line_file = LINE_FILES[name]
            if READ_UP_TO[name] == SIZE and offset < SIZE:
                READS_AGAIN[name] += 1
                if line_file.fails is None:
                    return b""
                if line_file.fails(READS_AGAIN[name], offset, end):
                    raise fuse.FuseOSError(errno.EIO)
                return lines(line_file, offset, max(0, end - offset), name)
            READ_UP_TO[name] = max(READ_UP_TO[name], end)
            return lines(line_file, offset, max(0, end - offset), name)
        file_size, readable, scratch = PATTERN_FILES[name]
        end = min(offset + size, file_size)
        if scratch is not None and end > scratch[0] and (scratch[1] is None or offset < scratch[1]):
            raise fuse.FuseOSError(errno.EIO)
        end = min(end, readable)
        return pattern(offset, max(0, end - offset))


if __name__ == "__main__":
    # direct_io: every read reaches this process, none is answered from the page cache.
    fuse.FUSE(FailingFs(), sys.argv[1], foreground=True, ro=True, direct_io=True)
