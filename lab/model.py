#!/usr/bin/env python3
"""A model of a launch-day flash crowd: fitted on some of the lab's runs, checked on others,
and its predictions for crowds the lab cannot hold.

    model.py --fit RUN... [--check RUN...] [prediction options]
    model.py RUN... [--leave-one-out] (the fit beside the runs, or each run from the others)
    [--eta USE]                       (the steady uplink use, for runs that lack it)

A RUN is a lab/run output folder of the engine (summary.txt, run.tsv, players.tsv,
links.tsv), a folder holding such folders (lab/compare's), or "fixture:NAME" for a row of
model_runs_2026-12-16.tsv beside this file ("fixture:*" for every row): the measured
figures of the first 10- to 50-player runs, whose folders are gone. Runs the model does
not cover (other clients, spread arrivals, failures, mishaps, players who seed on, folders
still running) are left out with the reason printed.

Prediction options: --players 1000,100000 --size-mib 64,4096 --down-mbit 40 --up-mbit 8
--webseed-mbit 20 --seeder-mbit 40 --nat-share 0 --peer-list 200 [--target-p90 S,...].

The model (docs/launch-day-model.md):
  - the mesh: a player learns at most peer_list peers from the tracker (libtorrent asks for
    200, opentracker gives at most 200), so it can trade with d = min(L, N - 1) of them;
    an unconnectable player (behind NAT without a port mapping) only with the connectable
    ones among them, (1 - phi) d, and only connectable players can take what it uploads,
    at most (1 - phi)/phi of its upload in a steady state. A player keeps its uplink busy
    once it can trade with d_star peers; below that its uplink carries d/d_star of it. m,
    the crowd's mean of these factors, scales every upload U;
  - the ramp: pieces leave the publisher at W + S and every copy is copied on at m U,
    so the copies grow as dc/dt = (W + S + c m U)/P and reach one per player after
    (P/(m U)) ln(1 + N m U/(W + S)): a small crowd is seeded by the publisher's rate
    (about N P/(W + S)), a large one in log generations of one piece at a player's upload.
    R = r0 + g * that, r0 the start-up every player has (version check, announce,
    handshakes);
  - then the crowd moves W + S + eta m N U; the bulk is done at B = R + N F/(W + S + eta m N U);
  - the players finish around it: p50 = max(r50 B, F/D50), p90 = max(r90 B, F/D90), Dq the
    download rate of the player at that rank of its own line's bound;
  - the publisher's links run at their rate times u while anyone downloads: it serves
    min(N F, u (W + S) p90).
Fitted: eta and d_star by least squares on the runs' steady uplink use and on their
unconnectable players' own; r0 and g by least squares on their ramps; r50, r90 and u the
medians over the runs.
"""
import argparse
import csv
import fnmatch
import math
import os
import re
import statistics
import sys
from dataclasses import dataclass, field

import uplink_use

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "model_runs_2026-12-16.tsv")
PIECE_BYTES = 256 * 1024  # the lab's torrents (lab_publish) unless run.tsv says otherwise
PEER_LIST = 200           # libtorrent's num_want, and the most opentracker gives
# The ramp ends when the players' uplinks first carry this share of their use at its
# height (the 90th percentile of the seconds before the first player is done): 0.8 of the
# caps at the clean crowds' 0.95.
ONSET = 0.84
MBIT = 1e6
D_STARS = [1.0 + 0.25 * i for i in range(397)]  # 1 to 100 peers


@dataclass
class Crowd:
    players: int
    size_bytes: float
    down_bps: float     # the slowest player's download, bits/s
    up_bps: float       # a player's upload (the mean over the crowd), bits/s
    webseed_bps: float
    seeders_bps: float  # all seeders together
    piece_bytes: float = PIECE_BYTES
    unconnectable: float = 0.0  # share of players nobody can connect to
    peer_list: int = PEER_LIST
    down50_bps: float = None  # the median player's download by its own bound (default: down_bps)
    down90_bps: float = None  # the 90th percentile's

    def floor(self, q):
        d = {0.5: self.down50_bps, 0.9: self.down90_bps}[q] or self.down_bps
        return self.size_bytes * 8 / d

    @property
    def publisher_bps(self):
        return self.webseed_bps + self.seeders_bps


