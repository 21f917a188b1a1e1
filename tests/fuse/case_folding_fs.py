#!/usr/bin/env python3
"""A FUSE file system that passes everything through to a folder beneath it, as a disk that
ignores case does (vfat, exFAT, a Samba share): a name finds the entry that differs from it
only in case, a file made under a name that one already has in another case is that file,
and a rename onto such a name replaces it. Inode numbers are the real ones beneath, so that
two names of one file have one identity.

Usage: case_folding_fs.py BACKING_FOLDER MOUNTPOINT. Runs in the foreground until unmounted.
"""

import errno
import os
import sys

try:
    import fusepy as fuse  # Debian's name for the module
except ImportError:
    import fuse


class CaseFoldingFs(fuse.Operations):
    def __init__(self, backing):
        self.backing = os.path.realpath(backing)

    def real(self, path):
        """The path beneath of the entry that path names, its names matched without regard
        to case; a last name that matches nothing is kept as it is."""
        real = self.backing
        for name in [part for part in path.split("/") if part]:
            exact = os.path.join(real, name)
            if not os.path.lexists(exact) and os.path.isdir(real):
                matches = [entry for entry in os.listdir(real) if entry.casefold() == name.casefold()]
                if matches:
                    exact = os.path.join(real, matches[0])
            real = exact
        return real

    def getattr(self, path, fh=None):
        try:
            info = os.lstat(self.real(path))
        except OSError as error:
            raise fuse.FuseOSError(error.errno)
        return {key: getattr(info, key) for key in
                ("st_mode", "st_ino", "st_nlink", "st_uid", "st_gid", "st_size", "st_atime", "st_mtime", "st_ctime")}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self.real(path))

    def readlink(self, path):
        return os.readlink(self.real(path))

    def access(self, path, mode):
        if not os.access(self.real(path), mode):
            raise fuse.FuseOSError(errno.EACCES)

    def chmod(self, path, mode):
        os.chmod(self.real(path), mode)

    def chown(self, path, uid, gid):
        os.lchown(self.real(path), uid, gid)

    def utimens(self, path, times=None):
        os.utime(self.real(path), times, follow_symlinks=False)

    def mkdir(self, path, mode):
        os.mkdir(self.real(path), mode)

    def rmdir(self, path):
        os.rmdir(self.real(path))

    def unlink(self, path):
        os.unlink(self.real(path))

    def symlink(self, target, source):
        os.symlink(source, self.real(target))

    def rename(self, old, new):
        os.rename(self.real(old), self.real(new))

    def truncate(self, path, length, fh=None):
        os.truncate(self.real(path), length)

    def open(self, path, flags):
        try:
            return os.open(self.real(path), flags)
        except OSError as error:
            raise fuse.FuseOSError(error.errno)

    def create(self, path, mode, fi=None):
        try:
            return os.open(self.real(path), os.O_WRONLY | os.O_CREAT | os.O_EXCL, mode)
        except OSError as error:
            raise fuse.FuseOSError(error.errno)

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        return os.pwrite(fh, data, offset)

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        os.fsync(fh)

    def release(self, path, fh):
        os.close(fh)

    def statfs(self, path):
        info = os.statvfs(self.real(path))
        return {key: getattr(info, key) for key in
                ("f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree", "f_files", "f_flag",
                 "f_frsize", "f_namemax")}


if __name__ == "__main__":
    # use_ino: the inode numbers beneath, not ones the library makes up.
    fuse.FUSE(CaseFoldingFs(sys.argv[1]), sys.argv[2], foreground=True, use_ino=True)
