#!/usr/bin/env python3
"""Times the project index side by side with what it replaces or must at least do: the first
`index` against `search`, the unchanged re-run against the walk+stat floor, one changed file
(the files opened counted), where-used from an index of a million documents, and the unchanged
re-run on bench/share's slow share against its 32-thread stat floor.

usage: /usr/bin/python3 bench/index/run.py [--build DIR] [--samples DIR] [--work DIR]
           [--size 20000] [--runs 5] [--rows 1000000] [--share-delay 1000] [--db URL]
--db URL indexes into that database (a postgresql:// URL; its index tables are dropped before
each first index) instead of an SQLite file in --work; --pg does the same on a PostgreSQL server
of its own in --work (initdb and pg_ctl, as "nobody" when run as root, the server's default
durability), stopped at the end. --rows 0 and --share-delay 0 leave those parts out. The share
part needs root and FUSE."""
import argparse
import glob
import os
import pwd
import random
import re
import shutil
import sqlite3
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def timed(command):
    start = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if done.returncode not in (0, 1, 3):
        raise RuntimeError("%s: exit %d: %s" % (" ".join(command), done.returncode,
                                                 done.stderr.decode(errors="replace").strip()))
    return seconds


def floor_seconds(command):
    """The seconds scan_floor reports for its own walk."""
    out = subprocess.run(command, capture_output=True, check=True, text=True).stdout
    return float(re.search(r"([0-9.]+) s", out).group(1))


def make_tree(samples, target, size, per_folder=50):
    if not os.path.isdir(target):
        subprocess.run([sys.executable, os.path.join(ROOT, "bench/scan/make_tree.py"), samples,
                        target, str(size), str(per_folder)], check=True,
                       stdout=subprocess.DEVNULL)


PG_TABLES = ("vellum_index, roots, documents, document_references, properties, property_streams, "
             "unlisted_folders")


def psql(url, sql):
    return subprocess.run(["psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-d", url,
                           "-c", sql], check=True, capture_output=True, text=True).stdout.strip()


class PgServer:
    """A PostgreSQL server in folder/pg for the run: a Unix socket only, default durability."""

    def __init__(self, work):
        self.folder = os.path.join(work, "pg")
        bins = sorted(glob.glob("/usr/lib/postgresql/*/bin"), key=lambda d: int(d.split("/")[4]))
        self.bin = bins[-1] if bins else ""
        self.user = []
        if os.geteuid() == 0:
            self.user = ["runuser", "-u", "nobody", "--"]

    def run(self, *args):
        subprocess.run(self.user + [os.path.join(self.bin, args[0])] + list(args[1:]), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=self.folder)

    def __enter__(self):
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        if self.user:
            nobody = pwd.getpwnam("nobody")
            os.chown(self.folder, nobody.pw_uid, nobody.pw_gid)
        self.run("initdb", "-D", "data", "-U", "vellum", "--auth=trust", "-E", "UTF8",
                 "--locale=C")
        self.run("pg_ctl", "-D", "data", "-l", "server.log", "-w", "-o",
                 "-c listen_addresses='' -c unix_socket_directories=%s" % self.folder, "start")
        self.url = "postgresql:///postgres?host=%s&user=vellum" % self.folder
        return self

    def __exit__(self, *exc):
        self.run("pg_ctl", "-D", "data", "-m", "fast", "-w", "stop")
        shutil.rmtree(self.folder, ignore_errors=True)


def forget(db):
    if db.startswith("postgres"):
        psql(db, "DROP TABLE IF EXISTS %s" % PG_TABLES)
        return
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(db + suffix):
            os.remove(db + suffix)


def pairs(runs, first, second, before=None):
    """first and second in turn, runs times; the medians and the median of the ratios."""
    a, b, ratios = [], [], []
    for _ in range(runs):
        if before:
            before()
        x = first()
        y = second()
        a.append(x)
        b.append(y)
        ratios.append(x / y)
    return statistics.median(a), statistics.median(b), statistics.median(ratios), min(ratios), \
        max(ratios)


def report(name, a_name, b_name, result, target):
    a, b, ratio, low, high = result
    print("  %-34s %s %.3f s, %s %.3f s: %.2fx (pairs %.2f-%.2f; target %s)" %
          (name, a_name, a, b_name, b, ratio, low, high, target))


