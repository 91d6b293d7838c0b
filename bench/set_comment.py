#!/usr/bin/env python3
"""Sets the comment of every ZIP archive below ROOT with the zipfile module,
in one process.

  set_comment.py ROOT COMMENT_FILE
"""
import os
import sys
import zipfile


def main():
    root, comment_file = sys.argv[1], sys.argv[2]
    with open(comment_file, "rb") as source:
        comment = source.read()
    count = 0
    for directory, subdirectories, files in os.walk(root):
        subdirectories[:] = [d for d in subdirectories if not d.startswith(".")]
        for name in files:
            if name.lower().endswith(".zip"):
                with zipfile.ZipFile(os.path.join(directory, name), "a") as archive:
                    archive.comment = comment
                count += 1
    print(count)


main()
