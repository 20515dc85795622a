#!/usr/bin/env python3
"""Each player's CPU seconds per MiB downloaded and per MiB uploaded, up to its completion.

    cpu_per_mib.py RUN_DIR [--started EPOCH] [--first-player-link K] [--ack-share F] [--write]

RUN_DIR: a lab/run output folder (players.tsv, links.tsv, run.tsv, summary.txt). Player P
is on link K + P; its line's bytes are read from links.tsv (the router's end of the line,
once a second) between its first start and its completion (the waiter's mark; for a
player that never got there, the end of its last process), each end taken between the two
samples around it. That is the window of its cpu_s (its own processes, the waiter left
out).

- down: what its line delivered to it, less the acknowledgements of its own upload;
- up: what its line carried from it, less the acknowledgements of its own download;
  ACK_SHARE wire bytes per byte got estimates both (lab/bounds.py).

Both are line bytes (headers, requests, pieces got twice included): the same counter for
every client, whatever it reports of itself. A figure per MiB is left out (empty) where
the player moved less than MIN_MIB that way: a CPU time over next to no bytes says
nothing (an HTTP player uploads only acknowledgements).

--started, --first-player-link and --ack-share default to run.tsv's crowd_started_epoch,
first_player_link and ack_share; a folder written before those were kept falls back on the
first sample of links.tsv for the crowd's start (the samplers start just before the
waiter: a fraction of a second early), on the seeders counted in summary.txt, and on
lab/bounds.py's ACK_SHARE_SEGMENTS.

Prints "DOWN_MEDIAN UP_MEDIAN" (s per MiB, "-" when no player has one); --write adds
the columns COLUMNS at the end of players.tsv (or refreshes them).
"""
import argparse
import bisect
import csv
import os
import re
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import bounds  # noqa: E402
import uplink_use  # noqa: E402

MIB = 1048576
MIN_MIB = 1.0
COLUMNS = ("down_mib", "up_mib", "cpu_s_per_mib_down", "cpu_s_per_mib_up")


def _float(text):
    try:
        return float(text)
    except (TypeError, ValueError):
        return None


def counter_at(samples, times, device, index, t):
    """The device's counter (index 1: what the host sent, 2: what it got) at epoch t,
    linear between the samples around it; the first or last sample outside them."""
    i = bisect.bisect_left(times, t)
    if i == 0:
        return samples[0][index].get(device, 0)
    if i == len(samples):
        return samples[-1][index].get(device, 0)
    t0, t1 = times[i - 1], times[i]
    v0, v1 = samples[i - 1][index].get(device, 0), samples[i][index].get(device, 0)
    return v0 + (v1 - v0) * (t - t0) / (t1 - t0)


def per_player(rows, samples, started, first_link, ack_share):
    """rows: players.tsv's rows (dicts). Returns a dict per row with COLUMNS (None where
    there is no figure)."""
    times = [s[0] for s in samples]
    figures = []
    for row in rows:
        empty = dict.fromkeys(COLUMNS)
        arrival = _float(row.get("arrival_s"))
        end = _float(row.get("done_s"))
        if end is None:
            end = _float(row.get("ended_s"))
        device = "r%d" % (first_link + int(row["player"]))
        if arrival is None or end is None or not samples or device not in samples[0][1]:
            figures.append(empty)
            continue
        a, b = started + arrival, started + end
        sent = counter_at(samples, times, device, 1, b) - counter_at(samples, times, device, 1, a)
        got = counter_at(samples, times, device, 2, b) - counter_at(samples, times, device, 2, a)
        down = max(0.0, got - ack_share * sent) / MIB
        up = max(0.0, sent - ack_share * got) / MIB
        cpu = _float(row.get("cpu_s"))
        figures.append({
            "down_mib": down,
            "up_mib": up,
            "cpu_s_per_mib_down": cpu / down if cpu is not None and down >= MIN_MIB else None,
            "cpu_s_per_mib_up": cpu / up if cpu is not None and up >= MIN_MIB else None,
        })
    return figures


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def read_keys(path):
    try:
        with open(path, encoding="utf-8") as f:
            return dict(line.rstrip("\n").split("\t", 1) for line in f if "\t" in line)
    except OSError:
        return {}


