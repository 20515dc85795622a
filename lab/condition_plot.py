#!/usr/bin/env python3
"""Completion by condition: for several lab/compare folders, each run under one condition
(the clean lab, the internet-like profile in a flash crowd, with arrivals over time...),
each client's p50 and p90 over T* (medians over the rounds), side by side per condition.

usage: condition_plot.py PNG LABEL=OUT_DIR [LABEL=OUT_DIR...]   (needs python3-matplotlib)
"""
import os
import sys

import matplotlib

matplotlib.use("Agg")  # no display: the lab runs headless
import matplotlib.pyplot as plt  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import crowd_runs  # noqa: E402
from crowd_runs import median_of  # noqa: E402


def figures(runs, client):
    """Medians over the rounds of p50 and p90 ÷ T* for one client's runs without a failure."""
    kept = [r for r in runs if r.client == client and r.failures == 0]
    return (median_of(r.over_t_star(r.p50) for r in kept), median_of(r.over_t_star(r.p90) for r in kept),
            len(kept))


def main():
    if len(sys.argv) < 3 or any("=" not in a for a in sys.argv[2:]):
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    conditions = [a.split("=", 1) for a in sys.argv[2:]]
    loaded = [(label, crowd_runs.load_runs(folder)) for label, folder in conditions]
    clients = list(dict.fromkeys(r.client for _, runs in loaded for r in runs))
    width = 0.8 / max(1, len(clients))
    figure_, axes = plt.subplots(figsize=(max(6, 2.2 * len(conditions)), 4.5))
    for i, client in enumerate(clients):
        labelled = False
        for c, (label, runs) in enumerate(loaded):
            p50, p90, rounds = figures(runs, client)
            if p50 is None:
                continue
            x = c - 0.4 + width * (i + 0.5)
            axes.bar(x, p50, width * 0.9, color=f"C{i}", label=None if labelled else client)
            labelled = True
            axes.plot([x - width * 0.4, x + width * 0.4], [p90, p90], color="black", linewidth=1.5)
            axes.text(x, p90, f"{rounds}", ha="center", va="bottom", fontsize=7)
    axes.set_xticks(range(len(conditions)))
    axes.set_xticklabels([label for label, _ in conditions], fontsize=8)
    axes.axhline(1.0, color="grey", linewidth=0.8)
    axes.set_ylabel("completion ÷ T*: p50 (bar), p90 (line)")
    axes.set_title("by condition; rounds without a failure over each p90 line", fontsize=9)
    axes.legend(fontsize=8)
    axes.grid(True, axis="y", alpha=0.3)
    figure_.tight_layout()
    figure_.savefig(sys.argv[1], dpi=100)
    return 0


if __name__ == "__main__":
    sys.exit(main())
