#!/usr/bin/env python3
"""The table of lab/compare, in markdown: every run with the machine's CPU; per crowd
size and client the medians over the rounds; the engine against each other client, pair
by pair within a round, with the verdict rule of the benchmark (bench/ratios.py).

usage: compare_table.py OUT_DIR   (lab/compare's output folder; see lab/crowd_runs.py)
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "bench"))
import crowd_runs  # noqa: E402
from crowd_runs import median_of  # noqa: E402
import ratios  # noqa: E402

BUSY = "busy: the machine, not the swarm"
# The lab's verdict needs at least this many rounds, each a pair of runs of the same
# crowd, the clients' order alternating between rounds.
MIN_ROUNDS = 3
# Pairs against the engine: "engine figure / client figure", under 1 when the engine's
# players were done sooner.
PAIRED = [("p50", lambda r: r.p50), ("p90", lambda r: r.p90), ("max", lambda r: r.max)]
VERDICTS = {
    ratios.PASS: "engine no slower in every round",
    ratios.FAIL: "engine slower in every round",
    ratios.NOISY: "no verdict: rounds on both sides",
    ratios.ONE_ROUND: "one round: no verdict",
}
TOO_FEW = f"fewer than {MIN_ROUNDS} rounds: no verdict"


def seconds(value, run):
    if value is None:
        return "-"
    return f"{value:.1f} ({run.over_t_star(value):.2f})"


def number(value, digits=1, suffix=""):
    return "-" if value is None else f"{value:.{digits}f}{suffix}"


def runs_table(runs):
    print("## Runs\n")
    print("| round | players | client | exit | T* s | p50 s (÷T*) | p90 s (÷T*) | max s (÷T*) "
          "| publisher share | failures | machine CPU % | |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    for r in runs:
        print(f"| {r.round} | {r.players} | {r.client} | {r.exit} | {number(r.t_star)} "
              f"| {seconds(r.p50, r)} | {seconds(r.p90, r)} | {seconds(r.max, r)} "
              f"| {number(r.share, 3)} | {r.failures} of {r.players} "
              f"| {number(r.machine_cpu)} | {BUSY if r.busy else ''} |")
    print()


def spread_text(values, digits=1):
    values = [v for v in values if v is not None]
    if not values:
        return "-"
    return f"{median_of(values):.{digits}f} / {max(values):.{digits}f}"


def crowd_table(runs):
    print("## By crowd and client (median over the rounds)\n")
    print("Times in s and as a ratio to T*; copies: installers' worth of bytes the publisher "
          "served; waste: its bytes beyond N·F, % of N·F; players' CPU s and peak RSS MiB as "
          "median / max over every player of every round; CPU s a MiB down and up: each "
          "player's CPU s over what its line carried to it and from it up to its completion "
          "(lab/cpu_per_mib.py), the median over the rounds of each round's median player.\n")
    print("| players | client | rounds | T* s | p50 s (÷T*) | p90 s (÷T*) | max s (÷T*) "
          "| publisher share | copies served | waste % | player CPU s | CPU s a MiB down "
          "| CPU s a MiB up | player peak RSS MiB | failures | machine CPU % mean |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    for players in sorted({r.players for r in runs}):
        for client in dict.fromkeys(r.client for r in runs if r.players == players):
            group = [r for r in runs if r.players == players and r.client == client]
            t_star = median_of(r.t_star for r in group)
            cells = []
            for figure in ("p50", "p90", "max"):
                value = median_of(getattr(r, figure) for r in group)
                cells.append("-" if value is None or not t_star else f"{value:.1f} ({value / t_star:.2f})")
            busy = sum(r.busy for r in group)
            cpu = number(median_of(r.machine_cpu for r in group))
            if busy:
                cpu += f" ({busy} of {len(group)} busy)"
            print(f"| {players} | {client} | {len(group)} | {number(t_star)} | {' | '.join(cells)} "
                  f"| {number(median_of(r.share for r in group), 3)} "
                  f"| {number(median_of(r.copies for r in group), 2)} "
                  f"| {number(median_of(r.waste_pct for r in group))} "
                  f"| {spread_text([c for r in group for c in r.cpu], 2)} "
                  f"| {number(median_of(r.median_cpu_per_mib_down for r in group), 3)} "
                  f"| {number(median_of(r.median_cpu_per_mib_up for r in group), 3)} "
                  f"| {spread_text([m for r in group for m in r.rss_mib])} "
                  f"| {sum(r.failures for r in group)} of {sum(r.players for r in group)} | {cpu} |")
    print()


def paired_spread(runs, players, client, figure):
    """{round: engine figure / client figure} over the rounds where both crowds finished
    without a failure."""
    values = {}
    for number_ in sorted({r.round for r in runs}):
        def one(name):
            found = [r for r in runs if (r.round, r.players, r.client) == (number_, players, name)]
            return found[0] if found and found[0].complete and found[0].failures == 0 else None
        engine, other = one("engine"), one(client)
        if engine and other:
            value = ratios.ratio(figure(engine), figure(other))
            if value is not None:
                values[number_] = value
    return ratios.Spread(values)


def pairs_table(runs):
    others = [c for c in dict.fromkeys(r.client for r in runs) if c != "engine"]
    if "engine" not in {r.client for r in runs} or not others:
        return
    rounds = len({r.round for r in runs})
    print("## The engine against each client (pair by pair within a round)\n")
    print("Engine's completion time over the client's, same crowd, same round; under 1: the "
          f"engine's players were done sooner. A verdict only from at least {MIN_ROUNDS} rounds, "
          "when every round falls on the same side of 1; rounds with a failed player on either "
          "side are left out.\n")
    print("| players | engine ÷ | figure | median | min | max | rounds | verdict | busy rounds |")
    print("|---|---|---|---|---|---|---|---|---|")
    for players in sorted({r.players for r in runs}):
        for client in others:
            if not any(r.players == players and r.client == client for r in runs):
                continue  # not run at this size (--heavy-max, --http-max)
            for name, figure in PAIRED:
                spread = paired_spread(runs, players, client, figure)
                busy = sorted({r.round for r in runs if r.players == players and r.busy
                               and r.client in ("engine", client) and r.round in spread.values})
                if spread.count == 0:
                    print(f"| {players} | {client} | {name} | - | - | - | 0 of {rounds} "
                          f"| no pair without a failure | |")
                    continue
                verdict = VERDICTS[ratios.judge(spread, 1.0)]
                if 1 < spread.count < MIN_ROUNDS:
                    verdict = TOO_FEW
                print(f"| {players} | {client} | {name} | {spread.median:.2f} | {spread.low:.2f} "
                      f"| {spread.high:.2f} | {spread.count} of {rounds} | {verdict} "
                      f"| {', '.join(map(str, busy)) or 'none'} |")
    print()


def groups_table(runs):
    """Per crowd size, client and line profile (then home router): the medians over the
    rounds of each group's p50 and p90, when the runs have more than one of them."""
    for column, title in (("profile", "line profile"), ("access", "home router")):
        values = sorted({key[1] for r in runs for key in r.counts if key[0] == column})
        if len(values) < 2:
            continue
        print(f"## By {title} (median over the rounds)\n")
        print(f"| players | client | {title} | players in it | p50 s (÷T*) | p90 s (÷T*) | failures |")
        print("|---|---|---|---|---|---|---|")
        for players in sorted({r.players for r in runs}):
            for client in dict.fromkeys(r.client for r in runs if r.players == players):
                group = [r for r in runs if r.players == players and r.client == client]
                t_star = median_of(r.t_star for r in group)
                for value in values:
                    key = (column, value)
                    count = median_of(r.counts.get(key) for r in group)
                    if not count:
                        continue
                    cells = []
                    for q in (0.5, 0.9):
                        v = median_of(crowd_runs.nearest_rank(r.groups.get(key, []), q) for r in group)
                        cells.append("-" if v is None or not t_star else f"{v:.1f} ({v / t_star:.2f})")
                    failures = sum(r.counts.get(key, 0) - len(r.groups.get(key, [])) for r in group)
                    print(f"| {players} | {client} | {value} | {count:.0f} | {' | '.join(cells)} "
                          f"| {failures} of {sum(r.counts.get(key, 0) for r in group)} |")
        print()


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    runs = crowd_runs.load_runs(sys.argv[1])
    if not runs:
        print("no runs", file=sys.stderr)
        return 1
    cpu = [r.machine_cpu for r in runs if r.machine_cpu is not None]
    print("# The engine against the anchors\n")
    if cpu:
        print(f"Machine CPU during the runs: {min(cpu):.0f}–{max(cpu):.0f} % (mean of each run); "
              f"runs above {crowd_runs.BUSY_CPU_PCT:.0f} % are marked \"{BUSY}\".\n")
    runs_table(runs)
    crowd_table(runs)
    groups_table(runs)
    pairs_table(runs)
    return 0


if __name__ == "__main__":
    sys.exit(main())