@dataclass
class Measured:
    crowd: Crowd
    p50: float
    p90: float
    publisher_bytes: float
    ramp: float          # s from the crowd's start until the uplinks' use reached ONSET of its height
    steady_use: float    # median per-second use from then until the first player was done (None: unknown)
    name: str = ""
    why_not: str = ""    # why the model does not cover the run ("" when it does)
    steady_unconnectable: float = None  # steady use of the unconnectable players' uplinks alone

    @property
    def share(self):
        return self.publisher_bytes / (self.crowd.players * self.crowd.size_bytes)


def nearest_rank(values, q):
    values = sorted(values)
    return values[max(0, math.ceil(q * len(values)) - 1)]


def degree(c):
    """(peers a connectable player trades with, peers an unconnectable one trades with)."""
    d = min(c.peer_list, c.players - 1)
    return d, (1 - c.unconnectable) * d


def upload_factors(c, d_star):
    """The share of its upload a connectable and an unconnectable player can use."""
    d, d_u = degree(c)
    phi = c.unconnectable
    connectable = min(1.0, d / d_star)
    if phi <= 0:
        return connectable, connectable
    # What an unconnectable player uploads only connectable players can take.
    return connectable, min(1.0, d_u / d_star, (1 - phi) / phi)


def mesh(c, d_star):
    connectable, unconnectable = upload_factors(c, d_star)
    return (1 - c.unconnectable) * connectable + c.unconnectable * unconnectable


def spread(c, d_star):
    """s until the copies of the first pieces reach one per player, in pieces sent whole at
    the players' usable upload, fed by the publisher's rate."""
    up = max(mesh(c, d_star), 1e-9) * c.up_bps
    piece_s = c.piece_bytes * 8 / up
    return piece_s * math.log1p(c.players * up / c.publisher_bps)


@dataclass
class Model:
    r0: float
    g: float
    eta: float
    d_star: float
    r50: float
    r90: float
    u: float

    def ramp(self, c):
        return self.r0 + self.g * spread(c, self.d_star)

    def crowd_bps(self, c):
        return c.publisher_bps + self.eta * mesh(c, self.d_star) * c.players * c.up_bps

    def bulk(self, c):
        return self.ramp(c) + c.players * c.size_bytes * 8 / self.crowd_bps(c)

    def publisher_for(self, c, target_p90):
        """The web seed and seeders' rate in all (bits/s) that brings p90 to target_p90
        seconds, at least one copy of the installer in that time; None when no publisher
        can (the start-up, or a line's own download, is longer). The ramp shortens as the
        publisher grows, so the rate is found by bisection."""
        def with_rate(bps):
            return Crowd(**{**c.__dict__, "webseed_bps": bps, "seeders_bps": 0.0})

        def enough(bps):
            # p90 in time, and every piece sent once within the bulk after the ramp.
            bulk = self.bulk(with_rate(bps))
            return self.r90 * bulk <= target_p90 and bps * (target_p90 / self.r90 - self.ramp(with_rate(bps))) \
                >= c.size_bytes * 8

        if target_p90 < c.floor(0.9) or not enough(1e18):
            return None
        lo, hi = 1.0, 1e18
        while hi / lo > 1 + 1e-9:
            mid = math.sqrt(lo * hi)
            if enough(mid):
                hi = mid
            else:
                lo = mid
        return hi

    def predict(self, c):
        b = self.bulk(c)
        p90 = max(self.r90 * b, c.floor(0.9))
        served = min(c.players * c.size_bytes, self.u * c.publisher_bps / 8 * p90)
        return {"t_star": t_star(c), "bulk": b, "use": self.eta * mesh(c, self.d_star),
                "p50": max(self.r50 * b, c.floor(0.5)), "p90": p90,
                "share": served / (c.players * c.size_bytes), "ramp": self.ramp(c)}


def t_star(c):
    return max(c.size_bytes * 8 / c.down_bps, c.players * c.size_bytes * 8 / (c.publisher_bps + c.players * c.up_bps))


