#!/usr/bin/env python3
"""Prints the table of scripts/bench: the median of every case over its runs, then the
ratios P1-P5 with a pass/fail line each.

usage: compare_table.py RESULTS_TSV SIZE_MIB

RESULTS_TSV holds one line per download: case, run, ok|FAIL, wall s, CPU s, peak RSS MiB
(for paused-engine: CPU % of one core, CPU s over the 10 s, peak RSS MiB).
"""
import statistics
import sys

# (case id, what the row measures), in the order of the table.
ROWS = [
    ("swarm-engine", "engine: kestrin-downloader <- seeder (RC4, TCP)"),
    ("swarm-engine-rec", "the same, docs/recommended-config.json"),
    ("swarm-bare", "bare libtorrent session <- seeder (RC4, TCP)"),
    ("swarm-aria2c", "aria2c <- seeder (RC4 required)"),
    ("swarm-transmission", "transmission-cli <- seeder (encryption required)"),
    ("swarm-qbittorrent", "qbittorrent-nox <- seeder (encryption forced)"),
    ("web-engine", "engine: kestrin-downloader <- web seed only"),
    ("web-engine-rec", "the same, docs/recommended-config.json"),
    ("web-aria2c", "aria2c, HTTP from the web seed"),
    ("web-curl", "curl, HTTP from the web seed (anchor)"),
]
PAUSED = "paused-engine"


def load(path):
    runs = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 6:
                continue
            case, _run, status, wall, cpu, rss = fields
            runs.setdefault(case, []).append((status == "ok", float(wall), float(cpu), float(rss)))
    return runs


def medians(runs):
    """(ok runs, all runs, median wall, median CPU, median peak) or None without an ok run."""
    good = [r for r in runs if r[0]]
    if not good:
        return None
    return (len(good), len(runs), statistics.median(r[1] for r in good),
            statistics.median(r[2] for r in good), statistics.median(r[3] for r in good))


def verdict(value, limit, text):
    if value is None:
        return f"- {text}: n/a (a case is missing or failed)"
    return f"- {text}: {value:.2f} -> {'PASS' if value <= limit else 'FAIL'}"


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: compare_table.py RESULTS_TSV SIZE_MIB")
    runs = load(sys.argv[1])
    mib = float(sys.argv[2])
    gib = mib / 1024.0

    print()
    print(f"| case | runs ok | wall s | MiB/s | CPU s | CPU s/GiB | peak RSS MiB |")
    print("|---|---|---|---|---|---|---|")
    med = {}
    for case, label in ROWS:
        if case not in runs:
            continue
        m = medians(runs[case])
        if m is None:
            print(f"| {label} | 0/{len(runs[case])} FAILED | | | | | |")
            continue
        med[case] = m
        ok, total, wall, cpu, rss = m
        mark = "" if ok == total else " FAILED"
        print(f"| {label} | {ok}/{total}{mark} | {wall:.2f} | {mib / wall:.0f} | {cpu:.2f} "
              f"| {cpu / gib:.2f} | {rss:.0f} |")
    paused = medians(runs[PAUSED]) if PAUSED in runs else None
    if PAUSED in runs:
        if paused is None:
            print(f"| engine paused, 10 s | 0/{len(runs[PAUSED])} FAILED | | | | | |")
        else:
            ok, total, share, cpu, rss = paused
            mark = "" if ok == total else " FAILED"
            print(f"| engine paused, 10 s: {share:.2f} % of a core | {ok}/{total}{mark} | | | {cpu:.2f} "
                  f"| | {rss:.0f} |")

    def wall(case):
        return med[case][2] if case in med else None

    def ratio(a, b):
        return a / b if a is not None and b else None

    rivals = [wall(c) for c in ("swarm-aria2c", "swarm-qbittorrent", "swarm-transmission")]
    fastest = min(rivals) if all(r is not None for r in rivals) else None
    engine = wall("swarm-engine")
    print()
    print("Ratios (medians of this run; lower is better):")
    print(verdict(ratio(engine, fastest), 0.90,
                  "P1 engine wall / fastest of aria2c, qbittorrent-nox, transmission-cli (<= 0.90)"))
    print(verdict(ratio(engine, wall("swarm-bare")), 1.0, "P1 engine wall / bare session (<= 1.00)"))
    print(verdict(ratio(wall("web-engine"), wall("web-aria2c")), 1.0,
                  "P2 engine web-seed wall / aria2c over HTTP (<= 1.00)"))
    peak = med["swarm-engine"][4] if "swarm-engine" in med else None
    print(verdict(peak, 110.0, "P3 engine peak RSS MiB, swarm case (<= 110)"))
    cpu_engine = med["swarm-engine"][3] if "swarm-engine" in med else None
    cpu_bare = med["swarm-bare"][3] if "swarm-bare" in med else None
    print(verdict(ratio(cpu_engine, cpu_bare), 1.0, "P4 engine CPU s per GiB / bare session's (<= 1.00)"))
    share = paused[2] if paused is not None else None
    if share is None:
        print(verdict(None, 1.0, "P5 engine CPU while paused, % of one core (< 1)"))
    else:
        print(f"- P5 engine CPU while paused, % of one core (< 1): {share:.2f} -> "
              f"{'PASS' if share < 1.0 else 'FAIL'}")
    failed = [c for c, r in runs.items() if any(not x[0] for x in r)]
    if failed:
        print(f"- failed runs in: {', '.join(sorted(failed))} (logs in the results folder)")


if __name__ == "__main__":
    main()