def opened_documents(command, tree):
    """The indexed documents the command opens, counted from strace."""
    log = command[-1] + ".strace"
    subprocess.run(["strace", "-f", "-qq", "-e", "trace=openat", "-o", log] + command[:-1],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    pattern = re.compile(r'openat\([^,]+, "([^"]*)", [^)]*\) = [0-9]+')
    opened = []
    with open(log) as f:
        for line in f:
            m = pattern.search(line)
            if m and m.group(1).startswith(tree) and re.search(r"(?i)(ipt|\.iam|\.idw|\.ipn)$",
                                                               m.group(1)):
                opened.append(m.group(1))
    os.remove(log)
    return opened


def fill_rows(db, folder, part, rows, users):
    """An SQLite index of `rows` documents under the root `folder` written directly: each with
    two references, `users` of them to the part."""
    con = sqlite3.connect(db)
    root = con.execute("SELECT id FROM roots WHERE name = ?", (folder,)).fetchone()[0]
    info = os.stat(part)
    con.execute("UPDATE documents SET walk_order = walk_order + ? WHERE root_id = ?",
                (rows, root))
    rng = random.Random(7)
    user_at = set(rng.sample(range(rows), users))
    batch_docs, batch_refs = [], []
    first = con.execute("SELECT coalesce(max(id), 0) + 1 FROM documents").fetchone()[0]
    for i in range(rows):
        doc = first + i
        path = "%s/g%04d/f%02d/p%07d.iam" % (folder, i // 1000, (i // 50) % 20, i)
        batch_docs.append((doc, root, path, i, 1, 10_000_000 + i, 40000, i, i, 1, 2,
                           "assembly", "", 0, "2024 (Build 280110000, 110)",
                           "2024 (Build 280110000, 110)", "{%08X-0000-0000-0000-000000000000}" % i,
                           "C:\\W\\p%07d.iam" % i, 0, 1, 2))
        target = (info.st_dev, info.st_ino) if i in user_at else (1, 20_000_000 + i)
        for position in range(2):
            device, inode = target if position == 0 else (1, 30_000_000 + i)
            batch_refs.append((doc, position, "C:\\W\\x.ipt", 0, "", "C:\\W\\x.ipt", "", 0, "",
                               "", position + 1, 1, "", 1, 1, part if position == 0 else "",
                               device, inode))
        if len(batch_docs) == 20000 or i == rows - 1:
            con.executemany(
                "INSERT INTO documents (id, root_id, path, walk_order, shadowed, device, inode, "
                "size, mtime_ns, ctime_ns, folder_device, folder_inode, kind, caption, "
                "compacted, version_created, version_last_saved, internal_name, stored_path, "
                "thumbnail, resolved, reference_count) VALUES (?, ?, ?, ?, 0, ?, ?, ?, ?, ?, "
                "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", batch_docs)
            con.executemany(
                "INSERT INTO document_references VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                "?, ?, ?, ?, ?)", batch_refs)
            batch_docs, batch_refs = [], []
    con.execute("UPDATE roots SET documents = documents + ? WHERE id = ?", (rows, root))
    con.commit()
    con.close()


def fill_rows_pg(url, folder, part, rows, users):
    """fill_rows for PostgreSQL: the same rows, made by the server itself."""
    rng = random.Random(7)
    user_at = ",".join(str(i) for i in sorted(rng.sample(range(rows), users)))
    info = os.stat(part)
    dev = info.st_dev - (1 << 64) if info.st_dev >= 1 << 63 else info.st_dev
    psql(url, r"""
BEGIN;
CREATE TEMP TABLE params AS SELECT (SELECT id FROM roots WHERE name = '{folder}') AS root,
  (SELECT coalesce(max(id), 0) + 1 FROM documents) AS first;
UPDATE documents SET walk_order = walk_order + {rows}
  WHERE root_id = (SELECT root FROM params);
INSERT INTO documents (id, root_id, path, walk_order, shadowed, device, inode, size, mtime_ns,
  ctime_ns, folder_device, folder_inode, kind, caption, compacted, version_created,
  version_last_saved, internal_name, stored_path, thumbnail, resolved, reference_count)
SELECT p.first + i, p.root,
  convert_to(format('{folder}/g%s/f%s/p%s.iam', lpad((i / 1000)::text, 4, '0'),
                    lpad(((i / 50) % 20)::text, 2, '0'), lpad(i::text, 7, '0')), 'UTF8'),
  i, false, 1, 10000000 + i, 40000, i, i, 1, 2, 'assembly', '', false,
  '2024 (Build 280110000, 110)', '2024 (Build 280110000, 110)',
  format('{{%s-0000-0000-0000-000000000000}}', upper(lpad(to_hex(i), 8, '0'))),
  format('C:\W\p%s.iam', lpad(i::text, 7, '0')), false, true, 2
FROM params p, generate_series(0, {rows} - 1) AS i;
INSERT INTO document_references
SELECT p.first + i, position, 'C:\W\x.ipt', false, '', 'C:\W\x.ipt', '', 0, '', '',
  position + 1, 1, '', 1, true,
  CASE WHEN position = 0 THEN convert_to('{part}', 'UTF8') ELSE ''::bytea END,
  CASE WHEN position = 1 THEN 1 WHEN i = ANY('{{{users}}}'::int[]) THEN {dev} ELSE 1 END,
  CASE WHEN position = 1 THEN 30000000 + i WHEN i = ANY('{{{users}}}'::int[]) THEN {ino}
       ELSE 20000000 + i END
FROM params p, generate_series(0, {rows} - 1) AS i, generate_series(0, 1) AS position;
UPDATE roots SET documents = documents + {rows} WHERE id = (SELECT root FROM params);
COMMIT;
ANALYZE;
""".format(folder=folder, rows=rows, part=part, users=user_at, dev=dev, ino=info.st_ino))


def pg_size(url):
    # to_regclass: an index of an older schema lacks some of the tables.
    return int(psql(url, "SELECT sum(pg_total_relation_size(to_regclass(t))) FROM unnest("
                         "string_to_array('%s', ', ')) AS t" % PG_TABLES))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--samples", default=os.path.join(ROOT, "..", "shared", "samples"))
    parser.add_argument("--work", default="/tmp/vellum-index-bench")
    parser.add_argument("--size", type=int, default=20000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--rows", type=int, default=1000000)
    parser.add_argument("--share-delay", type=int, default=1000)
    parser.add_argument("--db", default="")
    parser.add_argument("--pg", action="store_true")
    args = parser.parse_args()
    if args.pg:
        with PgServer(args.work if os.path.isabs(args.work) else os.path.abspath(args.work)) as pg:
            args.db = pg.url
            run(args)
    else:
        run(args)


def run(args):
    report_program = os.path.join(args.build, "src/vellum-report")
    floor = os.path.join(args.build, "bench/scan/scan_floor")
    os.makedirs(args.work, exist_ok=True)
    tree = os.path.join(args.work, "tree-%d" % args.size)
    make_tree(args.samples, tree, args.size)
    db = args.db or os.path.join(args.work, "index.sqlite")
    index = [report_program, "index", "-q", tree, "--db", db]
    search = [report_program, "search", "-q", tree, "-o", "/dev/null"]
    print("index benchmark: %d part files, %s, medians of %d interleaved pairs" %
          (args.size, "SQLite" if not args.db else args.db.split(":")[0], args.runs))

    first = pairs(args.runs, lambda: timed(index), lambda: timed(search),
                  before=lambda: forget(db))
    report("first index / search", "index", "search", first, "at most 1.3x")
    # For scale: what the index reads beyond a search (every property, every reference resolved).
    every = ("Title,Author,Keywords,Comments,Revision Number,Category,Company,Creation Date,"
             "Part Number,Project,Cost Center,Checked By,Material,Description,Vendor,Designer,"
             "Engineer,Stock Number,Mass,custom:x")
    search_all = search + ["--properties", every]
    report("first index / search of every property", "index", "search", pairs(
        args.runs, lambda: timed(index), lambda: timed(search_all), before=lambda: forget(db)),
        "for scale")
    check = [report_program, "check", "-q", tree, "-o", "/dev/null"]
    report("first index / check", "index", "check", pairs(
        args.runs, lambda: timed(index), lambda: timed(check), before=lambda: forget(db)),
        "for scale")
    if not args.db:
        size = sum(os.path.getsize(db + s) for s in ("", "-wal") if os.path.exists(db + s))
    else:
        size = pg_size(db)
    print("  index size: %.0f bytes per document (%d bytes)" % (size / args.size, size))

    timed(index)
    stat_floor = [floor, tree, "--stat"]
    again = pairs(args.runs, lambda: timed(index), lambda: floor_seconds(stat_floor))
    report("unchanged re-run / walk+stat floor", "index", "floor", again, "at most 1.3x")
    stat_floor32 = [floor, tree, "--stat", "--threads", "32"]
    again32 = pairs(args.runs, lambda: timed(index), lambda: floor_seconds(stat_floor32))
    report("unchanged re-run / 32-thread floor", "index", "floor", again32, "for scale")
    print("  unchanged re-run / first index: %.1f %% (target at most 15 %%)" %
          (100 * again[0] / first[0]))

    # One changed file: exactly that one opened.
    changed = None
    for dirpath, _, names in sorted(os.walk(tree)):
        for name in sorted(names):
            if name.lower().endswith("ipt"):
                changed = os.path.join(dirpath, name)
                break
        if changed:
            break
    # The tree's part files are hard links to a few hundred copies: give this one its own inode
    # first, so that touching it changes it alone.
    private = changed + ".copy"
    with open(changed, "rb") as src, open(private, "wb") as dst:
        dst.write(src.read())
    os.replace(private, changed)
    subprocess.run(index, stdout=subprocess.DEVNULL, check=True)
    os.utime(changed, None)
    opened = opened_documents(index + [os.path.join(args.work, "opens")], tree)
    os.utime(changed, None)
    out = subprocess.run(index, capture_output=True, text=True).stdout.strip()
    print("  one changed file: \"%s\"; documents opened under strace: %d (%s)" %
          (out, len(opened), ", ".join(sorted(set(os.path.relpath(p, tree) for p in opened)))))

    if args.rows:
        big = os.path.join(args.work, "rows.sqlite") if not args.db else db
        forget(big)
        folder = os.path.join(args.work, "rows")
        os.makedirs(folder, exist_ok=True)
        part = os.path.join(folder, "part.ipt")
        with open(os.path.join(args.samples, "ied2", "Part6.ipt"), "rb") as src, \
                open(part, "wb") as dst:
            dst.write(src.read())
        subprocess.run([report_program, "index", "-q", folder, "--db", big], check=True,
                       stdout=subprocess.DEVNULL)
        start = time.perf_counter()
        if args.db:
            fill_rows_pg(big, folder, part, args.rows, 12)
        else:
            fill_rows(big, folder, part, args.rows, 12)
        size = pg_size(big) if args.db else os.path.getsize(big)
        print("  %d rows written directly in %.1f s; index %.0f bytes per document" %
              (args.rows, time.perf_counter() - start, size / args.rows))
        where = [report_program, "where-used", "-q", part, folder, "--db", big, "--no-refresh"]
        listed = subprocess.run(where, capture_output=True, text=True)
        times = [timed(where) for _ in range(max(args.runs, 5))]
        print("  where-used --no-refresh, %d documents: %d users listed, median %.1f ms of the "
              "whole process (min %.1f, max %.1f; target under 100 ms)" %
              (args.rows, listed.stdout.count("\n"), 1000 * statistics.median(times),
               1000 * min(times), 1000 * max(times)))

    if args.share_delay:
        sys.path.insert(0, os.path.join(ROOT, "bench", "share"))
        import run as share  # noqa: E402  (bench/share/run.py: its mount)
        if os.geteuid() != 0 or not os.path.exists("/dev/fuse"):
            print("  share part left out: needs root and /dev/fuse")
            return
        share.ensure_fuse()
        fs = share.build_fs(args.work)
        small = os.path.join(args.work, "share-tree")
        make_tree(args.samples, small, 2000, 16)
        with share.Mount(fs, small, args.share_delay, args.work) as mount:
            share_db = os.path.join(args.work, "share.sqlite") if not args.db else db
            forget(share_db)
            on_share = [report_program, "index", "-q", mount.point, "--db", share_db]
            first_share = timed(on_share)
            floor32 = [floor, mount.point, "--stat", "--threads", "32"]
            result = pairs(max(3, args.runs // 2), lambda: timed(on_share),
                           lambda: floor_seconds(floor32))
            print("  share, %d us per operation: first index %.3f s" %
                  (args.share_delay, first_share))
            report("share unchanged / 32-thread floor", "index", "floor", result,
                   "at most 1.3x")


if __name__ == "__main__":
    main()
