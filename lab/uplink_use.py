#!/usr/bin/env python3
"""How much of what the players' uplinks may carry they carried while anyone downloaded.

    uplink_use.py PLAYERS_TSV LINKS_TSV --started EPOCH --first-player-link K [--up-rate BYTES]
                  [--ack-share F]

PLAYERS_TSV is lab/run's players.tsv (arrival, completion and end of each player, in
seconds from the crowd's start EPOCH); LINKS_TSV the router's byte counters a second
(lab_link_sampler: a line of device names "r<LINK>", then "TIME RX... TX..."). Player P is
on link K + P. A player may carry its link's upload cap, or the document's upRate where
that is lower (--up-rate, bytes/s, 0 for none).

Over every sampled second in which some player still downloads, each player that was
present (started, not yet ended) the whole second adds what its uplink sent to the
numerator and what it may send to the denominator. What an uplink sends includes the
acknowledgements of the player's own download; ACK_SHARE (measured on these links with an
HTTP-only crowd, whose uplinks carry nothing else) estimates them from the download, and
the second figure leaves them out.

Prints "USE (USE_WITHOUT_ACKS without the download's acknowledgements)".
"""
import argparse
import csv
import sys

# Uplink bytes per downlink byte that a player sends for its download alone (TCP
# acknowledgements, the HTTP or peer requests): measured with an HTTP-only crowd of 5
# players, 16 MiB each, on home lines: 0.0037 to 0.0057 (veth hands the receiver large
# segments, so it acknowledges far fewer packets than a real line would).
ACK_SHARE = 0.005


def player_span(row):
    """(arrival, end of its download, end of its process) of a players.tsv row, in s from
    the crowd's start, the last two None where the row has none (a player that never
    finished has no end of its download); None without an arrival."""
    try:
        arrival = float(row["arrival_s"])
    except (KeyError, ValueError):
        return None
    # The time from its first start to its mark (elapsed_s) where a player was away for
    # a while; completion_s leaves that time out.
    completion = row.get("elapsed_s") or row.get("completion_s")
    completion = float(completion) if completion else None
    ended = float(row["ended_s"]) if row.get("ended_s") else None
    return arrival, arrival + completion if completion else None, ended


def read_players(path):
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f, delimiter="\t"))
    players = []
    for row in rows:
        span = player_span(row)
        if span is None:
            continue
        arrival, done, ended = span
        players.append({"index": int(row["player"]), "up_mbit": float(row["up_mbit"]),
                        "arrival": arrival, "done": done if done is not None else ended,
                        "ended": ended})
    return players


def read_links(path):
    with open(path) as f:
        devices = f.readline().split()
        samples = []
        for line in f:
            fields = line.split()
            if len(fields) != 1 + 2 * len(devices):
                continue  # cut short when the sampler was stopped
            t = float(fields[0])
            rx = dict(zip(devices, map(int, fields[1:1 + len(devices)])))
            tx = dict(zip(devices, map(int, fields[1 + len(devices):])))
            samples.append((t, rx, tx))
    return samples


def seconds(players, samples, started, first_link, up_rate, ack_share=ACK_SHARE):
    """Per sampled interval: (a, b, sent, sent without the ACK estimate, may send, whether
    some player still downloads), a and b in s from the crowd's start, over the players
    present the whole interval."""
    for (t0, rx0, tx0), (t1, rx1, tx1) in zip(samples, samples[1:]):
        a, b = t0 - started, t1 - started
        downloading = any(p["arrival"] <= b and (p["done"] is None or p["done"] >= a) for p in players)
        sent = payload = may = 0.0
        for p in players:
            if p["arrival"] > a or p["ended"] is None or p["ended"] < b:
                continue
            device = "r%d" % (first_link + p["index"])
            if device not in rx0 or device not in rx1:
                continue
            cap = p["up_mbit"] * 1e6 / 8
            if up_rate > 0:
                cap = min(cap, up_rate)
            out = rx1[device] - rx0[device]
            sent += out
            payload += max(0.0, out - ack_share * (tx1[device] - tx0[device]))
            may += cap * (b - a)
        yield a, b, sent, payload, may, downloading


def uplink_use(players, samples, started, first_link, up_rate, ack_share=ACK_SHARE):
    used = used_payload = may = 0.0
    for _, _, sent, payload, could, downloading in seconds(players, samples, started, first_link, up_rate,
                                                            ack_share):
        if downloading:
            used, used_payload, may = used + sent, used_payload + payload, may + could
    if may <= 0:
        return None
    return used / may, used_payload / may


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("players")
    parser.add_argument("links")
    parser.add_argument("--started", type=float, required=True)
    parser.add_argument("--first-player-link", type=int, required=True)
    parser.add_argument("--up-rate", type=float, default=0)
    parser.add_argument("--ack-share", type=float, default=ACK_SHARE)
    args = parser.parse_args(argv)
    result = uplink_use(read_players(args.players), read_links(args.links), args.started,
                        args.first_player_link, args.up_rate, args.ack_share)
    if result is None:
        print("n/a")
        return 1
    print("%.2f (%.2f without the download's acknowledgements)" % result)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
