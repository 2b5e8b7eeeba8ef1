#!/usr/bin/env python3
"""Times vellum-report search over a FUSE passthrough that waits DELAY per operation, against the
floors of the same kind of operations on 1 and 32 threads, and counts the operations per file.

usage: sudo /usr/bin/python3 bench/share/run.py [--build DIR] [--samples DIR] [--work DIR]
           [--files 2000] [--per-folder 16] [--delays 0,1000,5000] [--sequential]
           [--baseline PROGRAM] [--rounds N]
Delays are microseconds. --sequential adds the one-thread floor and `--jobs 1` (slow: about
12 round trips a file one after another). --baseline times another vellum-report too, in turn
with this one, and prints the ratio of each pair. Every run gets a fresh mount, so each starts
with no name cached. Besides the operations, the reads of each opened file are counted: their
distribution is printed for the first run of each command.
Installs libfuse3-dev and fuse3 from Debian when missing; skips where FUSE cannot be mounted."""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def skip(why):
    print("share benchmark skipped: " + why)
    sys.exit(0)


def ensure_fuse():
    if not os.path.exists("/dev/fuse"):
        skip("/dev/fuse is missing (no FUSE in this kernel or container)")
    have = subprocess.run(["pkg-config", "--exists", "fuse3"]).returncode == 0
    if not have or not shutil.which("fusermount3"):
        if os.geteuid() != 0:
            skip("libfuse3-dev and fuse3 are not installed, and installing them needs root")
        subprocess.run(["apt-get", "install", "-y", "libfuse3-dev", "fuse3"], check=True,
                       stdout=subprocess.DEVNULL)


def build_fs(work):
    program = os.path.join(work, "delay_fs")
    source = os.path.join(HERE, "DelayFs.cpp")
    if not os.path.exists(program) or os.path.getmtime(program) < os.path.getmtime(source):
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "fuse3"], check=True,
                               capture_output=True, text=True).stdout.split()
        subprocess.run(["g++", "-std=c++20", "-O2", source, "-o", program] + flags, check=True)
    return program


