#!/usr/bin/env python3
"""Whether a full uplink goes with a slow download, by line profile.

    full_uplinks.py RUN_DIR [--window SECONDS]

RUN_DIR: a lab/run output folder (players.tsv, links.tsv, run.tsv). Each player's time
from 10 s after its first start to its completion is cut into windows of at least SECONDS
(default 5) of the router's counters (links.tsv, the router's end of its line). A window
is "full" when the player's line carried at least FULL of its upload cap from it, "free"
when under FREE. On a thin uplink the player's own uploads queue ahead of the
acknowledgements and requests of its download, so a download that stays slow while the
uplink is full, and speeds up when it is free, is held back by its own uploads.

Prints a line per profile: its players that finished, the share of their windows that
were full, and what their downloads used of the download cap in full and in free windows.
"""
import argparse
import collections
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run_folder  # noqa: E402
import uplink_use  # noqa: E402

FULL = 0.95
FREE = 0.80
SETTLE_S = 10.0  # the first seconds of a player: the document, the tracker, the first peers


def windows(samples, device, start, end, least):
    """(seconds, bytes sent, bytes got) of the device over windows of at least `least`
    seconds of samples that lie within [start, end] (epoch s)."""
    begun = None
    for t, rx, tx in samples:
        if t < start or t > end or device not in rx:
            continue
        if begun is None:
            begun = (t, rx[device], tx[device])
            continue
        if t - begun[0] >= least:
            yield t - begun[0], rx[device] - begun[1], tx[device] - begun[2]
            begun = (t, rx[device], tx[device])


def by_profile(rows, samples, started, first_link, least):
    """profile -> {"players", "full", "free", "other", "use_full", "use_free"} (the uses
    as lists of download shares, one a window)."""
    found = collections.OrderedDict()
    for row in rows:
        span = uplink_use.player_span(row)
        if span is None or span[1] is None:
            continue  # a player that never finished has no download time to cut
        arrival, completion = span[0], span[1] - span[0]  # a time away included
        up, down = float(row["up_mbit"]) * 1e6 / 8, float(row["down_mbit"]) * 1e6 / 8
        figures = found.setdefault(row["profile"], {"players": 0, "other": 0, "use_full": [], "use_free": []})
        figures["players"] += 1
        device = "r%d" % (first_link + int(row["player"]))
        start, end = started + arrival + SETTLE_S, started + arrival + completion
        for seconds, sent, got in windows(samples, device, start, end, least):
            uplink, use = sent / (up * seconds), got / (down * seconds)
            if uplink >= FULL:
                figures["use_full"].append(use)
            elif uplink < FREE:
                figures["use_free"].append(use)
            else:
                figures["other"] += 1
    return found


def mean(values):
    return sum(values) / len(values) if values else None


def describe(profile, figures):
    full, free = len(figures["use_full"]), len(figures["use_free"])
    total = full + free + figures["other"]
    if total == 0:
        return f"{profile}: {figures['players']} players, no window"
    def use(values):
        m = mean(values)
        return "n/a" if m is None else f"{m:.2f}"
    return (f"{profile}: {figures['players']} players, uplink full in {full / total:.2f} of "
            f"{total} windows; the download used {use(figures['use_full'])} of its line then, "
            f"{use(figures['use_free'])} with the uplink under {FREE:.2f}")


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("run_dir")
    parser.add_argument("--window", type=float, default=5.0)
    args = parser.parse_args(argv)
    run = run_folder.read_run(args.run_dir)
    if run is None:
        return 1
    rows, samples, started, first_link = run
    for profile, figures in by_profile(rows, samples, started, first_link, args.window).items():
        print(describe(profile, figures))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