def fit_line(xs, ys):
    """(intercept, slope) by least squares; through 0 when the xs do not differ."""
    mx, my = statistics.fmean(xs), statistics.fmean(ys)
    sxx = sum((x - mx) ** 2 for x in xs)
    if sxx < 1e-9 * max(1.0, mx * mx):
        return 0.0, sum(ys) / sum(xs)
    slope = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sxx
    return my - slope * mx, slope


def fit_mesh(runs, eta=None):
    """(eta, d_star): least squares of eta * mesh over the runs' steady use, and of eta
    times the unconnectable players' factor over their own use where a run has them; of
    equal fits the smallest d_star (the runs show no more than that). eta given: only
    d_star is fitted (the smallest when no run has a steady use)."""
    best = None
    for d_star in D_STARS:
        pairs = []  # (measured use, modelled use over eta)
        for m in runs:
            if m.steady_use is not None:
                pairs.append((m.steady_use, mesh(m.crowd, d_star)))
            if m.steady_unconnectable is not None and m.crowd.unconnectable > 0:
                pairs.append((m.steady_unconnectable, upload_factors(m.crowd, d_star)[1]))
        if not pairs and eta is None:
            raise ValueError("no run with a steady uplink use to fit (give eta)")
        e = eta if eta is not None else sum(y * x for y, x in pairs) / sum(x * x for _, x in pairs)
        err = sum((y - e * x) ** 2 for y, x in pairs)
        if best is None or err < best[0] - 1e-12:
            best = (err, e, d_star)
    return best[1], best[2]


def fit(runs, eta=None):
    eta, d_star = fit_mesh(runs, eta)
    r0, g = fit_line([spread(m.crowd, d_star) for m in runs], [m.ramp for m in runs])
    partial = Model(r0, g, eta, d_star, 1.0, 1.0, 1.0)
    r50 = statistics.median(m.p50 / partial.bulk(m.crowd) for m in runs)
    r90 = statistics.median(m.p90 / partial.bulk(m.crowd) for m in runs)
    u = statistics.median(m.publisher_bytes * 8 / (m.crowd.publisher_bps * m.p90) for m in runs)
    return Model(r0, g, eta, d_star, r50, r90, u)


QUANTITIES = ("use", "ramp", "p50", "p90", "share")


def errors(model, runs, eta=None):
    """Per run (run, prediction, {quantity: relative error}), and the mean absolute
    relative error per quantity over the runs. Model None: each run predicted from a fit
    on all the others."""
    rows = []
    for i, m in enumerate(runs):
        p = (model or fit(runs[:i] + runs[i + 1:], eta)).predict(m.crowd)
        measured = {"use": m.steady_use if m.steady_use is not None else math.nan, "ramp": m.ramp,
                    "p50": m.p50, "p90": m.p90, "share": m.share}
        rows.append((m, p, {q: (p[q] - measured[q]) / measured[q] for q in QUANTITIES}))
    mean = {q: statistics.fmean([abs(e[q]) for _, _, e in rows if not math.isnan(e[q])] or [math.nan])
            for q in QUANTITIES} if rows else {}
    return rows, mean


# --- reading runs -----------------------------------------------------------------------

def read_keys(path):
    with open(path) as f:
        return dict(line.rstrip("\n").split("\t", 1) for line in f if "\t" in line)


