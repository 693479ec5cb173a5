#!/usr/bin/env python3
"""Makes a tree of FILES fragment files spread over FOLDERS folders, each a
bare valid 56-byte file header (intact, so the salvage writes nothing), for
timing the walk.  Usage: make_flat_tree.py ROOT FILES FOLDERS"""
import os
import struct
import sys


def header():
    raw = bytearray(56)
    raw[0:8] = b"MRVNFILE"
    struct.pack_into("<i", raw, 8, 1)
    check = 0
    for i in range(13):
        check ^= struct.unpack_from("<I", raw, 4 * i)[0]
    struct.pack_into("<I", raw, 52, check)
    return bytes(raw)


def main():
    root, files, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    data = header()
    per_folder = files // folders
    for d in range(folders):
        folder = os.path.join(root, f"d{d // 32:02d}", f"sub{d:04d}")
        os.makedirs(folder, exist_ok=True)
        for f in range(per_folder):
            with open(os.path.join(folder, f"f{f:05d}.frg"), "wb") as out:
                out.write(data)


if __name__ == "__main__":
    main()
