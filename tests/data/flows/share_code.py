#!/usr/bin/env python3
"""Prints the share code of a profile, computed independently of the program.

Reads {"game": str, "mods": [[name, url, pic], ...]} from standard input (pic may be null) and
writes URL-safe Base64 (with padding) of the compact UTF-8 JSON {"v":1,"game":...,"mods":[...]}.
"""
import base64
import json
import sys

data = json.load(sys.stdin)
document = {
    "v": 1,
    "game": data["game"],
    "mods": [{"name": name, "url": url, "pic": pic or ""} for name, url, pic in data["mods"]],
}
text = json.dumps(document, separators=(",", ":"), ensure_ascii=False)
sys.stdout.write(base64.urlsafe_b64encode(text.encode("utf-8")).decode("ascii"))
