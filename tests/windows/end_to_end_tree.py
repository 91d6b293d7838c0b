"""The end-to-end tree of the Windows suite: made before the runs, checked
after them ("make DIR" or "check WORK"; "add-many DIR" and
"check-parallel WORK" for the runs on several threads)."""
import os
import re
import subprocess
import sys
import time
import zipfile

COMMENT = b"Stamped under Wine\r\n"

# What the first run's log says: (result text, display name).
EXPECTED_FIRST = [
    ("Branded OK", "a.zip"),
    ("Branded OK", "sub\\deeper.ZIP"),
    ("Access denied", "locked.zip"),
    ("Not a .ZIP file", "text.zip"),
    ("Comment header not found", "cut.zip"),
    ("Branded OK", "Caf\u00e9.zip"),
]


def write_zip(path, entries, comment=b""):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in entries:
            archive.writestr(name, data)
        archive.comment = comment


def make(tree):
    zips = os.path.join(tree, "zips")
    os.makedirs(os.path.join(zips, "sub"))
    os.makedirs(os.path.join(zips, ".hidden"))
    write_zip(os.path.join(zips, "a.zip"), [("a.txt", "alpha" * 100)], b"an old comment")
    write_zip(os.path.join(zips, "sub", "deeper.ZIP"), [("d.txt", "delta")])
    write_zip(os.path.join(zips, "locked.zip"), [("l.txt", "lima")])
    write_zip(os.path.join(zips, "Caf\u00e9.zip"), [("c.txt", "charlie")])
    write_zip(os.path.join(zips, ".hidden", "skipped.zip"), [("s.txt", "sierra")])
    write_zip(os.path.join(zips, "data.zipx"), [("x.txt", "x-ray")])
    with open(os.path.join(zips, "text.zip"), "wb") as out:
        out.write(b"plain text, no archive\r\n")
    # A local header and nothing else: no end record to find.
    with open(os.path.join(zips, "cut.zip"), "wb") as out:
        out.write(b"PK\x03\x04" + b"\x00" * 60)
    # Times a Windows volume can hold (100 ns ticks), in the afternoon: an
    # undo puts back exactly these, and none of them reads as a mark.
    afternoon = time.mktime((2001, 5, 17, 14, 37, 10, 0, 0, -1))
    for folder, _, names in os.walk(zips):
        for name in names:
            ticks = int(afternoon) * 1000000000 + 123456700
            os.utime(os.path.join(folder, name), ns=(ticks, ticks))


def add_many(tree):
    """Directories of many archives, nested, some empty, for the runs on
    several threads; made the same each time."""
    many = os.path.join(tree, "zips", "many")
    for top in range(4):
        for low in range(3):
            folder = os.path.join(many, "t%d" % top, "l%d" % low)
            os.makedirs(folder)
            if low == 1:
                continue
            for i in range(12):
                path = os.path.join(folder, "m%02d.zip" % i)
                if i % 5 == 4:
                    with open(path, "wb") as out:
                        out.write(b"not an archive\r\n")
                else:
                    write_zip(path, [("m.txt", "mike %d %d %d" % (top, low, i))], b"old")
    afternoon = time.mktime((2001, 5, 17, 14, 37, 10, 0, 0, -1))
    for folder, _, names in os.walk(many):
        for name in names:
            ticks = int(afternoon) * 1000000000
            os.utime(os.path.join(folder, name), ns=(ticks, ticks))


def branded_bytes(original):
    at = original.rfind(b"PK\x05\x06")
    return original[:at + 20] + len(COMMENT).to_bytes(2, "little") + COMMENT


def fail(message):
    print("FAILED: " + message)
    sys.exit(1)


