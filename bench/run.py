#!/usr/bin/env python3
"""Benchmark: kestovan against the floor (bare system calls), the floor
with the listing status and the lock that kestovan needs (floor-checked),
Info-ZIP's `zip -z` on each archive, and a one-process Python zipfile
script.

  bench/run.py [--work DIR] [--runs N] [--trees small-2k,...] [--tools ...]
               [--results bench/RESULTS.md]

It builds a release kestovan and the floor program, makes the trees (once;
they are kept in the work folder), and for every tree and tool runs the
tool several times, each on a fresh copy of the tree (copies are made
before the clock starts). It prints the median wall time, user+sys time,
peak resident memory, archives per second, the ratio to the floor and the
system calls per archive (one more run under `strace -c -f`).
"""
import argparse
import datetime
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import make_trees  # noqa: E402

TOOLS = ["floor", "floor-checked", "kestovan", "zip", "python"]


def build(build_dir):
    subprocess.run(["cmake", "-S", REPO, "-B", build_dir, "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Release", "-DKESTOVAN_TESTS=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir], check=True, stdout=subprocess.DEVNULL)
    floor = os.path.join(build_dir, "floor")
    subprocess.run(["cc", "-O2", "-o", floor, os.path.join(HERE, "floor.c")], check=True)
    checked = os.path.join(build_dir, "floor-checked")
    subprocess.run(["cc", "-O2", "-DWITH_STATUS_AND_LOCK", "-o", checked, os.path.join(HERE, "floor.c")],
                   check=True)
    measure = os.path.join(build_dir, "measure")
    subprocess.run(["cc", "-O2", "-o", measure, os.path.join(HERE, "measure.c")], check=True)
    return os.path.join(build_dir, "kestovan"), floor, measure, checked


def command_for(tool, root, comment, binaries, scratch):
    kestovan, floor, _, checked = binaries
    if tool == "kestovan":
        return [kestovan, root + "/", comment], os.path.join(scratch, "kestovan.log"), \
            os.path.join(scratch, "kestovan.console")
    if tool == "floor":
        return [floor, root, comment], os.path.join(scratch, "floor.out"), \
            os.path.join(scratch, "floor.err")
    if tool == "floor-checked":
        return [checked, root, comment], os.path.join(scratch, "floor.out"), \
            os.path.join(scratch, "floor.err")
    if tool == "zip":
        script = 'for f; do zip -qz "$f" < "$0"; done'
        return ["find", root, "-name", "*.zip", "-exec", "sh", "-c", script, comment, "{}", "+"], \
            os.path.join(scratch, "zip.out"), os.path.join(scratch, "zip.err")
    if tool == "python":
        return [sys.executable, os.path.join(HERE, "set_comment.py"), root, comment], \
            os.path.join(scratch, "python.out"), os.path.join(scratch, "python.err")
    raise ValueError(tool)


def run_once(argv, out_path, err_path, cwd, measure):
    # The measuring launcher writes its line on its own standard error, which
    # the command's standard error shares; take the line from the end.
    with open(out_path, "ab") as out, open(err_path, "ab") as err:
        err_start = err.tell()
        subprocess.run([measure] + argv, stdout=out, stderr=err, stdin=subprocess.DEVNULL,
                       cwd=cwd, check=True)
    with open(err_path, "rb") as err:
        err.seek(err_start)
        lines = [l for l in err.read().decode("latin-1").splitlines() if l.startswith("MEASURE ")]
    _, wall, cpu, rss_kb, status = lines[-1].split()
    if int(status) != 0:
        raise RuntimeError("%s exited with %s" % (argv[0], status))
    return float(wall), float(cpu), int(rss_kb) / 1024.0


def fresh_copy(tree, scratch):
    copy = os.path.join(scratch, "copy")
    if os.path.exists(copy):
        shutil.rmtree(copy)
    subprocess.run(["cp", "-a", tree, copy], check=True)
    subprocess.run(["sync"], check=True)
    return copy


def system_calls(argv, out_path, err_path, cwd, scratch):
    if shutil.which("strace") is None:
        return None
    trace = os.path.join(scratch, "strace.txt")
    with open(out_path, "ab") as out, open(err_path, "ab") as err:
        subprocess.run(["strace", "-c", "-f", "-o", trace] + argv, stdout=out, stderr=err,
                       stdin=subprocess.DEVNULL, cwd=cwd, check=True)
    with open(trace) as report:
        for line in report:
            match = re.match(r"^\s*100\.00\s+\S+\s+\S+\s+(\d+)\s+(\d+)?\s*total", line)
            if match:
                return int(match.group(1))
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", default=os.path.join(tempfile.gettempdir(), "kestovan-bench"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--trees", default="small-2k,small-20k,medium-200,large-20")
    parser.add_argument("--tools", default=",".join(TOOLS))
    parser.add_argument("--results", default=None, help="write the table here as Markdown")
    args = parser.parse_args()

    os.makedirs(args.work, exist_ok=True)
    binaries = build(os.path.join(args.work, "build-release"))
    comment = os.path.join(args.work, "new-comment.txt")
    rows = []
    for tree_name in args.trees.split(","):
        tree = make_trees.make_tree(args.work, tree_name)
        with open(comment, "wb") as out:
            out.write(make_trees.NEW_COMMENT)
        archives = make_trees.TREES[tree_name][0]
        runs = args.runs if make_trees.TREES[tree_name][1] < 50 * 1024 * 1024 else max(3, args.runs // 2)
        floor_wall = None
        for tool in args.tools.split(","):
            scratch = tempfile.mkdtemp(dir=args.work, prefix="run-")
            walls, cpus, rss = [], [], []
            for _ in range(runs):
                copy = fresh_copy(tree, scratch)
                argv, out_path, err_path = command_for(tool, copy, comment, binaries, scratch)
                wall, cpu, peak = run_once(argv, out_path, err_path, scratch, binaries[2])
                walls.append(wall)
                cpus.append(cpu)
                rss.append(peak)
            copy = fresh_copy(tree, scratch)
            argv, out_path, err_path = command_for(tool, copy, comment, binaries, scratch)
            calls = system_calls(argv, out_path, err_path, scratch, scratch)
            shutil.rmtree(scratch)
            wall = statistics.median(walls)
            if tool == "floor":
                floor_wall = wall
            row = {
                "tree": tree_name, "tool": tool, "wall": wall, "cpu": statistics.median(cpus),
                "rss": max(rss), "rate": archives / wall,
                "calls": (calls / archives) if calls is not None else None,
            }
            rows.append(row)
            print_row(row, floor_wall)
        for row in rows:
            if row["tree"] == tree_name:
                row["ratio"] = row["wall"] / floor_wall if floor_wall else None
    table = markdown(rows)
    print()
    print(table)
    if args.results:
        with open(args.results, "w") as out:
            out.write("# Benchmark results\n\n")
            out.write("Run on %s, %d cores, with `bench/run.py --runs %d`.\n\n"
                      % (datetime.date.today().isoformat(), os.cpu_count(), args.runs))
            out.write(table + "\n")


def print_row(row, floor_wall):
    ratio = row["wall"] / floor_wall if floor_wall else float("nan")
    calls = "%.1f" % row["calls"] if row["calls"] is not None else "-"
    print("%-11s %-9s wall %8.4fs  cpu %8.4fs  rss %6.1f MB  %9.0f archives/s  x%-7.2f calls/archive %s"
          % (row["tree"], row["tool"], row["wall"], row["cpu"], row["rss"], row["rate"], ratio, calls),
          flush=True)


def markdown(rows):
    lines = ["| tree | tool | median wall (s) | user+sys (s) | peak RSS (MB) | archives/s | x floor | system calls/archive |",
             "|---|---|---:|---:|---:|---:|---:|---:|"]
    for row in rows:
        ratio = "%.2f" % row["ratio"] if row.get("ratio") else "-"
        calls = "%.1f" % row["calls"] if row["calls"] is not None else "-"
        lines.append("| %s | %s | %.4f | %.4f | %.1f | %.0f | %s | %s |" % (
            row["tree"], row["tool"], row["wall"], row["cpu"], row["rss"], row["rate"], ratio, calls))
    return "\n".join(lines)


if __name__ == "__main__":
    main()
