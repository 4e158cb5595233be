#!/usr/bin/python3
# A read-only file system over SOURCE whose reads do not answer until RELEASE exists (45 s at most): a
# network share or a disk that stopped answering, for the tests. Opens and listings answer at once (Wine's server opens
# files itself, and an open that blocks would stop every Wine process).
# usage: stalling_files.py SOURCE MOUNTPOINT RELEASE
import errno
import os
import sys
import time

from fusepy import FUSE, FuseOSError, Operations


class Stalling(Operations):
    def __init__(self, source, release):
        self.source = source
        self.release_file = release

    def _path(self, path):
        return os.path.join(self.source, path.lstrip('/'))

    def getattr(self, path, fh=None):
        try:
            st = os.lstat(self._path(path))
        except OSError as error:
            raise FuseOSError(error.errno)
        return {key: getattr(st, key) for key in
                ('st_mode', 'st_nlink', 'st_size', 'st_uid', 'st_gid', 'st_atime', 'st_mtime', 'st_ctime')}

    def readdir(self, path, fh):
        return ['.', '..'] + os.listdir(self._path(path))

    def open(self, path, flags):
        if flags & (os.O_WRONLY | os.O_RDWR):
            raise FuseOSError(errno.EROFS)
        return os.open(self._path(path), os.O_RDONLY)

    def read(self, path, size, offset, fh):
        # At most 45 s: a reader that cannot be interrupted (a regression that reads on the dialog's thread)
        # then fails its test instead of holding it, and CTest, past every time-out.
        deadline = time.monotonic() + 45
        while not os.path.exists(self.release_file) and time.monotonic() < deadline:
            time.sleep(0.05)
        return os.pread(fh, size, offset)

    def release(self, path, fh):
        os.close(fh)
        return 0


if __name__ == '__main__':
    source, mountpoint, release = sys.argv[1:4]
    FUSE(Stalling(source, release), mountpoint, foreground=True, nothreads=False, ro=True, direct_io=True)