class Mount:
    """delay_fs serving tree at a fresh mount point, for the life of the with block."""

    def __init__(self, program, tree, delay, work):
        self.point = tempfile.mkdtemp(prefix="share-", dir=work)
        self.counts = self.point + ".counts"
        # A file, not a pipe: a daemon whose messages nobody reads would block on a full pipe.
        self.log = tempfile.TemporaryFile(dir=work)
        self.process = subprocess.Popen(
            [program, tree, str(delay), self.counts, self.point, "-f", "-o",
             "ro,max_threads=128"], stderr=self.log)
        for _ in range(100):
            if os.path.ismount(self.point):
                return
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        self.log.seek(0)
        error = self.log.read().decode(errors="replace").strip() \
            if self.process.poll() is not None else "timed out"
        self.close()
        skip("cannot mount FUSE here (%s)" % error)

    def take_counts(self, settle=False):
        """The operations since the last call, and how many opened files had each read count.
        settle: first wait (up to 10 s) until every opened file has been released: the kernel
        sends releases after close returns, and an unmount with some still queued aborts the
        connection."""
        ops, reads = {}, {}
        for _ in range(50):
            self.process.send_signal(signal.SIGUSR1)
            time.sleep(0.2)
            with open(self.counts) as f:
                for line in f:
                    words = line.split()
                    into = reads if words[0] == "files-with-reads" else ops
                    key = int(words[1]) if into is reads else words[0]
                    into[key] = into.get(key, 0) + int(words[-1])
            if not settle or ops.get("release", 0) >= ops.get("open", 0):
                break
        return ops, reads

    def close(self):
        subprocess.run(["fusermount3", "-u", self.point], stderr=subprocess.DEVNULL)
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            # A daemon whose connection was aborted can hang in its own error messages.
            self.process.kill()
            self.process.wait()
        self.log.close()
        os.rmdir(self.point)
        if os.path.exists(self.counts):
            os.remove(self.counts)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def timed(command):
    start = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if done.returncode not in (0, 1):
        raise RuntimeError("%s: exit %d: %s" % (command[0], done.returncode,
                                                 done.stderr.decode(errors="replace").strip()))
    return time.perf_counter() - start


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", default=os.path.join(ROOT, "build"))
    p.add_argument("--samples", default=os.path.join(os.path.dirname(ROOT), "shared", "samples"))
    p.add_argument("--work", default="/tmp/vellum-share-bench")
    p.add_argument("--files", type=int, default=2000)
    p.add_argument("--per-folder", type=int, default=16)
    p.add_argument("--delays", default="0,1000,5000")
    p.add_argument("--sequential", action="store_true")
    p.add_argument("--baseline")
    p.add_argument("--rounds", type=int, default=1)
    p.add_argument("--program", help="the vellum-report to time (default: the one in --build)")
    a = p.parse_args()
    ensure_fuse()
    os.makedirs(a.work, exist_ok=True)
    program = build_fs(a.work)
    tree = os.path.join(a.work, "t%d-%d" % (a.files, a.per_folder))
    if not os.path.exists(tree + ".done"):
        subprocess.run([sys.executable, os.path.join(ROOT, "bench", "scan", "make_tree.py"),
                        a.samples, tree, str(a.files), str(a.per_folder)], check=True)
        open(tree + ".done", "w").close()
    cli = a.program or os.path.join(a.build, "src", "vellum-report")
    floor = os.path.join(a.build, "bench", "scan", "scan_floor")

    for delay in [int(d) for d in a.delays.split(",")]:
        commands = [("vellum-report search", [cli, "search", "{}", "-o", "/dev/null"])]
        if a.baseline:
            commands.append(("baseline search", [a.baseline, "search", "{}", "-o", "/dev/null"]))
        if a.sequential:
            commands.append(("vellum-report --jobs 1",
                             [cli, "search", "{}", "-o", "/dev/null", "--jobs", "1"]))
            commands.append(("floor, 1 thread", [floor, "{}"]))
        commands.append(("floor, 32 threads", [floor, "{}", "--threads", "32"]))
        print("== %d part files, %.1f ms per operation" % (a.files, delay / 1000))
        times = {name: [] for name, _ in commands}
        for round in range(a.rounds):
            for name, command in commands:
                with Mount(program, tree, delay, a.work) as mount:
                    command = [mount.point if c == "{}" else c for c in command]
                    mount.take_counts()
                    seconds = timed(command)
                    ops, reads = mount.take_counts(settle=True)
                times[name].append(seconds)
                if round > 0:
                    continue
                per_file = sum(ops.values()) / a.files
                print("  %-24s %8.3f s   %5.1f ops a file (%s)" % (
                    name, seconds, per_file,
                    ", ".join("%s %.2f" % (k, v / a.files) for k, v in ops.items() if v)))
                opened = sum(reads.values())
                print("  %-24s reads of a file: %s" % ("", ", ".join(
                    "%d: %.1f%%" % (n, 100 * files / opened) for n, files in sorted(reads.items()))))
        median = lambda v: sorted(v)[len(v) // 2]
        if a.rounds > 1:
            for name, seconds in times.items():
                print("  %-24s %8.3f s median of %d (%s)" % (
                    name, median(seconds), a.rounds, " ".join("%.3f" % t for t in seconds)))
        top = median(times["floor, 32 threads"])
        for name, seconds in times.items():
            print("  %-24s %6.2fx the 32-thread floor" % (name, median(seconds) / top))
        if a.baseline:
            pairs = [x / y for x, y in zip(times["vellum-report search"], times["baseline search"])]
            print("  this / baseline, pair by pair: %s (median %.2f)" % (
                " ".join("%.2f" % r for r in pairs), median(pairs)))


if __name__ == "__main__":
    main()
