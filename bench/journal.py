#!/usr/bin/env python3
"""What --journal costs: kestovan on trees of small archives, without and
with a journal, on the machine's disk and on a memory file system.

  bench/journal.py [--work DIR] [--memory DIR] [--runs N] [--trees small-2k,small-20k]
                   [--places disk,tmpfs] [--jobs 1,8]

--work is a folder on the disk (default: the system's temp folder);
--memory one on tmpfs (default /dev/shm, left out when it is not there).
Every run brands a fresh copy of the tree (made before the clock starts);
the journal lies beside the tree. The runs without and with a journal
go in interleaved pairs; prints the median wall time of each and the
median of the paired ratios with their spread (lowest-highest).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_trees  # noqa: E402
import run as bench_run  # noqa: E402


def one_run(binary, comment, tree, scratch, journal, jobs):
    copy = os.path.join(scratch, "tree")
    shutil.copytree(tree, copy, symlinks=True, copy_function=shutil.copy2)
    args = [binary, "/R", comment, copy + "/"]
    if jobs > 1:
        args += ["--jobs", str(jobs)]
    if journal:
        args += ["--journal", os.path.join(scratch, "run.journal")]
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
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    binary = bench_run.build(os.path.join(args.work, "build-release"))[0]
    comment = os.path.join(args.work, "new-comment.txt")
    with open(comment, "wb") as out:
        out.write(b"Branded by the benchmark\r\n")
    wanted = args.places.split(",")
    places = [("disk", args.work)] if "disk" in wanted else []
    if "tmpfs" in wanted and os.path.isdir(args.memory):
        places.append(("tmpfs", os.path.join(args.memory, "kestovan-journal-bench")))
    print("| tree | file system | jobs | without journal (s) | with journal (s) "
          "| paired ratio (spread) | journal size (MB) |")
    print("|---|---|---:|---:|---:|---:|---:|")
    for tree_name in args.trees.split(","):
        for place, folder in places:
            os.makedirs(folder, exist_ok=True)
            tree = make_trees.make_tree(folder, tree_name)
            for jobs in [int(j) for j in args.jobs.split(",")]:
                times = {False: [], True: []}
                ratios = []
                size = 0
                for _ in range(args.runs):
                    for journal in (False, True):
                        scratch = tempfile.mkdtemp(dir=folder, prefix="run-")
                        elapsed, got = one_run(binary, comment, tree, scratch, journal, jobs)
                        times[journal].append(elapsed)
                        size = max(size, got)
                    ratios.append(times[True][-1] / times[False][-1])
                plain = statistics.median(times[False])
                kept = statistics.median(times[True])
                print("| %s | %s | %d | %.3f | %.3f | %.2f (%.2f-%.2f) | %.1f |" % (
                    tree_name, place, jobs, plain, kept, statistics.median(ratios),
                    min(ratios), max(ratios), size / 1e6), flush=True)
            if place == "tmpfs":
                shutil.rmtree(folder)


if __name__ == "__main__":
    main()
