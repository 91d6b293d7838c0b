#!/usr/bin/env python3
"""Parallel runs against the serial floor: the floor, the parallel floor
(bench/floor_parallel.c) on 1 to 15 threads, kestovan as it runs today and
`kestovan --jobs N`, on the 20,000-archive tree and the deep 100,000-archive
tree, with a warm and with a cold page cache.

  bench/jobs.py [--work DIR] [--kestovan BINARY] [--rounds N]
                [--trees small-20k,deep-100k] [--caches warm,cold]
                [--jobs 1,2,4,8,15] [--variant checked|plain]
                [--results bench/RESULTS.md] [--svg bench/jobs.svg]

Every round runs every contestant once, in a new random order, each on a
fresh copy of the tree made before the clock starts (and, cold, with the
page cache dropped after the copy: `sync`, then 3 into
/proc/sys/vm/drop_caches; the cold series is left out, and said so, where
that write is refused). Each run's wall time is divided by the serial
floor's of the same round; a contestant's ratio is the median of those
paired ratios, with their spread, so that the machine's load moves the
runs of a round together and not the ratio.

The floors are built with the floor's status and lock calls (the calls
kestovan makes per archive) unless --variant plain. Kestovan is the
release build of this repository unless --kestovan names another binary;
its `--jobs N` rows are run only when it accepts the option (tried once on
an empty folder) and are marked as not available otherwise.
"""
import argparse
import datetime
import math
import os
import random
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
import run as bench_run  # noqa: E402

DROP_CACHES = "/proc/sys/vm/drop_caches"
BEGIN = "<!-- jobs-series:begin -->"
END = "<!-- jobs-series:end -->"
PER_ARCHIVE_CALLS = ["newfstatat", "openat", "flock", "pread64", "fstat", "pwrite64",
                     "ftruncate", "utimensat", "close"]


def compile_c(source, output, *flags):
    subprocess.run(["cc", "-O2", *flags, "-o", output, os.path.join(HERE, source)], check=True)
    return output


def build(work, kestovan):
    build_dir = os.path.join(work, "build-release")
    os.makedirs(build_dir, exist_ok=True)
    if kestovan is None:
        kestovan = bench_run.build(build_dir)[0]
    checked = ["-DWITH_STATUS_AND_LOCK"]
    return {
        "kestovan": os.path.abspath(kestovan),
        "measure": compile_c("measure.c", os.path.join(build_dir, "measure")),
        "floor-plain": compile_c("floor.c", os.path.join(build_dir, "floor")),
        "floor-checked": compile_c("floor.c", os.path.join(build_dir, "floor-checked"), *checked),
        "parallel-plain": compile_c("floor_parallel.c", os.path.join(build_dir, "floor-parallel"),
                                    "-pthread"),
        "parallel-checked": compile_c("floor_parallel.c",
                                      os.path.join(build_dir, "floor-parallel-checked"),
                                      "-pthread", *checked),
    }