def read_run(folder):
    """The run's Measured; its why_not says why the model does not cover it."""
    with open(os.path.join(folder, "summary.txt")) as f:
        head = f.readline()
    m = re.search(r"web seed ([\d.]+) Mbit/s, (\d+) seeders at ([\d.]+) Mbit/s, upRate (\d+)?", head)
    if not m:
        raise ValueError(folder + ": no publisher in summary.txt")
    webseed, seeders, seeder = float(m.group(1)), int(m.group(2)), float(m.group(3))
    up_rate = float(m.group(4) or 0)
    run = read_keys(os.path.join(folder, "run.tsv"))
    with open(os.path.join(folder, "players.tsv"), newline="") as f:
        players = list(csv.DictReader(f, delimiter="\t"))
    size = float(run["size_bytes"])
    done = [p for p in players if p["byte_exact"] == "1" and p["completion_s"]]
    times = [float(p["completion_s"]) for p in done]
    ups = [min(float(p["up_mbit"]) * MBIT, up_rate * 8 if up_rate > 0 else math.inf) for p in players]
    own = [size * 8 / (float(p["down_mbit"]) * MBIT) for p in players]
    crowd = Crowd(len(players), size, min(float(p["down_mbit"]) for p in players) * MBIT,
                  statistics.fmean(ups), webseed * MBIT, seeders * seeder * MBIT,
                  float(run.get("piece_bytes", PIECE_BYTES)),
                  sum(p.get("access") == "nat" for p in players) / len(players),
                  int(run.get("peer_list", PEER_LIST)),
                  size * 8 / nearest_rank(own, 0.5), size * 8 / nearest_rank(own, 0.9))
    unconnectable = {int(p["player"]) for p in players if p.get("access") == "nat"}
    started = float(run["crowd_started_epoch"]) if run.get("crowd_started_epoch") else None
    ramp, steady, steady_unconnectable = uplink_series(folder, int(run.get("first_player_link", seeders + 1)),
                                                       up_rate, unconnectable, started)
    why = []
    if run.get("client", "engine") != "engine":
        why.append("client %s (the model is the engine's)" % run["client"])
    if run.get("arrival", "flash") != "flash":
        why.append("arrivals %s (the model is for a flash crowd)" % run["arrival"])
    if len(done) < len(players):
        why.append("%d of %d players did not finish" % (len(players) - len(done), len(players)))
    if any(p.get("mishap") for p in players):
        why.append("players paused, quit or were killed")
    if any(p.get("stays") not in (None, "", "0") for p in players):
        why.append("players seeded on")
    if ramp is None:
        why.append("no uplink ramp before the first player was done")
    return Measured(crowd, nearest_rank(times, 0.5) if times else math.nan,
                    nearest_rank(times, 0.9) if times else math.nan, float(run["publisher_bytes"]),
                    ramp, steady, folder, "; ".join(why), steady_unconnectable)


def uplink_series(folder, first_link, up_rate, unconnectable=(), started=None):
    """(ramp s, steady use, the unconnectable players' steady use) from links.tsv, with
    lab/run's uplink figure per second, over the seconds before the first player was done,
    in s from the crowd's start (run.tsv's; before it had one, the first sample, taken just
    before the start)."""
    players = uplink_use.read_players(os.path.join(folder, "players.tsv"))
    samples = uplink_use.read_links(os.path.join(folder, "links.tsv"))
    if len(samples) < 2:
        return None, None, None
    first_done = min((p["done"] for p in players if p["done"] is not None), default=math.inf)

    def series(group):
        return [(b, sent / may) for _, b, sent, _, may, _ in
                uplink_use.seconds(group, samples, started or samples[0][0], first_link, up_rate)
                if may > 0 and b <= first_done]

    crowd = series(players)
    if not crowd:
        return None, None, None
    height = nearest_rank([use for _, use in crowd], 0.9)
    ramp = next((b for b, use in crowd if use >= ONSET * height), None)
    if ramp is None:
        return None, None, None
    own = [use for b, use in series([p for p in players if p["index"] in unconnectable]) if b >= ramp]
    return (ramp, statistics.median(use for b, use in crowd if b >= ramp),
            statistics.median(own) if own else None)


def read_fixture(pattern, path=FIXTURE):
    with open(path, newline="") as f:
        rows = [r for r in csv.DictReader(f, delimiter="\t") if fnmatch.fnmatch(r["run"], pattern)]
    if not rows:
        raise ValueError("no fixture run " + pattern)
    runs = []
    for r in rows:
        size = float(r["size_mib"]) * 1048576
        n = int(r["players"])
        c = Crowd(n, size, float(r["down_mbit"]) * MBIT, float(r["up_mbit"]) * MBIT,
                  float(r["webseed_mbit"]) * MBIT, float(r["seeders_mbit"]) * MBIT, float(r["piece_kib"]) * 1024)
        runs.append(Measured(c, float(r["p50_s"]), float(r["p90_s"]), float(r["publisher_share"]) * n * size,
                             float(r["ramp_s"]), float(r["steady_use"]) if r["steady_use"] else None,
                             "fixture:" + r["run"]))
    return runs


