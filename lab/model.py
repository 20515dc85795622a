#!/usr/bin/env python3
"""A model of a launch-day flash crowd, fitted to the lab's runs, and its predictions.

    model.py RUN_DIR... [--players 1000,100000] [--size-mib 64,4096]
             [--down-mbit 40] [--up-mbit 8] [--webseed-mbit 20] [--seeder-mbit 40]

RUN_DIRs are lab/run output folders of the engine (players.tsv, links.tsv, summary.txt).

The model (docs/launch-day-model.md):
  - ramp R(N): after the flash, the players' uplinks idle until they hold pieces others
    lack; the pieces spread in generations, so R = r0 + g * log2(N) * P / U, P the piece
    size and U a player's upload rate (P / U: one piece sent whole at the line's rate),
    r0 the start-up common to all (version check, announce, handshakes);
  - then the crowd moves data at W + S + eta * N * U: eta is the uplinks' use in the
    steady state (measured per second while no player has finished);
  - the bulk is done at B = R + N * F / (W + S + eta * N * U), never before F / D;
  - the players finish spread around it: p50 = r50 * B, p90 = r90 * B;
  - the publisher's links run at their rate times u while anyone downloads, so it serves
    min(N * F, u * (W + S) * r90 * B).
r0 and g are fitted by least squares over the runs' measured ramps; eta, r50, r90 and
u are the medians over the runs.
"""
import argparse
import csv
import math
import re
import statistics
import sys
from dataclasses import dataclass

import uplink_use

PIECE_BYTES = 256 * 1024  # the lab's torrents (lab_publish) unless run.tsv says otherwise
USE_ONSET = 0.8           # the ramp ends when the uplinks' use first reaches this
MBIT = 1e6


@dataclass
class Crowd:
    players: int
    size_bytes: float
    down_bps: float     # slowest player's download cap, bits/s
    up_bps: float       # a player's upload, bits/s (the lab's crowds are one profile)
    webseed_bps: float
    seeders_bps: float  # all seeders together
    piece_bytes: float = PIECE_BYTES


@dataclass
class Measured:
    crowd: Crowd
    p50: float
    p90: float
    publisher_bytes: float
    ramp: float          # s from the crowd's start until the uplinks' use reached USE_ONSET
    steady_use: float    # median per-second use while no player had finished


def nearest_rank(values, q):
    values = sorted(values)
    return values[max(0, math.ceil(q * len(values)) - 1)]


def read_run(folder):
    with open(folder + "/summary.txt") as f:
        head = f.readline()
    m = re.search(r"web seed ([\d.]+) Mbit/s, (\d+) seeders at ([\d.]+) Mbit/s", head)
    if not m:
        raise ValueError(folder + ": no publisher in summary.txt")
    webseed, seeders, seeder = float(m.group(1)), int(m.group(2)), float(m.group(3))
    with open(folder + "/players.tsv", newline="") as f:
        players = list(csv.DictReader(f, delimiter="\t"))
    times = [float(p["completion_s"]) for p in players if p["byte_exact"] == "1" and p["completion_s"]]
    with open(folder + "/run.tsv") as f:
        run = dict(line.rstrip("\n").split("\t", 1) for line in f if "\t" in line)
    crowd = Crowd(len(players), float(run["size_bytes"]),
                  min(float(p["down_mbit"]) for p in players) * MBIT,
                  statistics.median(float(p["up_mbit"]) for p in players) * MBIT,
                  webseed * MBIT, seeders * seeder * MBIT, float(run.get("piece_bytes", PIECE_BYTES)))
    ramp, steady = uplink_series(folder, seeders + 1)
    return Measured(crowd, nearest_rank(times, 0.5), nearest_rank(times, 0.9),
                    float(run["publisher_bytes"]), ramp, steady)


def uplink_series(folder, first_link):
    """(ramp s, steady use) from links.tsv, with lab/run's uplink figure per second. The
    first sample stands in for the crowd's start (the sampler starts just before it)."""
    players = uplink_use.read_players(folder + "/players.tsv")
    samples = uplink_use.read_links(folder + "/links.tsv")
    first_done = min((p["done"] for p in players if p["done"] is not None), default=None)
    ramp, steady = None, []
    for _, b, sent, _, may, _ in uplink_use.seconds(players, samples, samples[0][0], first_link, 0):
        if may <= 0:
            continue
        if ramp is None and sent / may >= USE_ONSET:
            ramp = b
        if ramp is not None and (first_done is None or b <= first_done):
            steady.append(sent / may)
    return ramp, statistics.median(steady) if steady else None


@dataclass
class Model:
    r0: float
    g: float
    eta: float
    r50: float
    r90: float
    u: float

    def ramp(self, c):
        return self.r0 + self.g * generations(c)

    def bulk(self, c):
        carry = c.players * c.size_bytes * 8 / (c.webseed_bps + c.seeders_bps + self.eta * c.players * c.up_bps)
        return max(c.size_bytes * 8 / c.down_bps, self.ramp(c) + carry)

    def publisher_for(self, c, target_p90):
        """The web seed and seeders' rate in all (bits/s) that brings p90 to target_p90
        seconds, at least one copy of the installer in that time; None when no publisher
        can (the ramp, or a line's own download, is longer)."""
        bulk = target_p90 / self.r90
        if bulk <= self.ramp(c) or bulk < c.size_bytes * 8 / c.down_bps:
            return None
        carry = bulk - self.ramp(c)
        need = c.players * c.size_bytes * 8 / carry - self.eta * c.players * c.up_bps
        # Whatever the crowd could carry, the publisher must send every piece once.
        return max(c.size_bytes * 8 / carry, need)

    def predict(self, c):
        b = self.bulk(c)
        served = min(c.players * c.size_bytes, self.u * (c.webseed_bps + c.seeders_bps) / 8 * self.r90 * b)
        return {"t_star": t_star(c), "bulk": b, "p50": self.r50 * b, "p90": self.r90 * b,
                "share": served / (c.players * c.size_bytes), "ramp": self.ramp(c)}


