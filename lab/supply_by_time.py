#!/usr/bin/env python3
"""Who supplied the crowd and who got it, window by window.

    supply_by_time.py RUN_DIR [--step SECONDS]

RUN_DIR: a lab/run output folder (players.tsv, links.tsv, run.tsv). From the crowd's
start to the last player's completion, in windows of STEP seconds (default 20): what the
publisher's links sent (its web host and its seeders), what the players' uplinks sent,
how many players downloaded within it, and for each line profile the mean rate at which
its players' lines carried data to them while they downloaded within the window (a player
away for a while counts as downloading). All on the router's end of each line, so headers
and acknowledgements are in it.

It shows where a crowd's tail comes from: once the fast players have finished and gone,
their uplinks leave with them, and what the slow lines still need comes from the
publisher and from each other's thin uplinks.
"""
import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import cpu_per_mib  # noqa: E402
import run_folder  # noqa: E402
import uplink_use  # noqa: E402

MBIT = 1e6 / 8  # bytes a second in one Mbit/s


def downloads(rows):
    """(profile, player, arrival s, end of its download s or None) of each player."""
    found = []
    for row in rows:
        span = uplink_use.player_span(row)
        if span is not None:
            arrival, done, ended = span
            found.append((row["profile"], int(row["player"]), arrival, done if done is not None else ended))
    return found


def windows(rows, samples, started, first_link, step):
    """A dict a window: start and end (s from the crowd's start), publisher and players'
    uplinks (Mbit/s), downloading (players who downloaded within it), and rates: profile ->
    (mean Mbit/s to a downloading player, players counted)."""
    times = [s[0] for s in samples]
    players = downloads(rows)
    last = max([done for _, _, _, done in players if done is not None] or [times[-1] - started])

    def moved(device, index, a, b):
        return (cpu_per_mib.counter_at(samples, times, device, index, started + b) -
                cpu_per_mib.counter_at(samples, times, device, index, started + a))

    found = []
    t = 0.0
    while t < last:
        end = min(t + step, last)
        publisher = sum(moved("r%d" % k, 1, t, end) for k in range(first_link))
        uplinks = sum(moved("r%d" % (first_link + p), 1, t, end) for _, p, _, _ in players)
        downloading = sum(1 for _, _, a, done in players if a < end and (done is None or done > t))
        rates = {}
        for profile, player, arrival, done in players:
            a, b = max(t, arrival), min(end, done if done is not None else end)
            if b - a <= 0:
                continue
            rate = moved("r%d" % (first_link + player), 2, a, b) / (b - a) / MBIT
            total, n = rates.get(profile, (0.0, 0))
            rates[profile] = (total + rate, n + 1)
        found.append({"start": t, "end": end, "publisher": publisher / (end - t) / MBIT,
                      "uplinks": uplinks / (end - t) / MBIT, "downloading": downloading,
                      "rates": {p: (total / n, n) for p, (total, n) in rates.items()}})
        t = end
    return found


def table(found, profiles):
    lines = ["| window s | publisher Mbit/s | players' uplinks Mbit/s | downloading | " +
             " | ".join(f"{p} Mbit/s (players)" for p in profiles) + " |",
             "|---" * (4 + len(profiles)) + "|"]
    for w in found:
        cells = [f"{w['start']:.0f}-{w['end']:.0f}", f"{w['publisher']:.1f}", f"{w['uplinks']:.1f}",
                 str(w["downloading"])]
        for p in profiles:
            rate = w["rates"].get(p)
            cells.append(f"{rate[0]:.2f} ({rate[1]})" if rate else "-")
        lines.append("| " + " | ".join(cells) + " |")
    return lines


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("run_dir")
    parser.add_argument("--step", type=float, default=20.0)
    args = parser.parse_args(argv)
    if args.step <= 0:
        parser.error("--step must be above 0")
    run = run_folder.read_run(args.run_dir)
    if run is None:
        return 1
    rows, samples, started, first_link = run
    # The profiles from the fastest download line to the slowest.
    caps = {}
    for row in rows:
        try:
            caps[row["profile"]] = max(caps.get(row["profile"], 0.0), float(row["down_mbit"]))
        except (KeyError, ValueError):
            continue
    profiles = sorted(caps, key=lambda p: (-caps[p], p))
    for line in table(windows(rows, samples, started, first_link, args.step), profiles):
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
