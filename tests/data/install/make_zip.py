#!/usr/bin/env python3
"""Writes ZIP archives described by JSON read from standard input: with an output path as the
argument, one list of entries; without, an object that maps output paths to such lists.

Each item: {"name": str, "kind": "file" | "dir" | "symlink", "method": "stored" | "deflate" | "bzip2",
"text": str (file content, or the link target), "size": int (that many pseudo-random bytes instead),
"crc": "wrong" (every CRC field of the entry is altered after writing, so its content no longer
matches)}. Instead of a list an archive may be {"streamed": true, "entries": [...]}: written as a
program that cannot seek writes it, each entry's CRC and sizes in a data descriptor after its data.
Names are written exactly as given, so hostile ones ("../x", "/abs") reach the archive unchanged.
"""
import io
import json
import random
import struct
import sys
import zipfile


class Unseekable(io.RawIOBase):
    """A write-only stream without tell/seek: zipfile then writes data descriptors."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)

    def seekable(self):
        return False


def spoil_crcs(data, names):
    """Flips bits in every CRC field (local header, data descriptor, central directory) of the
    entries named, leaving everything else as it was."""
    data = bytearray(data)
    eocd = data.rfind(b"PK\x05\x06")
    count, _, cd_offset = struct.unpack_from("<HII", data, eocd + 10)
    pos = cd_offset
    for _ in range(count):
        flags, = struct.unpack_from("<H", data, pos + 8)
        compressed, = struct.unpack_from("<I", data, pos + 20)
        name_len, extra_len, comment_len = struct.unpack_from("<HHH", data, pos + 28)
        local, = struct.unpack_from("<I", data, pos + 42)
        name = bytes(data[pos + 46:pos + 46 + name_len]).decode("utf-8")
        if name in names:
            data[pos + 16] ^= 0xFF
            if flags & 0x08:
                l_name, l_extra = struct.unpack_from("<HH", data, local + 26)
                descriptor = local + 30 + l_name + l_extra + compressed
                if data[descriptor:descriptor + 4] == b"PK\x07\x08":
                    descriptor += 4
                data[descriptor] ^= 0xFF
            else:
                data[local + 14] ^= 0xFF
        pos += 46 + name_len + extra_len + comment_len
    return bytes(data)

METHODS = {"stored": zipfile.ZIP_STORED, "deflate": zipfile.ZIP_DEFLATED, "bzip2": zipfile.ZIP_BZIP2}


def write(out, items, rng):
    streamed = False
    if isinstance(items, dict):
        streamed = items.get("streamed", False)
        items = items["entries"]
    sink = Unseekable() if streamed else io.BytesIO()
    with zipfile.ZipFile(sink, "w") as archive:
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
                if streamed:
                    with archive.open(info, "w") as entry:
                        entry.write(data)
                else:
                    archive.writestr(info, data)
    data = bytes(sink.data) if streamed else sink.getvalue()
    spoiled = {item["name"] for item in items if item.get("crc") == "wrong"}
    if spoiled:
        data = spoil_crcs(data, spoiled)
    with open(out, "wb") as f:
        f.write(data)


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
