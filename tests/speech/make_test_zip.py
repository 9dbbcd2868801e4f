#!/usr/bin/env python3
"""Builds the ZIP archives the download tests serve.

Usage: make_test_zip.py OUTPUT METHOD ENTRY...

METHOD is one of stored, deflate, bzip2, lzma (Python's zipfile), xz, deflate64 (7-Zip) or
zstd (written here, the data compressed by the zstd tool). Each ENTRY is NAME=FILE, the file's
bytes and permission bits stored under NAME, or NAME->TARGET, a symbolic link (zipfile only),
or NAME/ , an empty folder (zipfile only). NAME=FILE#MODE stores the octal MODE as the entry's
Unix mode instead (file type bits included or not), and NAME=FILE#dos stores no Unix mode at all,
as archivers on MS-DOS and Windows do (zipfile only).
"""

import os
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

ZIPFILE_METHODS = {
    "stored": zipfile.ZIP_STORED,
    "deflate": zipfile.ZIP_DEFLATED,
    "bzip2": zipfile.ZIP_BZIP2,
    "lzma": zipfile.ZIP_LZMA,
}
SEVEN_ZIP_METHODS = {"xz": "XZ", "deflate64": "Deflate64"}
METHOD_ZSTD = 93


def parse_entries(args):
    entries = []
    for arg in args:
        if "->" in arg:
            name, target = arg.split("->", 1)
            entries.append(("link", name, target))
        elif arg.endswith("/") and "=" not in arg:
            entries.append(("dir", arg, None))
        elif "#" in arg:
            name, rest = arg.split("=", 1)
            path, mode = rest.rsplit("#", 1)
            entries.append(("moded", name, (path, mode)))
        else:
            name, path = arg.split("=", 1)
            entries.append(("file", name, path))
    return entries


def with_zipfile(out, method, entries):
    with zipfile.ZipFile(out, "w", compression=ZIPFILE_METHODS[method]) as z:
        for kind, name, value in entries:
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.create_system = 3
            info.compress_type = ZIPFILE_METHODS[method]
            if kind == "link":
                info.external_attr = (stat.S_IFLNK | 0o777) << 16
                z.writestr(info, value)
            elif kind == "dir":
                info.external_attr = (stat.S_IFDIR | 0o755) << 16 | 0x10
                z.writestr(info, b"")
            elif kind == "moded":
                path, mode = value
                if mode == "dos":
                    info.create_system = 0
                    info.external_attr = 0
                else:
                    info.external_attr = int(mode, 8) << 16
                with open(path, "rb") as f:
                    z.writestr(info, f.read())
            else:
                mode = os.stat(value).st_mode
                info.external_attr = (stat.S_IFREG | stat.S_IMODE(mode)) << 16
                with open(value, "rb") as f:
                    z.writestr(info, f.read())


def with_seven_zip(out, method, entries):
    # 7-Zip takes the names from the files it is given, so lay them out under those names.
    work = tempfile.mkdtemp()
    try:
        names = []
        for kind, name, value in entries:
            if kind != "file":
                raise SystemExit("7-Zip entries must be files")
            dest = os.path.join(work, name)
            os.makedirs(os.path.dirname(dest) or work, exist_ok=True)
            shutil.copy2(value, dest)
            names.append(name)
        out = os.path.abspath(out)
        if os.path.exists(out):
            os.remove(out)
        seven = shutil.which("7zz") or shutil.which("7z")
        subprocess.run([seven, "a", "-tzip", "-mm=" + SEVEN_ZIP_METHODS[method], out] + names,
                       cwd=work, check=True, stdout=subprocess.DEVNULL)
    finally:
        shutil.rmtree(work)


def with_zstd(out, entries):
    """Writes the archive by hand, as Python's zipfile has no Zstandard."""
    local_parts, directory = [], []
    offset = 0
    dos_time, dos_date = 0, (44 << 9) | (1 << 5) | 1
    for kind, name, value in entries:
        if kind != "file":
            raise SystemExit("zstd entries must be files")
        with open(value, "rb") as f:
            data = f.read()
        packed = subprocess.run(["zstd", "-q", "-c", value], check=True, stdout=subprocess.PIPE).stdout
        crc = zlib.crc32(data) & 0xFFFFFFFF
        raw = name.encode()
        local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 63, 0, METHOD_ZSTD, dos_time, dos_date,
                            crc, len(packed), len(data), len(raw), 0) + raw + packed
        mode = stat.S_IFREG | stat.S_IMODE(os.stat(value).st_mode)
        directory.append(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, (3 << 8) | 63, 63, 0, METHOD_ZSTD,
                                     dos_time, dos_date, crc, len(packed), len(data), len(raw), 0, 0, 0, 0,
                                     mode << 16, offset) + raw)
        local_parts.append(local)
        offset += len(local)
    cd = b"".join(directory)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(directory), len(directory), len(cd), offset, 0)
    with open(out, "wb") as f:
        f.write(b"".join(local_parts) + cd + end)


def main():
    if len(sys.argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    out, method, entries = sys.argv[1], sys.argv[2], parse_entries(sys.argv[3:])
    if method in ZIPFILE_METHODS:
        with_zipfile(out, method, entries)
    elif method in SEVEN_ZIP_METHODS:
        with_seven_zip(out, method, entries)
    elif method == "zstd":
        with_zstd(out, entries)
    else:
        sys.stderr.write("unknown method %s\n" % method)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
