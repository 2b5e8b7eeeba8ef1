#!/usr/bin/env python3
"""Builds a benchmark tree: N part files as hard links to the sample .ipt files, 50 part files
(or PER_FOLDER) and 10 other files per folder, 20 folders per group folder."""
import os
import shutil
import sys

def main():
    if len(sys.argv) not in (4, 5):
        sys.exit("usage: make_tree.py SAMPLES_DIR TARGET_DIR PART_COUNT [PER_FOLDER]")
    samples, target, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    per_folder = int(sys.argv[4]) if len(sys.argv) == 5 else 50
    if os.path.exists(target):
        shutil.rmtree(target)
    # Private copies first, so the links never touch the sample files themselves.
    source = target + ".sources"
    shutil.rmtree(source, ignore_errors=True)
    os.makedirs(source)
    parts, others = [], []
    for folder, _, names in os.walk(samples):
        for name in sorted(names):
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                compound = f.read(8) == b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"
            if name.upper().endswith("IPT") and compound:
                parts.append(path)
            elif not name.upper().endswith("IPT") and len(others) < 10:
                others.append(path)
    if not parts:
        sys.exit("no sample part files under " + samples)
    copies = []
    for i, path in enumerate(parts):
        copy = os.path.join(source, "%04d.ipt" % i)
        shutil.copyfile(path, copy)
        copies.append(copy)
    other_copies = []
    for i, path in enumerate(others):
        copy = os.path.join(source, "other%02d.dat" % i)
        shutil.copyfile(path, copy)
        other_copies.append(copy)
    made = 0
    folder_index = 0
    while made < count:
        folder = os.path.join(target, "group%03d" % (folder_index // 20),
                              "folder%05d" % folder_index)
        os.makedirs(folder)
        for i in range(min(per_folder, count - made)):
            os.link(copies[made % len(copies)], os.path.join(folder, "Part %02d.ipt" % i))
            made += 1
        for i, other in enumerate(other_copies):
            os.link(other, os.path.join(folder, "note %02d%s" % (i, os.path.splitext(others[i])[1])))
        folder_index += 1
    print("%s: %d part files in %d folders (%d distinct sources)" %
          (target, made, folder_index, len(copies)))

main()
