#!/usr/bin/env python3
"""How much of its upload cap each kind of player carried, by home router and line.

    uplink_by_router.py RUN_DIR [--first SECONDS]

RUN_DIR: a lab/run output folder (players.tsv, links.tsv, run.tsv). A player behind a
router with NAT and no port mapping can upload only on the connections it made, to the
players others can reach; once those are done, its uplink has no one to serve. Each
player's download, from its first start to its completion, is cut in two at FIRST
seconds (default 40): what its line carried from it in each part, over what its upload
cap allows in that time (the router's end of its line, links.tsv).

Prints a line per router kind and line profile, in that order: its players, the mean
use of their uplinks in the first part and in the rest ("-" where no player had one).
"""
import argparse
import collections
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import cpu_per_mib  # noqa: E402
import run_folder  # noqa: E402
import uplink_use  # noqa: E402


def uses(rows, samples, started, first_link, first_s):
    """(access, profile) -> {"players", "first": [use...], "rest": [use...]}."""
    times = [s[0] for s in samples]
    found = collections.defaultdict(lambda: {"players": 0, "first": [], "rest": []})
    for row in rows:
        span = uplink_use.player_span(row)
        if span is None or span[1] is None:
            continue  # a player that never finished has no download to cut
        arrival, completion = span[0], span[1] - span[0]  # a time away included
        cap = float(row["up_mbit"]) * 1e6 / 8
        group = found[(row.get("access") or "open", row["profile"])]
        group["players"] += 1
        device = "r%d" % (first_link + int(row["player"]))

        def sent(t):
            return cpu_per_mib.counter_at(samples, times, device, 1, started + arrival + t)

        cut = min(first_s, completion)
        if cut > 0:
            group["first"].append((sent(cut) - sent(0)) / (cap * cut))
        if completion > first_s:
            group["rest"].append((sent(completion) - sent(first_s)) / (cap * (completion - first_s)))
    return found


def describe(access, profile, group):
    def mean(values):
        return f"{sum(values) / len(values):.2f}" if values else "-"
    return (f"{access} {profile}: {group['players']} players, uplink use {mean(group['first'])} "
            f"in the first part, {mean(group['rest'])} in the rest")


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("run_dir")
    parser.add_argument("--first", type=float, default=40.0)
    args = parser.parse_args(argv)
    run = run_folder.read_run(args.run_dir)
    if run is None:
        return 1
    rows, samples, started, first_link = run
    for (access, profile), group in sorted(uses(rows, samples, started, first_link, args.first).items()):
        print(describe(access, profile, group))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
