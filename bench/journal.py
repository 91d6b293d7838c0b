#!/usr/bin/env python3
"""What --journal costs: kestovan on trees of small archives, without and
with a journal, on the machine's disk and on a memory file system.

  bench/journal.py [--work DIR] [--memory DIR] [--runs N] [--trees small-2k,small-20k]
                   [--places disk,tmpfs] [--jobs 1,8] [--floor]

--work is a folder on the disk (default: the system's temp folder);
--memory one on tmpfs (default /dev/shm, left out when it is not there).
Every run brands a fresh copy of the tree (made before the clock starts);
the journal lies beside the tree. The runs without and with a journal
go in interleaved pairs; prints the median wall time of each and the
median of the paired ratios with their spread (lowest-highest), and the
load average as the series ends. The copy is flushed to the disk before
the clock starts, so that neither run pays for writing it back.

--floor adds, for one job, the same pairs of bench/journal_floor.c: the
plain floor against the journal's floor, which writes entries of the same
size in batches of 1024 archives with one flush each, and opens each
archive again for its rewrite as a journalled run does: what the disk
itself costs a journal that keeps its promise. A second floor holds each
batch's archives open from the look to the rewrite instead.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# The archives a journal batch of kestovan holds at most (JournalBatchCount).
FLOOR_BATCH = 1024

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_trees  # noqa: E402
import run as bench_run  # noqa: E402


def one_run(binary, comment, tree, scratch, journal, jobs, floor=None, keep=False):
    copy = os.path.join(scratch, "tree")
    shutil.copytree(tree, copy, symlinks=True, copy_function=shutil.copy2)
    if floor is not None:
        args = [floor, copy, comment, os.path.join(scratch, "run.journal"),
                str(FLOOR_BATCH if journal else 0), "0", "1" if keep else "0"]
    else:
        args = [binary, "/R", comment, copy + "/"]
        if jobs > 1:
            args += ["--jobs", str(jobs)]
        if journal:
            args += ["--journal", os.path.join(scratch, "run.journal")]
    os.sync()
    start = time.perf_counter()
    subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, env={"PATH": "/usr/bin:/bin"}, check=True)
    elapsed = time.perf_counter() - start
    size = os.path.getsize(os.path.join(scratch, "run.journal")) if journal else 0
    shutil.rmtree(scratch)
    return elapsed, size


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", default=os.path.join(tempfile.gettempdir(), "kestovan-bench"))
    parser.add_argument("--memory", default="/dev/shm")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--trees", default="small-2k,small-20k")
    parser.add_argument("--places", default="disk,tmpfs")
    parser.add_argument("--jobs", default="1,8")
    parser.add_argument("--floor", action="store_true")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    build_dir = os.path.join(args.work, "build-release")
    binary = bench_run.build(build_dir)[0]
    floor = os.path.join(build_dir, "journal_floor")
    subprocess.run(["cc", "-O2", "-o", floor, os.path.join(HERE, "journal_floor.c")], check=True)
    comment = os.path.join(args.work, "new-comment.txt")
    with open(comment, "wb") as out:
        out.write(b"Branded by the benchmark\r\n")
    wanted = args.places.split(",")
    places = [("disk", args.work)] if "disk" in wanted else []
    if "tmpfs" in wanted and os.path.isdir(args.memory):
        places.append(("tmpfs", os.path.join(args.memory, "kestovan-journal-bench")))
    print("| tree | file system | run | jobs | without journal (s) | with journal (s) "
          "| paired ratio (spread) | journal size (MB) | load |")
    print("|---|---|---|---:|---:|---:|---:|---:|---:|")
    for tree_name in args.trees.split(","):
        for place, folder in places:
            os.makedirs(folder, exist_ok=True)
            tree = make_trees.make_tree(folder, tree_name)
            series = [("kestovan", jobs, None, False) for jobs in
                      [int(j) for j in args.jobs.split(",")]]
            if args.floor:
                series.append(("floor", 1, floor, False))
                series.append(("floor, kept open", 1, floor, True))
            for what, jobs, floor_binary, keep in series:
                times = {False: [], True: []}
                ratios = []
                size = 0
                for _ in range(args.runs):
                    for journal in (False, True):
                        scratch = tempfile.mkdtemp(dir=folder, prefix="run-")
                        elapsed, got = one_run(binary, comment, tree, scratch, journal, jobs,
                                               floor_binary, keep)
                        times[journal].append(elapsed)
                        size = max(size, got)
                    ratios.append(times[True][-1] / times[False][-1])
                plain = statistics.median(times[False])
                kept = statistics.median(times[True])
                print("| %s | %s | %s | %d | %.3f | %.3f | %.2f (%.2f-%.2f) | %.1f | %.1f |" % (
                    tree_name, place, what, jobs, plain, kept, statistics.median(ratios),
                    min(ratios), max(ratios), size / 1e6, os.getloadavg()[0]), flush=True)
            if place == "tmpfs":
                shutil.rmtree(folder)


if __name__ == "__main__":
    main()
