"""Ratios taken pair by pair within each round, and the rule that turns them into a verdict.

A round runs every case once, one after the other, so the cases of one round share the
machine as it was during those minutes. On a shared machine the medians of separate series
do not repeat: one busy minute moves one client's median and not the other's. So a ratio is
taken within each round (the engine's wall time over the bare session's wall time of the
same round), and the rounds' values are summed up as median, min and max.

The verdict rule: PASS when every round meets the target, FAIL when no round does, and no
verdict otherwise (the rounds fall on both sides: the spread, not the engine, decides) or
when there is only one round (no spread to judge).

results.tsv, one line per download, tab-separated; lines starting with "#" are comments:
    case  round  ok|FAIL  wall_s  cpu_s  peak_rss_mib  [load_1min]
load_1min is the machine's 1-minute load average when the download ended (files written
before it was recorded lack the column).
"""
from dataclasses import dataclass
import statistics

PASS = "PASS"
FAIL = "FAIL"
NOISY = "NOISY"
ONE_ROUND = "ONE ROUND"
MISSING = "MISSING"


@dataclass(frozen=True)
class Result:
    case: str
    round: int
    ok: bool
    wall: float
    cpu: float
    rss: float
    load: float | None


def parse_line(line):
    """One Result from a results.tsv line; None for comments, blank or cut-off lines."""
    if not line.strip() or line.startswith("#"):
        return None
    fields = line.rstrip("\n").split("\t")
    if len(fields) not in (6, 7):
        return None
    load = float(fields[6]) if len(fields) == 7 and fields[6] else None
    return Result(fields[0], int(fields[1]), fields[2] == "ok",
                  float(fields[3]), float(fields[4]), float(fields[5]), load)


def load_results(path):
    with open(path, encoding="utf-8") as f:
        return [r for r in map(parse_line, f) if r is not None]


def by_round(results):
    """{round: {case: Result}}, rounds in order."""
    rounds = {}
    for r in sorted(results, key=lambda r: r.round):
        rounds.setdefault(r.round, {})[r.case] = r
    return rounds


def round_loads(results):
    """{round: highest 1-minute load average seen in it}; rounds without one are left out."""
    loads = {}
    for r in results:
        if r.load is not None:
            loads[r.round] = max(r.load, loads.get(r.round, r.load))
    return loads


def good(cases, name):
    """The round's Result for case NAME when it completed, else None."""
    r = cases.get(name)
    return r if r is not None and r.ok else None


def ratio(a, b):
    return a / b if a is not None and b else None


def per_round(rounds, figure):
    """{round: figure(cases of that round)} for the rounds where figure gives a value
    (figure returns None when a case it needs is missing or failed in that round)."""
    values = {}
    for number, cases in rounds.items():
        value = figure(cases)
        if value is not None:
            values[number] = value
    return values


@dataclass(frozen=True)
class Spread:
    values: dict  # {round: value}

    @property
    def count(self):
        return len(self.values)

    @property
    def median(self):
        return statistics.median(self.values.values())

    @property
    def low(self):
        return min(self.values.values())

    @property
    def high(self):
        return max(self.values.values())


def judge(spread, target, strict=False):
    """PASS when every round is at or under the target (strictly under when strict), FAIL
    when every round is over it, NOISY when the rounds fall on both sides; ONE_ROUND and
    MISSING when there is no spread to judge."""
    if spread.count == 0:
        return MISSING
    if spread.count == 1:
        return ONE_ROUND
    if spread.high < target or (not strict and spread.high == target):
        return PASS
    if spread.low > target or (strict and spread.low == target):
        return FAIL
    return NOISY


def describe(text, spread, target, strict=False, rounds=None, loads=None, digits=2):
    """One line: the figure's median (min-max, rounds) and its verdict. ROUNDS: how many
    rounds were run; LOADS: {round: load}, printed when the spread allows no verdict."""
    bound = f"{'<' if strict else '<='} {target:.{digits}f}"
    head = f"- {text} ({bound}):"
    verdict = judge(spread, target, strict)
    if verdict == MISSING:
        return f"{head} n/a (a case is missing or failed in every round)"
    value = f"{spread.median:.{digits}f}"
    if verdict == ONE_ROUND:
        if rounds is not None and rounds > 1:
            return f"{head} {value} -> one round of {rounds} without a failed case: no verdict"
        return f"{head} {value} -> one round: no verdict"
    counted = f"{spread.count} rounds"
    if rounds is not None and spread.count < rounds:
        counted = f"{spread.count} of {rounds} rounds, a case failed in the rest"
    line = (f"{head} {value} (min {spread.low:.{digits}f}, max {spread.high:.{digits}f}, "
            f"{counted}) -> ")
    if verdict != NOISY:
        return line + verdict
    busy = ", ".join(f"{loads[n]:.2f}" for n in spread.values if loads and n in loads)
    return line + ("no verdict, too noisy: rounds on both sides of the target"
                   + (f" (load by round: {busy})" if busy else ""))