def check(work):
    first = open(os.path.join(work, "first.log"), "rb").read().decode("utf-8")
    second = open(os.path.join(work, "second.log"), "rb").read().decode("utf-8")
    if "\n" in first.replace("\r\n", ""):
        fail("a log line ends in a bare line feed")
    lines = first.split("\r\n")
    # The header line carries its own CR before the log's CR LF, as on
    # every host.
    if "Processing new ZIP files. Comment from bbs.cmt (OLD)\r" not in lines:
        fail("no header line with (OLD):\n" + first)
    results = [line for line in lines if "\t" in line]
    got = sorted(tuple(line.split(":\t", 1)) for line in results)
    want = sorted(EXPECTED_FIRST)
    if got != want:
        fail("first run's results:\n%s\nwanted:\n%s" % (got, want))
    second_results = [line for line in second.split("\r\n") if "\t" in line]
    tree = os.path.join(work, "tree", "zips")
    before = os.path.join(work, "before", "zips")
    # The locked archive is branded by the second run only.
    for name in ["a.zip", os.path.join("sub", "deeper.ZIP"), "Caf\u00e9.zip", "locked.zip"]:
        path = os.path.join(tree, name)
        data = open(path, "rb").read()
        if data != branded_bytes(open(os.path.join(before, name), "rb").read()):
            fail(name + ": bytes differ from the original with the new comment")
        with zipfile.ZipFile(path) as archive:
            if archive.testzip() is not None or archive.comment != COMMENT:
                fail(name + ": zipfile disagrees")
        if subprocess.run(["unzip", "-tqq", path]).returncode != 0:
            fail(name + ": unzip -t fails")
        # The mark: the two-seconds field cannot hold 31 on this drive, so
        # the old-type mark, 00:00:00 local time, is used.
        stamp = os.stat(path).st_mtime
        local = time.localtime(stamp)
        if (local.tm_hour, local.tm_min, local.tm_sec) != (0, 0, 0):
            fail(name + ": not marked 00:00:00 but %s" % time.strftime("%H:%M:%S", local))
    for name in ["text.zip", "cut.zip", "data.zipx",
                 os.path.join(".hidden", "skipped.zip")]:
        if open(os.path.join(tree, name), "rb").read() != open(os.path.join(before, name), "rb").read():
            fail(name + ": changed")
    # The second run: the locked archive is writable now and is branded; every
    # marked one is passed by without a line.
    if sorted(second_results) != sorted(["Branded OK:\tlocked.zip", "Not a .ZIP file:\ttext.zip",
                                         "Comment header not found:\tcut.zip"]):
        fail("second run's results: %s" % second_results)


def every_file(root):
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            yield os.path.relpath(path, root), path


def result_lines(log):
    return sorted(line for line in log.split("\r\n") if "\t" in line)


def check_dry_and_undo(work):
    before = os.path.join(work, "before")
    dry = open(os.path.join(work, "dry.log"), "rb").read().decode("utf-8")
    want = sorted(("Would be branded:\t" if text == "Branded OK" else text + ":\t") + name
                  for text, name in EXPECTED_FIRST if name != "locked.zip")
    # Root may write the read-only archive; the dry run judges by its
    # attribute, which only the first run's tree had.
    want = sorted(want + ["Would be branded:\tlocked.zip"])
    if result_lines(dry) != want:
        fail("dry run's results:\n%s\nwanted:\n%s" % (result_lines(dry), want))
    for folder in ["dry", "journalled"]:
        for relative, path in every_file(before):
            there = os.path.join(work, folder, relative)
            if open(there, "rb").read() != open(path, "rb").read():
                fail("%s: %s differs from the tree as made" % (folder, relative))
            if os.stat(there).st_mtime_ns != os.stat(path).st_mtime_ns:
                fail("%s: %s has another time: %d, made %d" % (folder, relative, os.stat(there).st_mtime_ns, os.stat(path).st_mtime_ns))
    journal = open(os.path.join(work, "journal.log"), "rb").read().decode("utf-8")
    branded = [line for line in result_lines(journal) if line.startswith("Branded OK:")]
    if len(branded) != 4:
        fail("journalled run's results: %s" % result_lines(journal))
    undo = open(os.path.join(work, "undo.log"), "rb").read().decode("utf-8")
    restored = sorted(line.split("\t", 1)[1] for line in result_lines(undo))
    if restored != sorted(["a.zip", "sub\\deeper.ZIP", "Caf\u00e9.zip", "locked.zip"]):
        fail("undo's lines: %s" % result_lines(undo))
    if "4 files restored, 0 already as before, 0 not restored.\r\r\n" not in undo:
        fail("undo's summary: %r" % undo)