def run_folders(folder):
    """The run folders at or under folder (those with run.tsv), sorted."""
    if os.path.exists(os.path.join(folder, "run.tsv")):
        return [folder]
    found = []
    for top, dirs, files in os.walk(folder):
        dirs.sort()
        if "run.tsv" in files:
            found.append(top)
            dirs[:] = []
    return found


def read_runs(args):
    """The runs the arguments name, and (name, reason) for each one left out."""
    runs, left = [], []
    for arg in args:
        if arg.startswith("fixture:"):
            runs += read_fixture(arg[len("fixture:"):])
            continue
        for folder in run_folders(arg):
            if not os.path.exists(os.path.join(folder, "summary.txt")):
                left.append((folder, "not complete (no summary.txt)"))
                continue
            m = read_run(folder)
            m.name = folder
            if m.why_not:
                left.append((folder, m.why_not))
            else:
                runs.append(m)
    return runs, left


# --- printing ---------------------------------------------------------------------------

def print_model(model, runs, out):
    print("fitted on %d runs: r0 %.1f s, g %.2f, eta %.3f, d_star %.2f peers, r50 %.3f, r90 %.3f, u %.3f"
          % (len(runs), model.r0, model.g, model.eta, model.d_star, model.r50, model.r90, model.u), file=out)


def print_left(left, out):
    for name, why in left:
        print("left out: %s: %s" % (name, why), file=out)


def print_errors(model, runs, out, eta=None):
    rows, mean = errors(model, runs, eta)
    print("| run | N | F | unconnectable | T* | steady use | ramp | p50 | p90 | publisher share |", file=out)
    print("|---|---|---|---|---|---|---|---|---|---|", file=out)
    for m, p, e in rows:
        c = m.crowd
        use = ("%.3f / %.3f (%+.0f %%)" % (m.steady_use, p["use"], 100 * e["use"]) if m.steady_use is not None
               else "- / %.3f" % p["use"])
        print("| %s | %d | %g MiB | %.2f | %.1f s | %s | %.1f / %.1f s (%+.0f %%) "
              "| %.1f / %.1f s (%+.0f %%) | %.1f / %.1f s (%+.0f %%) | %.3f / %.3f (%+.0f %%) |"
              % (m.name, c.players, c.size_bytes / 1048576, c.unconnectable, p["t_star"], use,
                 m.ramp, p["ramp"], 100 * e["ramp"], m.p50, p["p50"], 100 * e["p50"], m.p90, p["p90"], 100 * e["p90"],
                 m.share, p["share"], 100 * e["share"]), file=out)
    if rows:
        print("| mean absolute error | | | | | %.1f %% | %.1f %% | %.1f %% | %.1f %% | %.1f %% |"
              % tuple(100 * mean[q] for q in QUANTITIES), file=out)
    print("(measured / predicted (error))", file=out)
    for m, p, _ in rows:
        if m.steady_unconnectable is not None:
            model_m = model or fit([r for r in runs if r is not m], eta)
            print("%s: the unconnectable players' uplinks %.3f / %.3f" % (
                m.name, m.steady_unconnectable,
                model_m.eta * upload_factors(m.crowd, model_m.d_star)[1]), file=out)
    return mean


