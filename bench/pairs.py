#!/usr/bin/env python3
"""Two builds of kestovan, or two ways of running one, side by side: each
pair runs both on fresh copies of one tree, in turn and in a new random
order, and the ratio of the pair (B's wall time over A's) is taken; the
medians of those ratios, with their spread, say how B stands to A with
the machine's load taken out.

  bench/pairs.py --a LABEL=BINARY[,ARG...] --b LABEL=BINARY[,ARG...]
                 [--tree deep-100k] [--pairs 7] [--work DIR]

Each side is a binary and the arguments that go before the tree and the
comment file, for example --a old=build-old/kestovan
--b jobs1=build-release/kestovan,--jobs,1. Warm page cache only. The
paired ratios of user+sys are given as well.
"""
import argparse
import os
import random
import shutil
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import jobs  # noqa: E402
import make_trees  # noqa: E402


def side(text):
    label, _, command = text.partition("=")
    parts = command.split(",")
    return label, [os.path.abspath(parts[0])] + parts[1:]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--a", required=True, type=side)
    parser.add_argument("--b", required=True, type=side)
    parser.add_argument("--tree", default="deep-100k")
    parser.add_argument("--pairs", type=int, default=7)
    parser.add_argument("--work", default=os.path.join(tempfile.gettempdir(), "kestovan-bench"))
    args = parser.parse_args()
    for name in list(os.environ):
        if name.upper().startswith("KESTOVAN"):
            del os.environ[name]

    os.makedirs(args.work, exist_ok=True)
    measure = jobs.compile_c("measure.c", os.path.join(args.work, "measure"))
    comment = os.path.join(args.work, "new-comment.txt")
    with open(comment, "wb") as out:
        out.write(make_trees.NEW_COMMENT)
    tree = make_trees.make_tree(args.work, args.tree)
    archives = make_trees.TREES[args.tree][0]
    scratch = tempfile.mkdtemp(dir=args.work, prefix="pairs-")
    walls = {args.a[0]: [], args.b[0]: []}
    cpus = {args.a[0]: [], args.b[0]: []}
    rss = {args.a[0]: 0.0, args.b[0]: 0.0}
    ratios = []
    cpu_ratios = []
    load_before = os.getloadavg()
    for pair in range(args.pairs):
        order = [args.a, args.b]
        random.shuffle(order)
        got = {}
        got_cpu = {}
        for label, command in order:
            copy = jobs.fresh_copy(tree, scratch)
            wall, cpu, peak = jobs.one_run(command + [copy + "/", comment], "kestovan", archives,
                                         scratch, measure)
            got[label] = wall
            got_cpu[label] = cpu
            walls[label].append(wall)
            cpus[label].append(cpu)
            rss[label] = max(rss[label], peak)
            print("pair %d  %-12s wall %8.4fs cpu %8.4fs rss %5.1f MB"
                  % (pair + 1, label, wall, cpu, peak), flush=True)
        ratios.append(got[args.b[0]] / got[args.a[0]])
        cpu_ratios.append(got_cpu[args.b[0]] / got_cpu[args.a[0]])
    load_after = os.getloadavg()
    jobs.remove_tree(os.path.join(scratch, "copy"))
    shutil.rmtree(scratch)
    for label in (args.a[0], args.b[0]):
        print("%-12s median wall %.4f s, median user+sys %.4f s, peak RSS %.1f MB"
              % (label, statistics.median(walls[label]), statistics.median(cpus[label]),
                 rss[label]))
    print("%s / %s: median %.3f, spread %.3f-%.3f over %d pairs; load %s to %s" % (
        args.b[0], args.a[0], statistics.median(ratios), min(ratios), max(ratios), len(ratios),
        " ".join("%.1f" % x for x in load_before), " ".join("%.1f" % x for x in load_after)))
    print("%s / %s user+sys: median %.3f, spread %.3f-%.3f" % (
        args.b[0], args.a[0], statistics.median(cpu_ratios), min(cpu_ratios), max(cpu_ratios)))


if __name__ == "__main__":
    main()
