#!/usr/bin/env python3
"""Prints the table of scripts/bench: every case's median over the rounds, one line per
round with the machine's load and that round's ratios, then each of P1-P5 as median, min
and max over the rounds with a verdict where the spread allows one (bench/ratios.py holds
the pairing and the verdict rule).

usage: compare_table.py RESULTS_TSV SIZE_MIB

RESULTS_TSV: see bench/ratios.py (for paused-engine, wall_s holds the CPU % of one core
and cpu_s the CPU s over the 30 s).
"""
from dataclasses import dataclass
import statistics
import sys
from typing import Callable

import ratios

# (case id, what the row measures), in the order of the table.
ROWS = [
    ("swarm-engine", "engine: kestrin-downloader <- seeder (RC4, TCP)"),
    ("swarm-engine-rec", "engine, docs/recommended-config.json <- seeder"),
    ("swarm-bare", "bare libtorrent session <- seeder (RC4, TCP)"),
    ("swarm-bare-doc", "the engine's session alone (no upkeep, no window), default document <- seeder"),
    ("swarm-bare-rec", "the engine's session alone, docs/recommended-config.json <- seeder"),
    ("swarm-aria2c", "aria2c <- seeder (RC4 required)"),
    ("swarm-transmission", "transmission-cli <- seeder (encryption required)"),
    ("swarm-qbittorrent", "qbittorrent-nox <- seeder (encryption forced)"),
    ("web-engine", "engine: kestrin-downloader <- web seed only"),
    ("web-engine-rec", "engine, docs/recommended-config.json <- web seed only"),
    ("web-aria2c", "aria2c, HTTP from the web seed"),
    ("web-curl", "curl, HTTP from the web seed (anchor)"),
]
PAUSED = "paused-engine"
RIVALS = ("swarm-aria2c", "swarm-qbittorrent", "swarm-transmission")


def wall(cases, name):
    r = ratios.good(cases, name)
    return r.wall if r else None


def cpu(cases, name):
    r = ratios.good(cases, name)
    return r.cpu if r else None


def rss(cases, name):
    r = ratios.good(cases, name)
    return r.rss if r else None


def fastest_rival(cases):
    """The round's fastest of the other clients; None unless all three completed in it
    (the fastest of two would flatter the engine)."""
    walls = [wall(cases, c) for c in RIVALS]
    return min(walls) if all(w is not None for w in walls) else None


@dataclass(frozen=True)
class Figure:
    column: str  # heading in the table by round
    text: str
    target: float
    strict: bool  # the target must be undercut, not just met
    digits: int
    of_round: Callable  # the figure from one round's {case: Result}, None without it


def engine_over(figure, engine, other):
    """The round's figure (wall or cpu) of the engine's case over another case's."""
    return lambda c: ratios.ratio(figure(c, engine), figure(c, other))


