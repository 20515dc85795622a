#!/usr/bin/env python3
"""Writes a multi-file torrent "game" whose file paths are hostile, bencoded by hand (a
torrent maker would refuse them), and its files as SEED_DIR/<index>.
Usage: hostile_torrent.py INSTALLER SEED_DIR TORRENT_FILE ABSOLUTE_PATH UNIQUE
  INSTALLER: the real installer, the torrent's last file "Setup.exe";
  ABSOLUTE_PATH: a path element that is an absolute path;
  UNIQUE: a word that makes the escaping names unique."""
import hashlib
import os
import sys

PIECE = 16384


def bencode(value):
    if isinstance(value, int):
        return b"i%de" % value
    if isinstance(value, str):
        value = value.encode()
    if isinstance(value, bytes):
        return b"%d:%s" % (len(value), value)
    if isinstance(value, list):
        return b"l" + b"".join(bencode(v) for v in value) + b"e"
    if isinstance(value, dict):
        items = sorted((k.encode() if isinstance(k, str) else k, v) for k, v in value.items())
        return b"d" + b"".join(bencode(k) + bencode(v) for k, v in items) + b"e"
    raise TypeError(type(value))


def main():
    installer, seed_dir, torrent_file, absolute, unique = sys.argv[1:6]
    with open(installer, "rb") as f:
        setup = f.read()
    filler = os.urandom(3000)
    files = [
        (["..", "..", "escape-%s.exe" % unique], setup),  # the first ".exe" of the torrent
        ([absolute], filler),
        (["..", "escape-%s.txt" % unique], filler),
        (["L" * 300 + ".txt"], filler),
        (["..."], filler),
        (["...", "..", "..", "dots-%s.txt" % unique], filler),
        (["Setup.exe"], setup),
    ]
    os.makedirs(seed_dir, exist_ok=True)
    for index, (_, content) in enumerate(files):
        with open(os.path.join(seed_dir, str(index)), "wb") as f:
            f.write(content)
    data = b"".join(content for _, content in files)
    pieces = b"".join(hashlib.sha1(data[i:i + PIECE]).digest() for i in range(0, len(data), PIECE))
    info = {
        "name": "game",
        "piece length": PIECE,
        "pieces": pieces,
        "files": [{"length": len(content), "path": path} for path, content in files],
    }
    with open(torrent_file, "wb") as f:
        f.write(bencode({"announce": "http://127.0.0.1:1/announce", "info": info}))


if __name__ == "__main__":
    main()