def print_predictions(model, args, mean, out):
    def err(q):
        return " ±%.0f %%" % (100 * mean[q]) if mean else ""
    print("Predictions: lines %g/%g Mbit/s, web seed %g Mbit/s, seeders %g Mbit/s in all, peer list %d%s"
          % (args.down_mbit, args.up_mbit, args.webseed_mbit, args.seeder_mbit, args.peer_list,
             " (± the check's mean absolute error)" if mean else ""), file=out)
    print(file=out)
    print("| players | installer | unconnectable | T* | ramp | p50 | p90 | publisher share |", file=out)
    print("|---|---|---|---|---|---|---|---|", file=out)
    for c in prediction_crowds(args):
        p = model.predict(c)
        print("| %d | %g MiB | %.2f | %.0f s | %.0f s%s | %.0f s (%.2f T*)%s | %.0f s (%.2f T*)%s | %.4f%s |"
              % (c.players, c.size_bytes / 1048576, c.unconnectable, p["t_star"], p["ramp"], err("ramp"),
                 p["p50"], p["p50"] / p["t_star"], err("p50"), p["p90"], p["p90"] / p["t_star"], err("p90"),
                 p["share"], err("share")), file=out)
    if args.target_p90:
        print(file=out)
        print("| players | installer | unconnectable | p90 target | web seed + seeders needed |", file=out)
        print("|---|---|---|---|---|", file=out)
        for c in prediction_crowds(args):
            for target in map(float, args.target_p90.split(",")):
                need = model.publisher_for(c, target)
                print("| %d | %g MiB | %.2f | %g s | %s |" % (c.players, c.size_bytes / 1048576, c.unconnectable,
                                                             target, "not reachable" if need is None
                                                             else "%.1f Mbit/s" % (need / MBIT)), file=out)


def prediction_crowds(args):
    for n in map(int, args.players.split(",")):
        for size in map(float, args.size_mib.split(",")):
            for phi in map(float, args.nat_share.split(",")):
                yield Crowd(n, size * 1048576, args.down_mbit * MBIT, args.up_mbit * MBIT, args.webseed_mbit * MBIT,
                            args.seeder_mbit * MBIT, args.piece_kib * 1024, phi, args.peer_list)


def main(argv, out=sys.stdout):
    parser = argparse.ArgumentParser()
    parser.add_argument("runs", nargs="*", help="fit on these and show the fit beside them")
    parser.add_argument("--fit", nargs="+", default=[], metavar="RUN")
    parser.add_argument("--check", nargs="+", default=[], metavar="RUN", help="predict these from the fit")
    parser.add_argument("--players", default="1000,100000")
    parser.add_argument("--size-mib", default="64,4096")
    parser.add_argument("--down-mbit", type=float, default=40)
    parser.add_argument("--up-mbit", type=float, default=8)
    parser.add_argument("--webseed-mbit", type=float, default=20)
    parser.add_argument("--seeder-mbit", type=float, default=40, help="all seeders together")
    parser.add_argument("--piece-kib", type=float, default=256)
    parser.add_argument("--nat-share", default="0", help="unconnectable players' share, comma-separated")
    parser.add_argument("--peer-list", type=int, default=PEER_LIST, help="peers a player learns from an announce")
    parser.add_argument("--target-p90", default="", help="seconds, comma-separated: the publisher needed")
    parser.add_argument("--leave-one-out", action="store_true",
                        help="with RUN...: predict each run from a fit on all the others")
    parser.add_argument("--eta", type=float, help="the steady uplink use, measured elsewhere: fit only d_star")
    parser.add_argument("--no-predictions", action="store_true")
    args = parser.parse_args(argv)
    if bool(args.runs) == bool(args.fit):
        parser.error("give either RUN... or --fit RUN...")
    runs, left = read_runs(args.runs or args.fit)
    print_left(left, out)
    if len(runs) < (2 if args.leave_one_out else 1):
        print("not enough runs to fit", file=sys.stderr)
        return 1
    model = fit(runs, args.eta)
    print_model(model, runs, out)
    print(file=out)
    mean = {}
    if args.runs and args.leave_one_out:
        print("Each run predicted from a fit on the %d others:" % (len(runs) - 1), file=out)
        print(file=out)
        mean = print_errors(None, runs, out, args.eta)
    elif args.runs:
        print("In sample (the runs it was fitted on):", file=out)
        print(file=out)
        print_errors(model, runs, out)
    else:
        checked, left = read_runs(args.check)
        print_left(left, out)
        fitted = {m.name for m in runs}
        checked = [m for m in checked if m.name not in fitted]
        print("Out of sample (%d run%s it did not see):" % (len(checked), "" if len(checked) == 1 else "s"), file=out)
        print(file=out)
        mean = print_errors(model, checked, out)
    if not args.no_predictions:
        print(file=out)
        print_predictions(model, args, mean, out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
