#!/usr/bin/env python3
"""Writes ZIP archives described by JSON read from standard input: with an output path as the
argument, one list of entries; without, an object that maps output paths to such lists.

Each item: {"name": str, "kind": "file" | "dir" | "symlink", "method": "stored" | "deflate" | "bzip2",
"text": str (file content, or the link target), "size": int (that many pseudo-random bytes instead)}.
Names are written exactly as given, so hostile ones ("../x", "/abs") reach the archive unchanged.
"""
import json
import random
import sys
import zipfile

METHODS = {"stored": zipfile.ZIP_STORED, "deflate": zipfile.ZIP_DEFLATED, "bzip2": zipfile.ZIP_BZIP2}


def write(out, items, rng):
    with zipfile.ZipFile(out, "w") as archive:
        for item in items:
            kind = item.get("kind", "file")
            info = zipfile.ZipInfo(item["name"], date_time=(2024, 5, 6, 7, 8, 10))
            info.compress_type = METHODS[item.get("method", "deflate")]
            if kind == "dir":
                info.external_attr = (0o40755 << 16) | 0x10
                archive.writestr(info, b"")
            elif kind == "symlink":
                info.create_system = 3
                info.external_attr = 0o120777 << 16
                archive.writestr(info, item["text"].encode("utf-8"))
            else:
                info.create_system = 3
                info.external_attr = 0o100644 << 16
                if "size" in item:
                    data = rng.randbytes(item["size"])
                else:
                    data = item.get("text", "").encode("utf-8")
                archive.writestr(info, data)


def main():
    spec = json.load(sys.stdin)
    rng = random.Random(7)
    if len(sys.argv) > 1:
        write(sys.argv[1], spec, rng)
    else:
        for out, items in spec.items():
            write(out, items, rng)


if __name__ == "__main__":
    main()
