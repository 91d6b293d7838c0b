#!/usr/bin/env python3
"""Makes the benchmark's archive trees, reproducibly.

  make_trees.py OUT_DIR [TREE ...]

Each tree is OUT_DIR/<name>/ with its archives in the directories of the
last level (three levels deep, or six for deep-100k and deep-300k: 5 x 5 x
5 x 5 x 5 x 4 = 12,500 leaf directories of 8 or 24 archives, 16,405
directories in all; flat-100k and flat-300k hold all their archives in the
tree's own directory); every
archive holds one stored entry of random bytes (seeded, so two runs make the
same bytes) and an old comment of 512 bytes. OUT_DIR/new-comment.txt is the
256-byte comment the tools write.
"""
import itertools
import os
import random
import sys
import zipfile

# name: (archives, approximate archive size, fan-out per level)
TREES = {
    "small-2k": (2000, 1024, (5, 5, 4)),
    "small-20k": (20000, 1024, (10, 10, 10)),
    "medium-200": (200, 1024 * 1024, (2, 2, 5)),
    "large-20": (20, 100 * 1024 * 1024, (1, 2, 2)),
    "deep-100k": (100000, 1024, (5, 5, 5, 5, 5, 4)),
    "deep-300k": (300000, 1024, (5, 5, 5, 5, 5, 4)),
    "flat-100k": (100000, 1024, ()),
    "flat-300k": (300000, 1024, ()),
}

OLD_COMMENT = (b"Old comment, to be replaced. " * 20)[:512]
NEW_COMMENT = (b"-- Branded by the benchmark: this comment replaces the old one. " * 5)[:256]


def leaf_directories(root, fan_out):
    # Levels are named d, e, f, g, ...: d03/e01/f07 and so on.
    for indexes in itertools.product(*(range(n) for n in fan_out)):
        yield os.path.join(root, *("%s%02d" % (chr(ord("d") + level), index)
                                   for level, index in enumerate(indexes)))


def make_tree(out_dir, name):
    count, size, fan_out = TREES[name]
    root = os.path.join(out_dir, name)
    if os.path.exists(os.path.join(root, ".complete")):
        return root
    rng = random.Random(name)
    leaves = list(leaf_directories(root, fan_out))
    per_leaf = count // len(leaves)
    payload = max(size - 200 - len(OLD_COMMENT), 16)
    for leaf in leaves:
        os.makedirs(leaf, exist_ok=True)
        for n in range(per_leaf):
            path = os.path.join(leaf, "archive%03d.zip" % n)
            with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as archive:
                archive.writestr("data.bin", rng.randbytes(payload))
                archive.comment = OLD_COMMENT
    open(os.path.join(root, ".complete"), "w").close()
    return root


def main():
    out_dir = sys.argv[1]
    names = sys.argv[2:] or list(TREES)
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, "new-comment.txt"), "wb") as comment:
        comment.write(NEW_COMMENT)
    for name in names:
        print("tree", name, make_tree(out_dir, name), flush=True)


if __name__ == "__main__":
    main()
