#!/usr/bin/env python3
"""Where a profiled download's samples fall, by thread, and each client against its pair.

    profile_threads.py DIR

DIR holds the perf recordings of `scripts/bench --profile DIR` (CASE.ROUND.data). For
each, `perf script` gives every sample's process, thread and time; the client is the
process with the most samples. Prints a line a recording: the client's samples, its
busiest thread's share, and its main thread's samples while the busiest thread was at
work (the download: its samples but the first and last half per cent) and before or
after. For the
window, the main thread is the GUI thread, so that is what the window costs during the
download and what its start and end cost. Then, for each round with both, the engine's
samples over its session alone's (swarm-engine-rec against swarm-bare-rec,
swarm-engine against swarm-bare-doc).
"""
import collections
import os
import re
import subprocess
import sys

SAMPLE = re.compile(r"^\s*(.*?)\s+(\d+)/(\d+)\s+(\d+\.\d+):")
PAIRS = (("swarm-engine-rec", "swarm-bare-rec"), ("swarm-engine", "swarm-bare-doc"))


def parse(lines):
    """(pid, tid, time) of each sample line of `perf script -F comm,pid,tid,time`."""
    samples = []
    for line in lines:
        found = SAMPLE.match(line)
        if found:
            samples.append((int(found.group(2)), int(found.group(3)), float(found.group(4))))
    return samples


def split(samples):
    """The client's figures: samples, busiest thread's share, main thread's samples during
    the download and outside it, the download's span in s. None without samples."""
    if not samples:
        return None
    by_pid = collections.Counter(pid for pid, _, _ in samples)
    pid = by_pid.most_common(1)[0][0]
    own = [(tid, t) for p, tid, t in samples if p == pid]
    by_tid = collections.Counter(tid for tid, _ in own)
    others = [(n, tid) for tid, n in by_tid.items() if tid != pid]
    busiest = max(others)[1] if others else pid
    # The download: the busiest thread's samples but its first and last half per cent,
    # which leaves out the few it has before Start (the session's start, the document).
    times = sorted(t for tid, t in own if tid == busiest)
    first, last = times[int(0.005 * (len(times) - 1))], times[int(round(0.995 * (len(times) - 1)))]
    main = [t for tid, t in own if tid == pid]
    during = sum(1 for t in main if first <= t <= last)
    return {"samples": len(own), "busiest": by_tid[busiest] / len(own), "during": during,
            "outside": len(main) - during, "span": last - first}


def describe(name, figures):
    if figures is None:
        return f"{name}: no samples"
    return (f"{name}: {figures['samples']} samples, the busiest thread {figures['busiest']:.1%}; "
            f"the main thread {figures['during']} during the download ({figures['span']:.2f} s), "
            f"{figures['outside']} before and after")


def recordings(folder):
    """CASE -> ROUND -> path of each CASE.ROUND.data in the folder."""
    found = collections.defaultdict(dict)
    for entry in sorted(os.listdir(folder)):
        name, dot, ext = entry.rpartition(".")
        case, _, round_ = name.rpartition(".")
        if ext == "data" and dot and case and round_.isdigit():
            found[case][int(round_)] = os.path.join(folder, entry)
    return found


def main(argv):
    if len(argv) != 1:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    figures = {}
    for case, rounds in recordings(argv[0]).items():
        for round_, path in sorted(rounds.items()):
            out = subprocess.run(["perf", "script", "-i", path, "-F", "comm,pid,tid,time"],
                                 capture_output=True, text=True, check=False).stdout
            figures[(case, round_)] = split(parse(out.splitlines()))
            print(describe(f"{case} round {round_}", figures[(case, round_)]))
    for engine, alone in PAIRS:
        ratios = []
        for (case, r), mine in sorted(figures.items()):
            theirs = figures.get((alone, r))
            if case == engine and mine and theirs:
                ratios.append(f"{mine['samples'] / theirs['samples']:.3f}")
        if ratios:
            print(f"{engine} samples / {alone}'s, by round: {', '.join(ratios)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
