#!/usr/bin/env python3
"""The plot of lab/compare: per client, completion p50 and p90 over T* against the crowd
size (medians over the rounds), and the publisher's share against the crowd size. The
title carries the machine's CPU during the runs: figures of a busy machine are not the
swarm's.

usage: compare_plot.py OUT_DIR PNG   (needs Debian's python3-matplotlib)
"""
import os
import sys

import matplotlib

matplotlib.use("Agg")  # no display: the lab runs headless
import matplotlib.pyplot as plt  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crowd_runs  # noqa: E402
from crowd_runs import median_of  # noqa: E402


def series(runs, client, figure):
    """(crowd sizes, medians over the rounds of figure(run)) for one client."""
    xs, ys = [], []
    for players in sorted({r.players for r in runs if r.client == client}):
        value = median_of(figure(r) for r in runs if r.client == client and r.players == players)
        if value is not None:
            xs.append(players)
            ys.append(value)
    return xs, ys


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    runs = crowd_runs.load_runs(sys.argv[1])
    sizes = sorted({r.players for r in runs})
    clients = list(dict.fromkeys(r.client for r in runs))
    figure_, (times, share) = plt.subplots(1, 2, figsize=(11, 4.5))
    for i, client in enumerate(clients):
        colour = f"C{i}"
        xs, ys = series(runs, client, lambda r: r.over_t_star(r.p50))
        times.plot(xs, ys, "o-", color=colour, label=f"{client} p50")
        xs, ys = series(runs, client, lambda r: r.over_t_star(r.p90))
        times.plot(xs, ys, "s--", color=colour, label=f"{client} p90")
        xs, ys = series(runs, client, lambda r: r.share)
        share.plot(xs, ys, "o-", color=colour, label=client)
    for axes in (times, share):
        axes.set_xlabel("players in the crowd")
        axes.set_xticks(sizes)
        axes.grid(True, alpha=0.3)
        if len(sizes) > 1:
            axes.set_xlim(min(sizes) * 0.9, max(sizes) * 1.1)
    times.axhline(1.0, color="grey", linewidth=0.8)
    times.set_ylabel("completion time ÷ T*")
    times.set_ylim(bottom=0)
    times.set_title("completion, p50 (solid) and p90 (dashed)")
    times.legend(fontsize=7, ncol=2)
    share.axhline(1.0, color="grey", linewidth=0.8)
    share.set_ylabel("publisher bytes ÷ (N · installer)")
    share.set_ylim(bottom=0)
    share.set_title("publisher share")
    share.legend(fontsize=7)
    cpu = [r.machine_cpu for r in runs if r.machine_cpu is not None]
    size = next((r.size_bytes for r in runs if r.size_bytes), 0) / 1048576
    rounds = len({r.round for r in runs})
    load = f"machine CPU {min(cpu):.0f}–{max(cpu):.0f} % during the runs" if cpu else "machine CPU unknown"
    busy = " (busy machine: not the swarm's figures)" if any(r.busy for r in runs) else ""
    figure_.suptitle(f"{size:.0f} MiB installer, flash crowds, {rounds} round(s); {load}{busy}",
                     fontsize=10)
    figure_.tight_layout()
    figure_.savefig(sys.argv[2], dpi=100)
    return 0


if __name__ == "__main__":
    sys.exit(main())