def check_native(work):
    # The same archives out of both programs; the log lines differ only in
    # the separator of the display names.
    for relative, path in every_file(os.path.join(work, "before")):
        if relative == "bbs.cmt":
            continue
        windows = open(os.path.join(work, "tree", relative), "rb").read()
        native = open(os.path.join(work, "native", relative), "rb").read()
        if windows != native:
            fail(relative + ": the two programs wrote different bytes")
    first = open(os.path.join(work, "first.log"), "rb").read().decode("utf-8")
    native_log = open(os.path.join(work, "native.log"), "rb").read().decode("utf-8")
    if [line.replace("\\", "/") for line in result_lines(first)] != result_lines(native_log):
        fail("result lines differ:\n%s\n%s" % (result_lines(first), result_lines(native_log)))


def check_parallel(work):
    # The log of the run on several threads is the serial run's, line for
    # line in the same order, but for the start time, the switch and the
    # summary's time and rates; the archives are the same bytes.
    def comparable(name):
        text = open(os.path.join(work, name), "rb").read().decode("utf-8")
        lines = text.split("\r\n")[1:]
        lines = [line.replace("--jobs 4 ", "") for line in lines]
        return [re.sub(r"branded in [0-9.]+ seconds\. \[[0-9]+ files/s [0-9]+ kb/s\]", "T", line)
                for line in lines]
    serial, parallel = comparable("serial.log"), comparable("parallel.log")
    if serial != parallel:
        fail("logs differ:\n%s\n%s" % ("\n".join(serial), "\n".join(parallel)))
    if sum(1 for line in serial if line.startswith("Branded OK:")) < 30:
        fail("too few archives branded:\n%s" % "\n".join(serial))
    for relative, path in every_file(os.path.join(work, "serial")):
        there = os.path.join(work, "parallel", relative)
        if open(there, "rb").read() != open(path, "rb").read():
            fail(relative + ": the parallel run wrote other bytes")
        if os.stat(there).st_mtime_ns != os.stat(path).st_mtime_ns:
            fail(relative + ": the parallel run left another time")


def add_long(tree):
    """An archive whose old comment is the longest there can be."""
    path = os.path.join(tree, "zips", "long.zip")
    write_zip(path, [("l.txt", "lima" * 50)], b"k" * 65535)
    os.utime(path, ns=(990000000123456700, 990000000123456700))


def same_files(one, other):
    for relative, path in every_file(one):
        there = os.path.join(other, relative)
        if open(there, "rb").read() != open(path, "rb").read():
            fail("%s: bytes differ" % there)
        if os.stat(there).st_mtime_ns != os.stat(path).st_mtime_ns:
            fail("%s: another time" % there)


