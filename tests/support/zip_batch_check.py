#!/usr/bin/env python3
"""Checks many archives in one process, as a real reader would.

  zip_batch_check.py COMMENT_HEX[,COMMENT_HEX...] < NUL-separated paths

For each archive: zipfile opens it, testzip finds every entry's data
sound, and its comment is one of the given ones. Prints one line per
archive that fails ("bad REASON PATH") and one per archive whose file goes
on past the end of its comment ("extra BYTES PATH"), then "checked N".
Exits 1 when any archive failed.
"""
import sys
import zipfile


def main():
    comments = [bytes.fromhex(c) for c in sys.argv[1].split(",")]
    paths = [p for p in sys.stdin.buffer.read().split(b"\0") if p]
    failed = 0
    for raw in paths:
        path = raw.decode("utf-8", "surrogateescape")
        reason = None
        try:
            with zipfile.ZipFile(path) as archive:
                if archive.testzip() is not None:
                    reason = "entry"
                elif archive.comment not in comments:
                    reason = "comment"
        except (zipfile.BadZipFile, OSError, ValueError, EOFError) as error:
            reason = "open:" + type(error).__name__
        if reason:
            failed += 1
            print("bad", reason, path)
            continue
        with open(path, "rb") as f:
            data = f.read()
        at = data.rfind(b"PK\x05\x06")
        length = int.from_bytes(data[at + 20:at + 22], "little")
        extra = len(data) - (at + 22 + length)
        if extra:
            print("extra", extra, path)
    print("checked", len(paths))
    sys.exit(1 if failed else 0)


main()
