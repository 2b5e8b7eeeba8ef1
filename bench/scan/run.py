#!/usr/bin/env python3
"""Times vellum-report search and the scan against the floor and find, warm and cold, and
check against search plus the opens of every assembly and drawing.

usage: bench/scan/run.py [--build DIR] [--samples DIR] [--work DIR] [--sizes 10000,100000]
                         [--runs N] [--threads 15,64] [--modes warm,cold] [--baseline PROGRAM]
--threads adds the floor on that many threads and vellum-report --jobs with as many, for each
count; --baseline times another vellum-report too. Cold runs need root (they write
/proc/sys/vm/drop_caches); without it they are left out."""
import argparse
import os
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def drop_caches():
    subprocess.run(["sync"], check=True)
    with open("/proc/sys/vm/drop_caches", "w") as f:
        f.write("3\n")


def timed(command, cold):
    if cold:
        drop_caches()
    start = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if done.returncode not in (0, 1, 3):
        raise RuntimeError("%s: exit %d: %s" % (command[0], done.returncode,
                                                 done.stderr.decode(errors="replace").strip()))
    return seconds


def inside(command):
    """The seconds a bench program reports for its own work (its first "N.NNN s")."""
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True)
    return float(re.search(r"([0-9.]+) s", done.stdout.decode()).group(1))


def check_ratio(bench, folder, runs):
    """check against search plus the opens, in-process medians, warm."""
    program = os.path.join(bench, "scan_bench")
    times = {run: statistics.median(inside([program, folder, "--run", run]) for _ in range(runs))
             for run in ["search", "opens", "check"]}
    baseline = times["search"] + times["opens"]
    print("  check (median of %d, warm): search %.3f s + opens %.3f s = %.3f s; check %.3f s,"
          " %.2fx (target at most 2x)" % (runs, times["search"], times["opens"], baseline,
                                          times["check"], times["check"] / baseline))


def some_part(folder):
    """A part file of the folder used by an assembly, for where-used: the first one of the
    sample set's tables that is there, else the first part file of the walk."""
    for dirpath, dirnames, filenames in os.walk(folder):
        dirnames[:] = sorted(d for d in dirnames if not d.startswith("."))
        for name in sorted(filenames):
            if name.lower() == "stepper.ipt":
                return os.path.join(dirpath, name)
    for dirpath, dirnames, filenames in os.walk(folder):
        for name in sorted(filenames):
            if name.lower().endswith(".ipt"):
                return os.path.join(dirpath, name)
    return None


def project_ratios(bench, folder, runs):
    """The answers about a whole project against the runs they build on, in-process, warm."""
    program = os.path.join(bench, "scan_bench")
    part = some_part(folder)

    def once(run):
        extra = ["--part", part] if run in ("where-used", "levels") else []
        return inside([program, folder, "--run", run] + extra)

    for run, base, target in [("audit", "check", 1.3), ("census", "search4", 1.1),
                              ("levels", "where-used", 1.2)]:
        if part is None and base == "where-used":
            continue
        # Taken in turn, so that the machine's load moves both of a pair alike; every other pair
        # starts with the base. The pairs' ratios are given too, with their middle half.
        pairs = []
        for i in range(runs):
            if i % 2:
                b = once(base)
                pairs.append((once(run), b))
            else:
                pairs.append((once(run), once(base)))
        a = statistics.median(p[0] for p in pairs)
        b = statistics.median(p[1] for p in pairs)
        ratios = sorted(p[0] / p[1] for p in pairs)
        print("  %s %.3f s / %s %.3f s = %.2fx; pairs %.2fx (%.2f to %.2f) (median of %d, warm;"
              " target at most %.1fx)"
              % (run, a, base, b, a / b, statistics.median(ratios), ratios[len(ratios) // 4],
                 ratios[(3 * len(ratios)) // 4], runs, target))


def usable(command):
    try:
        timed(command, False)
        return True
    except RuntimeError as e:
        print("  (left out: %s)" % e)
        return False


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", default=os.path.join(ROOT, "build"))
    p.add_argument("--samples", default=os.path.join(os.path.dirname(ROOT), "shared", "samples"))
    p.add_argument("--work", default="/tmp/vellum-bench")
    p.add_argument("--sizes", default="10000,100000")
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--threads", default="")
    p.add_argument("--modes", default="warm,cold")
    p.add_argument("--baseline")
    a = p.parse_args()
    bench = os.path.join(a.build, "bench", "scan")
    cli = os.path.join(a.build, "src", "vellum-report")
    can_drop = os.access("/proc/sys/vm/drop_caches", os.W_OK)

    print("== the sample set (%s)" % a.samples)
    check_ratio(bench, a.samples, a.runs)
    project_ratios(bench, a.samples, a.runs)

    for size in [int(s) for s in a.sizes.split(",")]:
        tree = os.path.join(a.work, "t%d" % size)
        marker = tree + ".done"
        if not os.path.exists(marker):
            subprocess.run([sys.executable, os.path.join(HERE, "make_tree.py"), a.samples, tree,
                            str(size)], check=True)
            open(marker, "w").close()
        commands = {
            "floor": [os.path.join(bench, "scan_floor"), tree],
            "find -iname '*ipt'": ["find", tree, "-iname", "*ipt"],
            "scan, floor reader, no-op hook": [os.path.join(bench, "scan_bench"), tree,
                                               "--reader", "floor", "--hook", "none"],
            "scan, floor reader, counting hook": [os.path.join(bench, "scan_bench"), tree,
                                                  "--reader", "floor", "--hook", "counting"],
            "scan, our reader, no-op hook": [os.path.join(bench, "scan_bench"), tree,
                                             "--reader", "system", "--hook", "none"],
            "scan, our reader, counting hook": [os.path.join(bench, "scan_bench"), tree,
                                                "--reader", "system", "--hook", "counting"],
            "vellum-report search": [cli, "search", tree],
            "vellum-report check": [cli, "check", tree],
        }
        for t in [int(t) for t in a.threads.split(",") if t]:
            commands["floor, %d threads" % t] = [os.path.join(bench, "scan_floor"), tree,
                                                 "--threads", str(t)]
            commands["vellum-report search --jobs %d" % t] = [cli, "search", tree, "--jobs", str(t)]
        if a.baseline:
            commands["baseline search"] = [a.baseline, "search", tree]
        print("== %d part files (%s)" % (size, tree))
        commands = {k: v for k, v in commands.items() if usable(v)}
        modes = a.modes.split(",")
        for mode in [m for m in modes if m == "warm" or can_drop]:
            cold = mode == "cold"
            runs = a.runs if not cold else max(3, a.runs // 2)
            results = {}
            for name, command in commands.items():
                results[name] = statistics.median(timed(command, cold) for _ in range(runs))
            floor = results["floor"]
            print("  %s (median of %d):" % (mode, runs))
            for name, seconds in results.items():
                print("    %-36s %8.3f s  %5.2fx floor" % (name, seconds, seconds / floor))
        if "cold" in modes and not can_drop:
            print("  cold: left out (needs root)")
        check_ratio(bench, tree, a.runs)
        project_ratios(bench, tree, a.runs)


main()