def t_star(c):
    return max(c.size_bytes * 8 / c.down_bps,
               c.players * c.size_bytes * 8 / (c.webseed_bps + c.seeders_bps + c.players * c.up_bps))


def generations(c):
    """log2(N) generations of one piece sent whole at a player's upload rate, in s."""
    return math.log2(max(c.players, 2)) * c.piece_bytes * 8 / c.up_bps


def fit_line(xs, ys):
    """(intercept, slope) by least squares; through 0 when the xs do not differ."""
    mx, my = statistics.fmean(xs), statistics.fmean(ys)
    sxx = sum((x - mx) ** 2 for x in xs)
    if sxx < 1e-9 * max(1.0, mx * mx):
        return 0.0, sum(ys) / sum(xs)
    slope = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sxx
    return my - slope * mx, slope


def fit(runs):
    r0, g = fit_line([generations(m.crowd) for m in runs], [m.ramp for m in runs])
    eta = statistics.median(m.steady_use for m in runs)
    partial = Model(r0, g, eta, 1.0, 1.0, 1.0)
    r50 = statistics.median(m.p50 / partial.bulk(m.crowd) for m in runs)
    r90 = statistics.median(m.p90 / partial.bulk(m.crowd) for m in runs)
    u = statistics.median(m.publisher_bytes * 8 / ((m.crowd.webseed_bps + m.crowd.seeders_bps) * m.p90) for m in runs)
    return Model(r0, g, eta, r50, r90, u)


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("runs", nargs="+")
    parser.add_argument("--players", default="1000,100000")
    parser.add_argument("--size-mib", default="64,4096")
    parser.add_argument("--down-mbit", type=float, default=40)
    parser.add_argument("--up-mbit", type=float, default=8)
    parser.add_argument("--webseed-mbit", type=float, default=20)
    parser.add_argument("--seeder-mbit", type=float, default=40, help="all seeders together")
    parser.add_argument("--target-p90", default="", help="seconds, comma-separated: the publisher needed")
    args = parser.parse_args(argv)
    runs = [read_run(folder) for folder in args.runs]
    runs = [m for m in runs if m.ramp is not None and m.steady_use is not None]
    if not runs:
        print("no run with an uplink series", file=sys.stderr)
        return 1
    model = fit(runs)
    print("fitted on %d runs: r0 %.1f s, g %.3f, eta %.3f, r50 %.3f, r90 %.3f, u %.3f"
          % (len(runs), model.r0, model.g, model.eta, model.r50, model.r90, model.u))
    print()
    print("| run | N | T* | ramp (measured / model) | p50 measured / model | p90 measured / model | publisher share measured / model |")
    print("|---|---|---|---|---|---|---|")
    for m, folder in zip(runs, args.runs):
        p = model.predict(m.crowd)
        print("| %s | %d | %.1f s | %.1f / %.1f s | %.1f / %.1f s | %.1f / %.1f s | %.3f / %.3f |"
              % (folder.rstrip("/").split("/")[-1], m.crowd.players, p["t_star"], m.ramp, p["ramp"],
                 m.p50, p["p50"], m.p90, p["p90"], m.publisher_bytes / (m.crowd.players * m.crowd.size_bytes), p["share"]))
    print()
    print("Predictions: lines %g/%g Mbit/s, web seed %g Mbit/s, seeders %g Mbit/s in all"
          % (args.down_mbit, args.up_mbit, args.webseed_mbit, args.seeder_mbit))
    print()
    print("| players | installer | T* | ramp | p50 | p90 | publisher share |")
    print("|---|---|---|---|---|---|---|")
    for n in map(int, args.players.split(",")):
        for size in map(float, args.size_mib.split(",")):
            c = Crowd(n, size * 1048576, args.down_mbit * MBIT, args.up_mbit * MBIT,
                      args.webseed_mbit * MBIT, args.seeder_mbit * MBIT)
            p = model.predict(c)
            print("| %d | %g MiB | %.0f s | %.0f s | %.0f s (%.2f T*) | %.0f s (%.2f T*) | %.4f |"
                  % (n, size, p["t_star"], p["ramp"], p["p50"], p["p50"] / p["t_star"], p["p90"],
                     p["p90"] / p["t_star"], p["share"]))
    if args.target_p90:
        print()
        print("| players | installer | p90 target | web seed + seeders needed |")
        print("|---|---|---|---|")
        for n in map(int, args.players.split(",")):
            for size in map(float, args.size_mib.split(",")):
                for target in map(float, args.target_p90.split(",")):
                    c = Crowd(n, size * 1048576, args.down_mbit * MBIT, args.up_mbit * MBIT, 0, 0)
                    need = model.publisher_for(c, target)
                    print("| %d | %g MiB | %g s | %s |" % (n, size, target, "not reachable" if need is None
                                                            else "%.1f Mbit/s" % (need / MBIT)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