def check_list_and_strip(work):
    made = os.path.join(work, "peers-made", "zips")
    listed = open(os.path.join(work, "list.log"), "rb").read().decode("utf-8")
    want = sorted(["Other comment:\ta.zip\t14 bytes, not marked\tan old comment",
                   "No comment:\tsub\\deeper.ZIP\tnot marked",
                   "No comment:\tlocked.zip\tnot marked",
                   "No comment:\tCaf\u00e9.zip\tnot marked",
                   "Not a .ZIP file:\ttext.zip",
                   "Comment header not found:\tcut.zip",
                   "Comment header not found:\tlong.zip"])
    if result_lines(listed) != want:
        fail("list's lines:\n%s\nwanted:\n%s" % (result_lines(listed), want))
    if "4 files listed: 3 no comment, 0 this comment, 1 other, 0 marked.\r\r\n" not in listed:
        fail("list's summary: %r" % listed)
    parallel = open(os.path.join(work, "list4.log"), "rb").read().decode("utf-8")
    if listed.split("\r\n")[2:] != parallel.split("\r\n")[2:]:
        fail("the list on four threads differs:\n%s" % parallel)
    stripped = open(os.path.join(work, "strip.log"), "rb").read().decode("utf-8")
    if sorted(line for line in result_lines(stripped) if line.startswith("Stripped OK:")) != \
            ["Stripped OK:\ta.zip", "Stripped OK:\tlong.zip"]:
        fail("strip's lines: %s" % result_lines(stripped))
    for name in ["a.zip", "long.zip"]:
        path = os.path.join(work, "stripped", name)
        with zipfile.ZipFile(path) as archive:
            if archive.testzip() is not None or archive.comment != b"":
                fail(name + ": not stripped")
        if subprocess.run(["unzip", "-tqq", path]).returncode != 0:
            fail(name + ": unzip -t fails after the strip")
        if os.stat(path).st_mtime_ns != os.stat(os.path.join(made, name)).st_mtime_ns:
            fail(name + ": the strip moved its time")
    undo = open(os.path.join(work, "strip-undo.log"), "rb").read().decode("utf-8")
    if "2 files restored, 0 already as before, 0 not restored.\r\r\n" not in undo:
        fail("strip undo's summary: %r" % undo)
    # The list wrote nothing, and the undo put back every byte and time.
    same_files(made, os.path.join(work, "peers", "zips"))


def check_reach_and_skip(work):
    reach = open(os.path.join(work, "reach.log"), "rb").read().decode("utf-8")
    branded = sorted(line for line in result_lines(reach) if line.startswith("Branded OK:"))
    want = sorted("Branded OK:\t" + name for name in
                  ["a.zip", "sub\\deeper.ZIP", "locked.zip", "Caf\u00e9.zip", "long.zip"])
    if branded != want:
        fail("reach full's lines: %s" % result_lines(reach))
    with zipfile.ZipFile(os.path.join(work, "peers", "zips", "long.zip")) as archive:
        if archive.testzip() is not None or archive.comment != COMMENT:
            fail("long.zip: not branded")
    skip = open(os.path.join(work, "skip.log"), "rb").read().decode("utf-8")
    if sorted(result_lines(skip)) != sorted(["Not a .ZIP file:\ttext.zip",
                                             "Comment header not found:\tcut.zip"]):
        fail("skip-same's lines: %s" % result_lines(skip))
    copy = os.path.join(work, "peers", "zips", "copy.zip")
    before = os.path.join(work, "copy-before.zip")
    if open(copy, "rb").read() != open(before, "rb").read() or \
            os.stat(copy).st_mtime_ns != os.stat(before).st_mtime_ns:
        fail("copy.zip: changed by --skip-same")


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "add-long":
        add_long(sys.argv[2])
        sys.exit(0)
    if len(sys.argv) > 2 and sys.argv[1] == "check-list-and-strip":
        check_list_and_strip(sys.argv[2])
        sys.exit(0)
    if len(sys.argv) > 2 and sys.argv[1] == "check-reach-and-skip":
        check_reach_and_skip(sys.argv[2])
        sys.exit(0)
    if sys.argv[1] == "make":
        make(sys.argv[2])
    elif sys.argv[1] == "add-many":
        add_many(sys.argv[2])
    elif sys.argv[1] == "check-parallel":
        check_parallel(sys.argv[2])
    elif sys.argv[1] == "check-dry-and-undo":
        check_dry_and_undo(sys.argv[2])
    elif sys.argv[1] == "check-native":
        check_native(sys.argv[2])
    else:
        check(sys.argv[2])
