"""The runs of lab/compare, read back from its output folder, with the figures of each.

lab/compare writes OUT/runs.tsv, one line per lab/run (tab-separated, heading first):
    round  players  client  exit  dir
and each run's folder (dir, relative to OUT) holds lab/run's run.tsv (key<TAB>value),
players.tsv and publisher.tsv.
"""
from dataclasses import dataclass, field
import csv
import math
import os
import statistics

import cpu_per_mib

# A run whose machine CPU mean is above this is the machine's figure, not the swarm's: the
# players' RC4 and SHA-1 wait for a core (20 players of a 64 MiB installer alone took 27 %
# of the two cores here).
BUSY_CPU_PCT = 70.0


# players.tsv's columns by which a run's figures are also given: the line profile and the
# home router.
GROUPED = ("profile", "access")


def nearest_rank(sorted_values, q):
    """The q-quantile by nearest rank, as lab/run's summary takes it; None when empty."""
    if not sorted_values:
        return None
    i = max(0, math.ceil(q * len(sorted_values)) - 1)
    return sorted_values[i]


@dataclass
class Run:
    round: int
    players: int
    client: str
    exit: int
    folder: str
    t_star: float | None = None
    size_bytes: int | None = None
    publisher_bytes: int | None = None
    machine_cpu: float | None = None
    times: list = field(default_factory=list)  # completion s of byte-exact players, ascending
    groups: dict = field(default_factory=dict)  # (column, value) -> [completion s ...], ascending
    counts: dict = field(default_factory=dict)  # (column, value) -> players
    cpu: list = field(default_factory=list)    # CPU s per player that reported one
    rss_mib: list = field(default_factory=list)
    # CPU s per MiB its line carried down, and up, per player that has one (lab/cpu_per_mib.py)
    cpu_per_mib_down: list = field(default_factory=list)
    cpu_per_mib_up: list = field(default_factory=list)

    @property
    def complete(self):
        """Whether the run wrote its figures at all."""
        return self.t_star is not None

    @property
    def failures(self):
        return self.players - len(self.times)

    @property
    def p50(self):
        return nearest_rank(self.times, 0.5)

    @property
    def p90(self):
        return nearest_rank(self.times, 0.9)

    @property
    def max(self):
        return self.times[-1] if self.times else None

    def over_t_star(self, value):
        return value / self.t_star if value is not None and self.t_star else None

    @property
    def needed_bytes(self):
        return self.players * self.size_bytes if self.size_bytes else None

    @property
    def share(self):
        """Publisher's payload bytes over N·F."""
        if self.publisher_bytes is None or not self.needed_bytes:
            return None
        return self.publisher_bytes / self.needed_bytes

    @property
    def copies(self):
        """Whole installers' worth of bytes the publisher served."""
        if self.publisher_bytes is None or not self.size_bytes:
            return None
        return self.publisher_bytes / self.size_bytes

    @property
    def waste_pct(self):
        """Publisher bytes beyond N·F, as % of N·F (0 when it served less)."""
        if self.publisher_bytes is None or not self.needed_bytes:
            return None
        return 100.0 * max(0, self.publisher_bytes - self.needed_bytes) / self.needed_bytes

    @property
    def median_cpu_per_mib_down(self):
        return median_of(self.cpu_per_mib_down)

    @property
    def median_cpu_per_mib_up(self):
        return median_of(self.cpu_per_mib_up)

    @property
    def busy(self):
        return self.machine_cpu is not None and self.machine_cpu > BUSY_CPU_PCT


def _float(text):
    try:
        return float(text)
    except (TypeError, ValueError):
        return None


def read_run(out_dir, round_, players, client, exit_, folder):
    run = Run(round_, players, client, exit_, folder)
    path = os.path.join(out_dir, folder)
    try:
        with open(os.path.join(path, "run.tsv"), encoding="utf-8") as f:
            keys = dict(line.rstrip("\n").split("\t", 1) for line in f if "\t" in line)
    except OSError:
        return run  # the run ended before its figures: every player counts as failed
    run.t_star = _float(keys.get("t_star_s"))
    run.size_bytes = int(keys["size_bytes"]) if keys.get("size_bytes") else None
    run.publisher_bytes = int(keys["publisher_bytes"]) if keys.get("publisher_bytes") else None
    run.machine_cpu = _float(keys.get("machine_cpu_pct"))
    rows, figures = cpu_per_mib.figures_of(path)
    for figure in figures or []:
        for key, values in (("cpu_s_per_mib_down", run.cpu_per_mib_down),
                            ("cpu_s_per_mib_up", run.cpu_per_mib_up)):
            if figure[key] is not None:
                values.append(figure[key])
    for row in rows:
        finished = (row["ok"] == "1" and row["byte_exact"] == "1"
                    and _float(row["completion_s"]) is not None)
        if finished:
            run.times.append(float(row["completion_s"]))
        for column in GROUPED:
            if row.get(column):
                key = (column, row[column])
                run.counts[key] = run.counts.get(key, 0) + 1
                if finished:
                    run.groups.setdefault(key, []).append(float(row["completion_s"]))
        if _float(row["cpu_s"]) is not None:
            run.cpu.append(float(row["cpu_s"]))
        # 0: a peak the harness could not tell (lab/crowd.py)
        if _float(row["peak_rss_kib"]):
            run.rss_mib.append(float(row["peak_rss_kib"]) / 1024)
    run.times.sort()
    for times in run.groups.values():
        times.sort()
    return run


def load_runs(out_dir):
    """Every run listed in OUT/runs.tsv, in the order they ran."""
    runs = []
    with open(os.path.join(out_dir, "runs.tsv"), encoding="utf-8") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            runs.append(read_run(out_dir, int(row["round"]), int(row["players"]), row["client"],
                                 int(row["exit"]), row["dir"]))
    return runs


def median_of(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None
