#!/usr/bin/env python3
"""Archive helper for the tests: builds archives with the standard zipfile
module and reads them back the way a real ZIP reader does.

  zip_tool.py make OUT COMMENT_HEX [--zip64] [--stored] NAME=DATA_HEX...
      (--zip64 gives the entries Zip64 extra fields; the writer adds the
      Zip64 end records only where sizes need them)
  zip_tool.py comment PATH      prints the comment as hex
  zip_tool.py check PATH NAME=DATA_HEX...   exit 0 when every entry reads back
  zip_tool.py view PATH         prints each entry's name, size and CRC and
      a digest of its data, or why it cannot be read; the comment is left out
"""
import hashlib
import sys
import zipfile


def entries(args):
    for arg in args:
        name, _, data = arg.partition("=")
        yield name, bytes.fromhex(data)


def make(out, comment_hex, rest):
    zip64 = "--zip64" in rest
    stored = "--stored" in rest
    rest = [a for a in rest if not a.startswith("--")]
    method = zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED
    with zipfile.ZipFile(out, "w", method, allowZip64=True) as archive:
        for name, data in entries(rest):
            if zip64:
                with archive.open(name, "w", force_zip64=True) as entry:
                    entry.write(data)
            else:
                archive.writestr(name, data)
        archive.comment = bytes.fromhex(comment_hex)


def comment(path):
    with zipfile.ZipFile(path) as archive:
        print(archive.comment.hex())


def check(path, rest):
    with zipfile.ZipFile(path) as archive:
        if archive.testzip() is not None:
            sys.exit(1)
        want = dict(entries(rest))
        names = archive.namelist()
        if sorted(names) != sorted(want):
            sys.exit(2)
        for name in names:
            if archive.read(name) != want[name]:
                sys.exit(3)


def view(path):
    try:
        with zipfile.ZipFile(path) as archive:
            for info in archive.infolist():
                try:
                    data = hashlib.sha256(archive.read(info)).hexdigest()
                except Exception as error:  # any failure is part of the view
                    data = "unreadable " + type(error).__name__
                print(info.filename, info.file_size, "%08x" % info.CRC, data)
    except Exception as error:
        print("not opened", type(error).__name__)


def main():
    command = sys.argv[1]
    try:
        if command == "make":
            make(sys.argv[2], sys.argv[3], sys.argv[4:])
        elif command == "comment":
            comment(sys.argv[2])
        elif command == "check":
            check(sys.argv[2], sys.argv[3:])
        elif command == "view":
            view(sys.argv[2])
        else:
            sys.exit(64)
    except zipfile.BadZipFile as error:
        print("bad zip:", error, file=sys.stderr)
        sys.exit(10)


main()
