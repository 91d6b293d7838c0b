#!/usr/bin/env python3
"""Reads a kestovan journal by its documented format, on its own, and
prints it as JSON (byte fields as hex):

  journal_read.py JOURNAL
  journal_read.py --lines JOURNAL   one line per entry, tab-separated: walk
      path, length, seconds, nanoseconds, mode (octal), record offset,
      tail (hex), and from version 2 on the seconds and nanoseconds the
      rewrite leaves; first a line "header", comment (hex), torn (0 or 1),
      closed (0 or 1)

  {"version": 2, "header": {...}, "entries": [...], "torn": bool,
   "done": {...} or null}

"done" is the closing record's counters and end time. "torn" says that
bytes after the last whole record were left over (a
record cut short or failing its checksum). Exit 1 when the file does not
begin with a whole journal header.
"""
import json
import struct
import sys
import zlib


class Body:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, count):
        if self.at + count > len(self.data):
            raise ValueError("field past the body")
        piece = self.data[self.at:self.at + count]
        self.at += count
        return piece

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def u64(self):
        return struct.unpack("<Q", self.take(8))[0]

    def text(self):
        return self.take(self.u32())


def read(path):
    data = open(path, "rb").read()
    if data[:8] != b"KESTJRNL" or len(data) < 12:
        return None
    version = struct.unpack("<I", data[8:12])[0]
    at = 12
    records = []
    while at + 12 <= len(data):
        tag = data[at:at + 4]
        length = struct.unpack("<I", data[at + 4:at + 8])[0]
        end = at + 8 + length
        if end + 4 > len(data):
            break
        crc = struct.unpack("<I", data[end:end + 4])[0]
        if zlib.crc32(data[at:end]) != crc:
            break
        records.append((tag, Body(data[at + 8:end])))
        at = end + 4
    torn = at != len(data)
    if not records or records[0][0] != b"HEAD":
        return None
    head = records[0][1]
    header = {
        "time": head.u64(),
        "date": head.text().decode("latin-1"),
        "comment": head.text().hex(),
        "arguments": head.text().decode("utf-8", "replace"),
        "directory": head.text().decode("utf-8", "replace"),
    }
    entries = []
    done = None
    for tag, body in records[1:]:
        if tag == b"DONE":
            done = {"branded": body.u32(), "kilobytes": body.u64(), "problems": body.u32(),
                    "other_errors": body.u32(), "end_time": body.u64()}
            continue
        if tag != b"FILE":
            continue
        entry = {
            "walk_path": body.text().decode("utf-8", "surrogateescape"),
            "absolute_path": body.text().decode("utf-8", "surrogateescape"),
            "device": body.u64(),
            "inode": body.u64(),
            "length": body.u64(),
            "seconds": body.u64(),
            "nanoseconds": body.u32(),
            "mode": body.u32(),
            "record_offset": body.u64(),
            "tail": body.text().hex(),
        }
        if version >= 2:
            entry["left_seconds"] = struct.unpack("<q", body.take(8))[0]
            entry["left_nanoseconds"] = body.u32()
        entries.append(entry)
    return {"version": version, "header": header, "entries": entries, "torn": torn,
            "done": done}


def main():
    lines = sys.argv[1] == "--lines"
    journal = read(sys.argv[-1])
    if journal is None:
        print("not a journal", file=sys.stderr)
        return 1
    if not lines:
        print(json.dumps(journal))
        return 0
    print("header\t%s\t%d\t%d" % (journal["header"]["comment"], journal["torn"],
                                  journal["done"] is not None))
    for e in journal["entries"]:
        fields = [e["walk_path"], str(e["length"]), str(e["seconds"]),
                  str(e["nanoseconds"]), "%o" % e["mode"], str(e["record_offset"]), e["tail"]]
        if "left_seconds" in e:
            fields += [str(e["left_seconds"]), str(e["left_nanoseconds"])]
        print("\t".join(fields))
    return 0


if __name__ == "__main__":
    sys.exit(main())
