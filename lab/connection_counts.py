#!/usr/bin/env python3
"""What a client's connections cost and why they end: reads the uprobe events that
lab/connection_counts records on libtorrent's own functions and counts, for each player
process, the key pairs it made (one for each encrypted handshake), the connections it
made or took, why it closed them, and the hole-punch messages it sent.

    perf script -i perf.data -F comm,pid,event,trace | \\
      lab/connection_counts.py --comm lab_player --header error_code.hpp \\
        --disconnect 0x1c2880 --category 0x4de3e0

The events are the probes that lab/connection_counts defines: "keypair" (the key
exchange's constructor), "connection" (a BitTorrent connection's constructor, its
address as "conn"), "close" (`peer_connection::disconnect`: the error's value, its
category's address and id, the connection's address) and "holepunch" (a hole-punch
message sent, its type). libtorrent calls disconnect again for a connection already
closing, and ignores the call; a connection's close is counted once, at its first call.
A close's error is libtorrent's own when its category is the library's (--category, its
offset in the library, against the library's base read from the probe's address and
--disconnect, the probed function's offset), the system's or the generic one by their
Boost ids, and otherwise Boost.Asio's (a peer closing its end reads "end of file" there).
--header names libtorrent's errors from the enum in its error_code.hpp.
"""
import argparse
import collections
import errno
import os
import re
import statistics
import sys

SYSTEM_CATEGORY_ID = 0x8FAFD21E25C5E09B
GENERIC_CATEGORY_ID = 0xB2AB117A257EDF0D
ASIO_MISC = {1: "already open", 2: "end of file (the other end closed)", 3: "not found",
             4: "fd set failure"}
HOLEPUNCH_MESSAGES = {0: "rendezvous", 1: "connect", 2: "failed"}


def libtorrent_errors(header_text):
    """libtorrent's error values and names, from the `error_code_enum` of its header: the
    names in order, a value given with `= N` resetting the count. Of a block kept for
    ABI version 1 only the #else branch counts."""
    body = re.search(r"enum error_code_enum\s*\{(.*?)\};", header_text, re.S)
    if not body:
        return {}
    names, value, skipping = {}, 0, False
    for line in body.group(1).splitlines():
        line = re.sub(r"//.*", "", line).strip()
        if line.startswith("#if"):
            skipping = "TORRENT_ABI_VERSION == 1" in line
            continue
        if line.startswith("#else"):
            skipping = not skipping
            continue
        if line.startswith("#endif"):
            skipping = False
            continue
        if skipping or not line:
            continue
        for item in filter(None, (part.strip() for part in line.split(","))):
            match = re.match(r"(\w+)(?:\s+TORRENT_DEPRECATED_ENUM)?\s*(?:=\s*(\d+))?$", item)
            if not match:
                continue
            if match.group(2):
                value = int(match.group(2))
            names[value] = match.group(1).replace("_", " ")
            value += 1
    return names


def events(lines):
    """(comm, pid, address, event, fields) for each line of perf script's output, the
    address being where the probe sits in the process."""
    pattern = re.compile(r"^\s*(.+?)\s+(\d+)\s+\w+:(\w+):\s+\(([0-9a-f]+)\)\s*(.*)$")
    for line in lines:
        match = pattern.match(line)
        if not match:
            continue
        comm, pid, event, address, rest = match.groups()
        yield comm, int(pid), int(address, 16), event, dict(re.findall(r"(\w+)=(\S+)", rest))


def number(text):
    return int(text, 16) if text.lower().startswith("0x") else int(text)


def close_reason(fields, address, disconnect_offset, category_offset, names):
    value, category, category_id = number(fields["ec"]), number(fields["cat"]), number(fields["catid"])
    if category - (address - disconnect_offset) == category_offset:
        return "libtorrent: " + names.get(value, f"error {value}")
    if category_id in (SYSTEM_CATEGORY_ID, GENERIC_CATEGORY_ID):
        name = errno.errorcode.get(value, str(value))
        return f"system: {name} ({os.strerror(value).lower()})"
    return "asio: " + ASIO_MISC.get(value, f"error {value}")


def count(lines, comm, disconnect_offset, category_offset, names):
    """For each player process (by pid): a Counter of what it did."""
    players = collections.defaultdict(collections.Counter)
    open_connections = collections.defaultdict(set)
    for name, pid, address, event, fields in events(lines):
        if name != comm:
            continue
        done = players[pid]
        if event == "keypair":
            done["key pairs made"] += 1
        elif event == "connection":
            done["connections made or taken"] += 1
            open_connections[pid].add(fields.get("conn"))
        elif event == "close":
            connection = fields.get("conn")
            if connection not in open_connections[pid]:
                continue
            open_connections[pid].discard(connection)
            done["closed: " + close_reason(fields, address, disconnect_offset, category_offset, names)] += 1
        elif event == "holepunch":
            kind = HOLEPUNCH_MESSAGES.get(number(fields.get("type", "-1")), "other")
            done[f"hole punch sent: {kind}"] += 1
    return players


def table(players):
    keys = collections.Counter()
    for done in players.values():
        keys.update(done)
    order = ["key pairs made", "connections made or taken"]
    order += sorted((k for k in keys if k.startswith("closed: ")), key=lambda k: -keys[k])
    order += sorted(k for k in keys if k.startswith("hole punch"))
    rows = [f"Players: {len(players)}", "",
            "| a player's | median | min | max | the crowd |", "|---|---|---|---|---|"]
    for key in order:
        values = [done.get(key, 0) for done in players.values()]
        rows.append(f"| {key} | {statistics.median(values):g} | {min(values)} | {max(values)} | {sum(values)} |")
    return "\n".join(rows) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--comm", default="lab_player", help="the process name to count")
    parser.add_argument("--header", required=True, help="libtorrent's include/libtorrent/error_code.hpp")
    parser.add_argument("--disconnect", required=True, type=lambda t: int(t, 0),
                        help="the offset of peer_connection::disconnect in the library")
    parser.add_argument("--category", required=True, type=lambda t: int(t, 0),
                        help="the offset of libtorrent's error category object in the library")
    args = parser.parse_args()
    with open(args.header, encoding="utf-8") as header:
        names = libtorrent_errors(header.read())
    players = count(sys.stdin, args.comm, args.disconnect, args.category, names)
    if not players:
        sys.exit(f"no events of {args.comm}")
    sys.stdout.write(table(players))


if __name__ == "__main__":
    main()