def kestovan_takes_jobs(kestovan, comment, scratch):
    """Whether kestovan accepts --jobs 2: one run on an empty folder. The
    program's exit code is always 0, so a refusal shows as an error line
    in its log."""
    empty = tempfile.mkdtemp(dir=scratch, prefix="empty-")
    result = subprocess.run([kestovan, "--jobs", "2", empty + "/", comment], cwd=scratch,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    shutil.rmtree(empty)
    log = result.stdout.decode("latin-1")
    return result.returncode == 0 and not any(l.startswith("ERROR:") for l in log.splitlines())


def can_drop_caches():
    try:
        drop_caches()
        return True
    except OSError:
        return False


def drop_caches():
    subprocess.run(["sync"], check=True)
    with open(DROP_CACHES, "w") as control:
        control.write("3\n")


def page_cache_kb():
    with open("/proc/meminfo") as info:
        for line in info:
            if line.startswith("Cached:"):
                return int(line.split()[1])
    return None


def remove_tree(path):
    # Several processes at once: on the deep tree a single rm takes seconds.
    if not os.path.exists(path):
        return
    names = os.listdir(path)
    # A flat tree is one directory of files: one rm for all of it.
    if len(names) > 64:
        names = []
    procs = [subprocess.Popen(["rm", "-rf", os.path.join(path, name)]) for name in names]
    for proc in procs:
        proc.wait()
    shutil.rmtree(path)


def fresh_copy(tree, scratch):
    """A copy of the tree, made with one cp per top-level entry at once (the
    copies happen before the clock starts), then written out to disk."""
    copy = os.path.join(scratch, "copy")
    remove_tree(copy)
    os.mkdir(copy)
    names = [name for name in sorted(os.listdir(tree)) if name != ".complete"]
    # A flat tree's archives are copied by one cp (one process per archive
    # would be too many).
    if len(names) > 64:
        procs = [subprocess.Popen(["cp", "-a", os.path.join(tree, "."), copy])]
    else:
        procs = [subprocess.Popen(["cp", "-a", os.path.join(tree, name), copy]) for name in names]
    if any(proc.wait() != 0 for proc in procs):
        raise RuntimeError("copy of %s failed" % tree)
    if os.path.exists(os.path.join(copy, ".complete")):
        os.remove(os.path.join(copy, ".complete"))
    shutil.copystat(tree, copy)
    subprocess.run(["sync"], check=True)
    return copy


def contestants(binaries, variant, jobs_list, with_jobs):
    """(label, jobs or None, kind, argv builder) in a fixed order."""
    serial = binaries["floor-" + variant]
    parallel = binaries["parallel-" + variant]
    kestovan = binaries["kestovan"]
    rows = [("serial floor", None, "floor", lambda root, comment: [serial, root, comment])]
    for n in jobs_list:
        rows.append(("parallel floor", n, "floor",
                     lambda root, comment, n=n: [parallel, str(n), root, comment]))
    rows.append(("kestovan", None, "kestovan", lambda root, comment: [kestovan, root + "/", comment]))
    for n in jobs_list:
        build_argv = (lambda root, comment, n=n: [kestovan, "--jobs", str(n), root + "/", comment]) \
            if with_jobs else None
        rows.append(("kestovan --jobs", n, "kestovan", build_argv))
    return rows


def one_run(argv, kind, archives, scratch, measure):
    out_path = os.path.join(scratch, "run.out")
    err_path = os.path.join(scratch, "run.err")
    for path in (out_path, err_path):
        if os.path.exists(path):
            os.remove(path)
    wall, cpu, rss = bench_run.run_once(argv, out_path, err_path, scratch, measure)
    with open(out_path, "rb") as out:
        text = out.read().decode("latin-1")
    if kind == "floor" and text.split() != [str(archives)]:
        raise RuntimeError("%s branded %r archives, not %d" % (argv[0], text.strip(), archives))
    if kind == "kestovan" and any(l.startswith("ERROR:") for l in text.splitlines()):
        raise RuntimeError("%s reported an error: %s" % (" ".join(argv), text))
    return wall, cpu, rss


def series(tree_name, cache, rounds, rows, comment, binaries, work):
    tree = make_trees.make_tree(work, tree_name)
    archives = make_trees.TREES[tree_name][0]
    scratch = tempfile.mkdtemp(dir=work, prefix="jobs-")
    runnable = [row for row in rows if row[3] is not None]
    results = {(label, n): [] for label, n, _, _ in runnable}
    load_before = os.getloadavg()
    for round_number in range(rounds):
        order = list(runnable)
        random.shuffle(order)
        for label, n, kind, build_argv in order:
            copy = fresh_copy(tree, scratch)
            if cache == "cold":
                drop_caches()
            wall, cpu, rss = one_run(build_argv(copy, comment), kind, archives, scratch,
                                     binaries["measure"])
            results[(label, n)].append((round_number, wall, cpu, rss))
            print("%-10s %-4s round %d  %-16s %-3s wall %8.4fs cpu %8.4fs rss %5.1f MB"
                  % (tree_name, cache, round_number + 1, label, n or "", wall, cpu, rss), flush=True)
    load_after = os.getloadavg()
    print("%-10s %-4s load %s to %s" % (tree_name, cache, " ".join("%.1f" % x for x in load_before),
                                        " ".join("%.1f" % x for x in load_after)), flush=True)
    remove_tree(os.path.join(scratch, "copy"))
    shutil.rmtree(scratch)
    return summarise(tree_name, cache, rows, results), (load_before, load_after)


def summarise(tree_name, cache, rows, results):
    """The table's rows from each contestant's (round, wall, cpu, rss) runs;
    only the rounds that every contestant completed count."""
    complete = set.intersection(*(set(r for r, _, _, _ in runs) for runs in results.values()))
    results = {key: [run for run in runs if run[0] in complete] for key, runs in results.items()}
    serial = {r: wall for r, wall, _, _ in results[("serial floor", None)]}
    serial_cpu = {r: cpu for r, _, cpu, _ in results[("serial floor", None)]}
    summary = []
    for label, n, kind, build_argv in rows:
        if build_argv is None:
            summary.append({"tree": tree_name, "cache": cache, "label": label, "jobs": n,
                            "available": False})
            continue
        runs = results[(label, n)]
        ratios = [wall / serial[r] for r, wall, _, _ in runs]
        summary.append({
            "tree": tree_name, "cache": cache, "label": label, "jobs": n, "available": True,
            "rounds": len(runs),
            "wall": statistics.median(w for _, w, _, _ in runs),
            "cpu": statistics.median(c for _, _, c, _ in runs),
            "rss": max(m for _, _, _, m in runs),
            "ratio": statistics.median(ratios), "low": min(ratios), "high": max(ratios),
            "cpu_ratio": statistics.median(c / serial_cpu[r] for r, _, c, _ in runs),
        })
        # kestovan --jobs N against the parallel floor on N threads, paired
        # within each round: wall time and user+sys.
        floor_runs = results.get(("parallel floor", n)) if label == "kestovan --jobs" else None
        if floor_runs:
            floor_wall = {r: wall for r, wall, _, _ in floor_runs}
            floor_cpu = {r: cpu for r, _, cpu, _ in floor_runs}
            walls = [wall / floor_wall[r] for r, wall, _, _ in runs if r in floor_wall]
            cpus = [cpu / floor_cpu[r] for r, _, cpu, _ in runs if r in floor_cpu]
            summary[-1].update({
                "vs_floor": statistics.median(walls), "vs_floor_low": min(walls),
                "vs_floor_high": max(walls), "cpu_vs_floor": statistics.median(cpus),
                "cpu_vs_floor_low": min(cpus), "cpu_vs_floor_high": max(cpus)})
    return summary


LINE = re.compile(r"^(\S+)\s+(warm|cold)\s+round (\d+)\s+(serial floor|parallel floor|kestovan --jobs|"
                  r"kestovan)\s+(\d+)?\s*wall\s+([\d.]+)s cpu\s+([\d.]+)s rss\s+([\d.]+) MB$")
LOAD = re.compile(r"^(\S+)\s+(warm|cold)\s+load ([\d. ]+) to ([\d. ]+)$")


def replay(log_path, rows):
    """The summaries and loads of the runs printed in an earlier run's output
    (a series cut short keeps its complete rounds)."""
    runs, loads = {}, {}
    with open(log_path) as log:
        for line in log:
            match = LINE.match(line.rstrip("\n"))
            if match:
                tree, cache, round_number, label, n, wall, cpu, rss = match.groups()
                key = (label, int(n) if n else None)
                runs.setdefault((tree, cache), {}).setdefault(key, []).append(
                    (int(round_number) - 1, float(wall), float(cpu), float(rss)))
            match = LOAD.match(line.rstrip("\n"))
            if match:
                loads[(match.group(1), match.group(2))] = tuple(
                    tuple(float(x) for x in group.split()) for group in match.groups()[2:])
    summaries = []
    for (tree, cache), results in runs.items():
        summaries += summarise(tree, cache, [row for row in rows if row[3] is None or
                                             (row[0], row[1]) in results], results)
    return summaries, loads


def calls_per_archive(argv, archives, tree, work):
    """strace -c -f over one run: all calls of the run per archive, and the
    per-archive calls one by one."""
    scratch = tempfile.mkdtemp(dir=work, prefix="strace-")
    copy = fresh_copy(tree, scratch)
    trace = os.path.join(scratch, "strace.txt")
    subprocess.run(["strace", "-c", "-f", "-o", trace] + argv(copy), check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    counts = {}
    with open(trace) as report:
        for line in report:
            fields = line.split()
            if len(fields) >= 5 and re.match(r"^\d+\.\d+$", fields[0]) and fields[3].isdigit():
                counts[fields[-1]] = int(fields[3])
    remove_tree(copy)
    shutil.rmtree(scratch)
    return counts


def strace_check(binaries, variant, tree_name, comment, work, thread_counts):
    if shutil.which("strace") is None:
        return None
    tree = make_trees.make_tree(work, tree_name)
    archives = make_trees.TREES[tree_name][0]
    checks = [("serial floor", None, lambda root: [binaries["floor-" + variant], root, comment])]
    for n in thread_counts:
        checks.append(("parallel floor", n, lambda root, n=n:
                       [binaries["parallel-" + variant], str(n), root, comment]))
    lines = []
    for label, n, argv in checks:
        counts = calls_per_archive(argv, archives, tree, work)
        per_archive = sum(counts.get(name, 0) for name in PER_ARCHIVE_CALLS)
        lines.append("| %s | %s | %.2f | %.2f | %s | %d |" % (
            label, n or "-", counts.get("total", 0) / archives, per_archive / archives,
            ", ".join("%s %d" % (name, counts[name]) for name in PER_ARCHIVE_CALLS if name in counts),
            counts.get("futex", 0)))
        print(lines[-1], flush=True)
    return lines


def fmt_jobs(row):
    return str(row["jobs"]) if row["jobs"] else "-"


def markdown(summaries, loads, args, with_jobs, cold_note, strace_lines):
    out = [BEGIN, "## Parallel runs", ""]
    out.append("Run on %s, %d cores, with `bench/jobs.py --rounds %d` (floors %s)."
               % (datetime.date.today().isoformat(), os.cpu_count(), args.rounds,
                  "with the status and lock calls" if args.variant == "checked" else "plain"))
    out.append("Each ratio is the median over the rounds of the run's wall time divided by")
    out.append("the serial floor's in the same round, with the lowest and highest of them.")
    out.append("")
    out.append("The last two columns pair `kestovan --jobs N` with the parallel floor on N")
    out.append("threads in the same round: wall time, then user+sys (median, min-max).")
    out.append("")
    out.append("| tree | cache | contestant | jobs | rounds | median wall (s) | user+sys (s) | peak RSS (MB) "
               "| x serial floor (median) | spread (min-max) | user+sys x serial floor "
               "| wall x parallel floor | user+sys x parallel floor |")
    out.append("|---|---|---|---:|---:|---:|---:|---:|---:|---|---:|---|---|")
    for row in summaries:
        if not row["available"]:
            out.append("| %s | %s | %s | %s | - | n/a | n/a | n/a | n/a | option not available | n/a "
                       "| | |" % (row["tree"], row["cache"], row["label"], fmt_jobs(row)))
            continue
        against = ["", ""]
        if "vs_floor" in row:
            against = ["%.2f (%.2f-%.2f)" % (row["vs_floor"], row["vs_floor_low"], row["vs_floor_high"]),
                       "%.2f (%.2f-%.2f)" % (row["cpu_vs_floor"], row["cpu_vs_floor_low"],
                                             row["cpu_vs_floor_high"])]
        out.append("| %s | %s | %s | %s | %d | %.4f | %.4f | %.1f | %.3f | %.3f-%.3f | %.2f | %s | %s |" % (
            row["tree"], row["cache"], row["label"], fmt_jobs(row), row["rounds"], row["wall"], row["cpu"],
            row["rss"], row["ratio"], row["low"], row["high"], row["cpu_ratio"], against[0], against[1]))
    if loads:
        out += ["", "Load average (1, 5, 15 minutes) at the start and the end of each series:", ""]
    for (tree, cache), (before, after) in loads.items():
        out.append("- %s, %s: %s to %s" % (tree, cache, " ".join("%.1f" % x for x in before),
                                          " ".join("%.1f" % x for x in after)))
    if cold_note:
        out += ["", cold_note]
    if not with_jobs:
        out += ["", "The kestovan binary measured here does not take `--jobs`: its rows are "
                "marked not available and come with a binary that has the option."]
    if strace_lines:
        out += ["", "System calls (`strace -c -f`, one run on %s): all calls of the run per archive, "
                "then only the calls of the kinds that branding makes (the directories' opens and closes among "
                "them), and the futex calls of the run." % args.strace_tree, "",
                "| floor | threads | all calls/archive | branding's kinds/archive | branding's kinds, counted | futex |",
                "|---|---:|---:|---:|---|---:|"] + strace_lines
    out += ["", "Plot: [jobs.svg](jobs.svg), median wall time and median user+sys against jobs, "
            "with both floors.", END]
    return "\n".join(out) + "\n"


def write_results(path, section):
    text = open(path).read() if os.path.exists(path) else "# Benchmark results\n"
    if BEGIN in text and END in text:
        start = text.index(BEGIN)
        stop = text.index(END) + len(END)
        text = text[:start] + section.rstrip("\n") + text[stop:]
    else:
        text = text.rstrip("\n") + "\n\n" + section
    with open(path, "w") as out:
        out.write(text)


def svg_plot(summaries, jobs_list):
    """Two rows of panels, one panel per tree: median wall time against jobs
    above, median user+sys below; a line for each contestant and cache, the
    serial runs as dashed levels. The jobs axis is linear for a list of
    counts up to 16, else a log scale."""
    trees = list(dict.fromkeys(row["tree"] for row in summaries))
    metrics = [("wall", "wall time (s)"), ("cpu", "user+sys (s)")]
    panel_w, panel_h, margin_l, margin_t, margin_b = 330, 230, 55, 30, 40
    width = margin_l + len(trees) * (panel_w + margin_l) + 10
    row_h = margin_t + panel_h + margin_b
    height = len(metrics) * row_h + 70
    colours = {("parallel floor", "warm"): "#1f6fb2", ("parallel floor", "cold"): "#8fb8de",
               ("kestovan --jobs", "warm"): "#c0392b", ("kestovan --jobs", "cold"): "#e8a09a",
               ("serial floor", "warm"): "#1f6fb2", ("serial floor", "cold"): "#8fb8de",
               ("kestovan", "warm"): "#c0392b", ("kestovan", "cold"): "#e8a09a"}
    linear = max(jobs_list) <= 16

    def scale(jobs):
        return jobs if linear else math.log2(jobs)

    xs = [scale(n) for n in jobs_list]
    x_low, x_high = min(xs), max(xs)
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
             'font-family="sans-serif" font-size="11">' % (width, height),
             '<rect width="100%" height="100%" fill="white"/>']
    for metric_index, (metric, unit) in enumerate(metrics):
        top_y = metric_index * row_h + margin_t
        for index, tree in enumerate(trees):
            rows = [r for r in summaries if r["tree"] == tree and r["available"]]
            top = max(r[metric] for r in rows) * 1.08
            left = margin_l + index * (panel_w + margin_l)

            def px(jobs, left=left):
                span = (x_high - x_low) or 1
                return left + (scale(jobs) - x_low) / span * panel_w

            def py(seconds, top=top, top_y=top_y):
                return top_y + panel_h - seconds / top * panel_h

            parts.append('<text x="%d" y="%d" font-size="12" font-weight="bold">%s: %s</text>'
                         % (left, top_y - 12, tree, unit))
            parts.append('<rect x="%d" y="%d" width="%d" height="%d" fill="none" stroke="#888"/>'
                         % (left, top_y, panel_w, panel_h))
            for n in jobs_list:
                parts.append('<text x="%.1f" y="%d" text-anchor="middle">%d</text>'
                             % (px(n), top_y + panel_h + 14, n))
            parts.append('<text x="%.1f" y="%d" text-anchor="middle">jobs</text>'
                         % (left + panel_w / 2, top_y + panel_h + 30))
            for k in range(5):
                value = top * k / 4
                parts.append('<text x="%d" y="%.1f" text-anchor="end">%.2f</text>'
                             % (left - 4, py(value) + 4, value))
                parts.append('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" stroke="#eee"/>'
                             % (left, py(value), left + panel_w, py(value)))
            parts.append('<text x="%d" y="%d" transform="rotate(-90 %d %d)" text-anchor="middle">'
                         'seconds</text>' % (left - 40, top_y + panel_h / 2, left - 40,
                                             top_y + panel_h / 2))
            for row in rows:
                if row["jobs"] is None:
                    colour = colours[(row["label"], row["cache"])]
                    parts.append('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" stroke="%s" '
                                 'stroke-dasharray="5,4"/>'
                                 % (left, py(row[metric]), left + panel_w, py(row[metric]),
                                    colour))
            for label in ("parallel floor", "kestovan --jobs"):
                for cache in ("warm", "cold"):
                    points = sorted((r["jobs"], r[metric]) for r in rows
                                    if r["label"] == label and r["cache"] == cache)
                    if not points:
                        continue
                    colour = colours[(label, cache)]
                    parts.append('<polyline fill="none" stroke="%s" stroke-width="2" points="%s"/>'
                                 % (colour, " ".join("%.1f,%.1f" % (px(n), py(w))
                                                     for n, w in points)))
                    for n, w in points:
                        parts.append('<circle cx="%.1f" cy="%.1f" r="2.5" fill="%s"/>'
                                     % (px(n), py(w), colour))
    legend_y = len(metrics) * row_h + 8
    entries = [("parallel floor, warm", colours[("parallel floor", "warm")], ""),
               ("parallel floor, cold", colours[("parallel floor", "cold")], ""),
               ("kestovan --jobs, warm", colours[("kestovan --jobs", "warm")], ""),
               ("kestovan --jobs, cold", colours[("kestovan --jobs", "cold")], ""),
               ("serial floor (dashed: blue) and kestovan without --jobs (dashed: red)", "#888",
                "5,4")]
    present = {"%s, %s" % (r["label"], r["cache"]) for r in summaries if r["available"]}
    entries = [e for e in entries if e[2] or e[0] in present]
    for i, (text, colour, dash) in enumerate(entries):
        x = margin_l + (i % 2) * 300
        y = legend_y + (i // 2) * 16
        parts.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="%s" stroke-width="2"%s/>'
                     % (x, y - 4, x + 22, y - 4, colour,
                        ' stroke-dasharray="%s"' % dash if dash else ""))
        parts.append('<text x="%d" y="%d">%s</text>' % (x + 28, y, text))
    parts.append("</svg>")
    return "\n".join(parts) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--work", default=os.path.join(tempfile.gettempdir(), "kestovan-bench"))
    parser.add_argument("--kestovan", default=None, help="kestovan binary (default: a release build)")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--trees", default="small-20k,deep-100k")
    parser.add_argument("--caches", default="warm,cold")
    parser.add_argument("--jobs", default="1,2,4,8,15")
    parser.add_argument("--variant", choices=["checked", "plain"], default="checked")
    parser.add_argument("--strace-tree", default="small-20k",
                        help="tree for the system call check ('' to leave it out)")
    parser.add_argument("--replay", default=None,
                        help="make the table from the runs printed in this earlier output")
    parser.add_argument("--results", default=None, help="replace the section in this Markdown file")
    parser.add_argument("--svg", default=None, help="write the plot here")
    args = parser.parse_args()
    for name in list(os.environ):
        if name.upper().startswith("KESTOVAN"):
            del os.environ[name]

    os.makedirs(args.work, exist_ok=True)
    binaries = build(args.work, args.kestovan)
    comment = os.path.join(args.work, "new-comment.txt")
    with open(comment, "wb") as out:
        out.write(make_trees.NEW_COMMENT)
    jobs_list = [int(n) for n in args.jobs.split(",")]
    with_jobs = kestovan_takes_jobs(binaries["kestovan"], comment, args.work)
    print("kestovan %s --jobs" % ("takes" if with_jobs else "does not take"), flush=True)

    caches = args.caches.split(",")
    cold_note = None
    if "cold" in caches:
        before = page_cache_kb()
        if can_drop_caches():
            cold_note = ("Cold: the page cache was dropped before each run (sync, then 3 into "
                         "%s; the page cache went from %d MB to %d MB on the first drop). "
                         "The machine's disk is virtual: the host's own cache is not dropped."
                         % (DROP_CACHES, before // 1024, page_cache_kb() // 1024))
        else:
            caches.remove("cold")
            cold_note = ("Cold runs left out: this machine refuses the write to %s."
                         % DROP_CACHES)
        print(cold_note, flush=True)

    rows = contestants(binaries, args.variant, jobs_list, with_jobs)
    summaries, loads = [], {}
    if args.replay:
        summaries, loads = replay(args.replay, rows)
    for tree_name in args.trees.split(",") if not args.replay else []:
        for cache in caches:
            summary, load = series(tree_name, cache, args.rounds, rows, comment, binaries, args.work)
            summaries += summary
            loads[(tree_name, cache)] = load
    strace_lines = None
    if args.strace_tree:
        strace_lines = strace_check(binaries, args.variant, args.strace_tree, comment, args.work,
                                    [1, 8, 15])
    section = markdown(summaries, loads, args, with_jobs, cold_note, strace_lines)
    print()
    print(section)
    if args.results:
        write_results(args.results, section)
    if args.svg:
        with open(args.svg, "w") as out:
            out.write(svg_plot(summaries, jobs_list))


if __name__ == "__main__":
    main()
