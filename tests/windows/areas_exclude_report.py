#!/usr/bin/env python3
"""The tree of the Windows --areas, --exclude and --report check, and its
checks: the walk's names carry backslashes, patterns match in either case
and with either separator, each area gets its own comment, the excluded
archives keep their bytes and times, and the report says what the log
says.
  areas_exclude_report.py make ROOT
  areas_exclude_report.py check ROOT LOG REPORT
"""
import json
import os
import sys
import zipfile

RUN_COMMENT = b"Stamped under Wine\r\n"
AREA_COMMENT = b"Area under Wine\r\n"
ARCHIVES = ["GAMES.ZIP", "Incoming/NEW.ZIP", "area/A.ZIP", "area/OLD.TMP.ZIP",
            "area/deep/B.ZIP", "area/skip/C.ZIP"]
EXCLUDED = {"Incoming/NEW.ZIP", "area/OLD.TMP.ZIP", "area/skip/C.ZIP"}
STAMP = 1302000031.123456789


def make(root):
    for name in ARCHIVES:
        path = os.path.join(root, "zips2", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with zipfile.ZipFile(path, "w") as archive:
            archive.writestr("a.txt", "alpha " * 50)
        os.utime(path, ns=(1302000031123456789, 1302000031123456789))
    with open(os.path.join(root, "zips2", "area", "kestovan.cmt"), "wb") as f:
        f.write(AREA_COMMENT)


def check(root, log_path, report_path):
    failures = []
    for name in ARCHIVES:
        path = os.path.join(root, "zips2", name)
        with zipfile.ZipFile(path) as archive:
            comment = archive.comment
        if name in EXCLUDED:
            if comment != b"" or os.stat(path).st_mtime_ns != 1302000031123456789:
                failures.append("excluded %s changed" % name)
        else:
            want = AREA_COMMENT if name.startswith("area/") else RUN_COMMENT
            if comment != want:
                failures.append("%s carries %r" % (name, comment))
    log = open(log_path, "rb").read().decode("latin-1").replace("\r", "")
    lines = [line for line in log.split("\n") if line]
    for want in ["Excluded directory:\tIncoming\\", "Excluded directory:\tarea\\skip\\",
                 "Branded OK:\tGAMES.ZIP", "Branded OK:\tarea\\A.ZIP",
                 "Branded OK:\tarea\\deep\\B.ZIP", "Comment used: Area under Wine"]:
        if want not in lines:
            failures.append("no log line %r" % want)
    for line in lines:
        if "NEW.ZIP" in line or "OLD.TMP.ZIP" in line or "C.ZIP" in line:
            failures.append("excluded archive in the log: %r" % line)
    objects = [json.loads(line) for line in open(report_path, encoding="utf-8")]
    shown = ["%s:\t%s" % (o["words"], o["name"]) for o in objects if o["type"] == "archive"]
    logged = [line for line in lines if line.startswith("Branded OK:\t")]
    if shown != logged:
        failures.append("report %r against log %r" % (shown, logged))
    areas = {o["name"]: o["area"] for o in objects if o["type"] == "archive"}
    if areas.get("area\\A.ZIP") != "zips2\\area\\kestovan.cmt" or areas.get("GAMES.ZIP") is not None:
        failures.append("areas in the report: %r" % areas)
    if objects[-1]["type"] != "run" or objects[-1]["branded"] != 3:
        failures.append("last object %r" % objects[-1])
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
        sys.exit(0)
    sys.exit(check(sys.argv[2], sys.argv[3], sys.argv[4]))