# Each figure for the engine served the document's defaults and, "rec", served
# docs/recommended-config.json (settings and config values, its upRate of 0 among them).
FIGURES = [
    Figure("P1 fastest", "P1 engine wall / fastest of aria2c, qbittorrent-nox, transmission-cli",
           0.90, False, 2, lambda c: ratios.ratio(wall(c, "swarm-engine"), fastest_rival(c))),
    Figure("P1 bare", "P1 engine wall / bare session", 1.0, False, 2,
           engine_over(wall, "swarm-engine", "swarm-bare")),
    Figure("P1 rec bare", "P1 engine wall, recommended document / bare session", 1.0, False, 2,
           engine_over(wall, "swarm-engine-rec", "swarm-bare")),
    Figure("P1 like", "P1 like for like: engine wall / its session alone, default document", 1.0, False, 2,
           engine_over(wall, "swarm-engine", "swarm-bare-doc")),
    Figure("P1 rec like", "P1 like for like: engine wall / its session alone, recommended document",
           1.0, False, 2, engine_over(wall, "swarm-engine-rec", "swarm-bare-rec")),
    Figure("P2", "P2 engine web-seed wall / aria2c over HTTP", 1.0, False, 2,
           engine_over(wall, "web-engine", "web-aria2c")),
    Figure("P2 rec", "P2 engine web-seed wall, recommended document / aria2c over HTTP", 1.0, False, 2,
           engine_over(wall, "web-engine-rec", "web-aria2c")),
    Figure("P3 MiB", "P3 engine peak RSS MiB, swarm case", 110.0, False, 0,
           lambda c: rss(c, "swarm-engine")),
    Figure("P3 rec MiB", "P3 engine peak RSS MiB, swarm case, recommended document", 110.0, False, 0,
           lambda c: rss(c, "swarm-engine-rec")),
    Figure("P4", "P4 engine CPU s per GiB / bare session's", 1.0, False, 2,
           engine_over(cpu, "swarm-engine", "swarm-bare")),
    Figure("P4 rec bare", "P4 engine CPU s per GiB, recommended document / bare session's", 1.0, False, 2,
           engine_over(cpu, "swarm-engine-rec", "swarm-bare")),
    Figure("P4 rec like", "P4 like for like: engine CPU / its session alone's, recommended document",
           1.0, False, 2, engine_over(cpu, "swarm-engine-rec", "swarm-bare-rec")),
    Figure("P5 %", "P5 engine CPU while paused, % of one core", 1.0, True, 2,
           lambda c: wall(c, PAUSED)),
]


def case_table(results, mib):
    gib = mib / 1024.0
    print("| case | runs ok | wall s | wall s min-max | MiB/s | CPU s | CPU s/GiB | peak RSS MiB |")
    print("|---|---|---|---|---|---|---|---|")
    for case, label in ROWS + [(PAUSED, "engine paused, 30 s")]:
        runs = [r for r in results if r.case == case]
        if not runs:
            continue
        done = [r for r in runs if r.ok]
        mark = "" if len(done) == len(runs) else " FAILED"
        if not done:
            print(f"| {label} | 0/{len(runs)} FAILED | | | | | | |")
            continue
        walls = [r.wall for r in done]
        w = statistics.median(walls)
        c = statistics.median(r.cpu for r in done)
        m = statistics.median(r.rss for r in done)
        span = f"{min(walls):.2f}-{max(walls):.2f}"
        if case == PAUSED:
            print(f"| {label}: {w:.2f} % of a core | {len(done)}/{len(runs)}{mark} | | | | "
                  f"{c:.2f} | | {m:.0f} |")
        else:
            print(f"| {label} | {len(done)}/{len(runs)}{mark} | {w:.2f} | {span} | {mib / w:.0f} "
                  f"| {c:.2f} | {c / gib:.2f} | {m:.0f} |")


def round_table(rounds, loads):
    print("| round | load (1 min, highest) | " + " | ".join(f.column for f in FIGURES) + " |")
    print("|---|---|" + "---|" * len(FIGURES))
    for number, cases in rounds.items():
        cells = []
        for f in FIGURES:
            value = f.of_round(cases)
            cells.append("-" if value is None else f"{value:.{f.digits}f}")
        load = f"{loads[number]:.2f}" if number in loads else "-"
        print(f"| {number} | {load} | " + " | ".join(cells) + " |")


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: compare_table.py RESULTS_TSV SIZE_MIB")
    results = ratios.load_results(sys.argv[1])
    mib = float(sys.argv[2])
    rounds = ratios.by_round(results)
    loads = ratios.round_loads(results)

    print()
    case_table(results, mib)
    print()
    round_table(rounds, loads)
    print()
    print("Ratios taken within each round, then median (min, max) over the rounds; lower is")
    print("better. Verdict only when every round is on the same side of the target.")
    for f in FIGURES:
        spread = ratios.Spread(ratios.per_round(rounds, f.of_round))
        print(ratios.describe(f.text, spread, f.target, f.strict, len(rounds), loads, f.digits))
    failed = sorted({r.case for r in results if not r.ok})
    if failed:
        print(f"- failed runs in: {', '.join(failed)} (logs in the results folder)")


if __name__ == "__main__":
    main()