def run_parameters(run_dir, samples, started=None, first_link=None, ack_share=None):
    """The crowd's start (epoch s), the first player's link and the ACK share of the run in
    RUN_DIR: the given ones, else run.tsv's, else the fallbacks above."""
    keys = read_keys(os.path.join(run_dir, "run.tsv"))
    if started is None:
        started = _float(keys.get("crowd_started_epoch"))
    if started is None and samples:
        started = samples[0][0]
    if first_link is None and keys.get("first_player_link"):
        first_link = int(keys["first_player_link"])
    if first_link is None:
        try:
            with open(os.path.join(run_dir, "summary.txt"), encoding="utf-8") as f:
                found = re.search(r", (\d+) seeders at ", f.readline())
        except OSError:
            found = None
        if found:
            first_link = int(found.group(1)) + 1  # link 0 is the publisher's web host
    if ack_share is None:
        ack_share = _float(keys.get("ack_share"))
    if ack_share is None:
        ack_share = bounds.ACK_SHARE_SEGMENTS
    return started, first_link, ack_share


def read_players(path):
    with open(path, newline="", encoding="utf-8") as f:
        reader = csv.DictReader(f, delimiter="\t")
        return list(reader.fieldnames or []), list(reader)


def run_figures(run_dir, started=None, first_link=None, ack_share=None):
    """(heading, rows, figures) of the run in RUN_DIR; figures None when the run has no
    line counters or no way to tell the players' links."""
    heading, rows = read_players(os.path.join(run_dir, "players.tsv"))
    try:
        samples = uplink_use.read_links(os.path.join(run_dir, "links.tsv"))
    except OSError:
        return heading, rows, None
    started, first_link, ack_share = run_parameters(run_dir, samples, started, first_link, ack_share)
    if started is None or first_link is None or len(samples) < 2:
        return heading, rows, None
    return heading, rows, per_player(rows, samples, started, first_link, ack_share)


def figures_of(run_dir):
    """(rows, figures) of the run in RUN_DIR: the figures players.tsv holds, or, for a run
    written without them, taken from its links.tsv now (None when they cannot be)."""
    heading, rows = read_players(os.path.join(run_dir, "players.tsv"))
    if all(c in heading for c in COLUMNS):
        return rows, [{c: _float(row.get(c)) for c in COLUMNS} for row in rows]
    _, rows, figures = run_figures(run_dir)
    return rows, figures


def cell(value):
    return "" if value is None else f"{value:.3f}"


def write_players(path, heading, rows, figures):
    kept = [c for c in heading if c not in COLUMNS]
    with open(path, "w", encoding="utf-8") as f:
        f.write("\t".join(kept + list(COLUMNS)) + "\n")
        for row, figure in zip(rows, figures):
            f.write("\t".join([row.get(c) or "" for c in kept]
                              + [cell(figure[c]) for c in COLUMNS]) + "\n")


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("run_dir")
    parser.add_argument("--started", type=float)
    parser.add_argument("--first-player-link", type=int)
    parser.add_argument("--ack-share", type=float)
    parser.add_argument("--write", action="store_true")
    args = parser.parse_args(argv)
    heading, rows, figures = run_figures(args.run_dir, args.started, args.first_player_link,
                                         args.ack_share)
    if figures is None:
        print("- -")
        return 1
    if args.write:
        write_players(os.path.join(args.run_dir, "players.tsv"), heading, rows, figures)
    down = median(f["cpu_s_per_mib_down"] for f in figures)
    up = median(f["cpu_s_per_mib_up"] for f in figures)
    print(" ".join("-" if v is None else f"{v:.3f}" for v in (down, up)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
