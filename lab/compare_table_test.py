#!/usr/bin/env python3
"""lab/compare's figures, on output folders written here: the quantiles as lab/run's summary
takes them, who counts as failed, the publisher's share and waste, the busy flag, and the
pairs against the engine (within a round, without a failed crowd, the verdict rule of
bench/ratios.py).

    python3 lab/compare_table_test.py
"""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import crowd_runs  # noqa: E402

MIB = 1048576
HEADING = ("player\tprofile\tdown_mbit\tup_mbit\tstays\tarrival_s\tok\tstep\tcompletion_s"
           "\tratio_t_star\tbytes\tbyte_exact\tcpu_s\tpeak_rss_kib\tfile_errors\n")
PER_MIB_HEADING = "\tdown_mib\tup_mib\tcpu_s_per_mib_down\tcpu_s_per_mib_up\n"


def write_run(out, round_, client, times, players=None, publisher=None, cpu=50.0, t_star=10.0,
              size=4 * MIB, exit_=0, written=True, profiles=None, per_mib=None):
    """One run's folder and its line in runs.tsv. TIMES: per player a completion time, or
    ("fail",) for one that did not finish, or ("wrong", s) for a wrong file; PROFILES: per
    player its line profile (default: all home); PER_MIB: per player its CPU s a MiB down
    and up ("" for none), in the columns lab/run adds at the end of players.tsv."""
    players = players or len(times)
    folder = f"r{round_}/n{players}/{client}"
    path = os.path.join(out, folder)
    os.makedirs(path, exist_ok=True)
    runs = os.path.join(out, "runs.tsv")
    if not os.path.exists(runs):
        with open(runs, "w", encoding="utf-8") as f:
            f.write("round\tplayers\tclient\texit\tdir\n")
    with open(runs, "a", encoding="utf-8") as f:
        f.write(f"{round_}\t{players}\t{client}\t{exit_}\t{folder}\n")
    if not written:
        return
    publisher = players * size if publisher is None else publisher
    with open(os.path.join(path, "run.tsv"), "w", encoding="utf-8") as f:
        f.write(f"client\t{client}\nplayers\t{players}\nsize_bytes\t{size}\nt_star_s\t{t_star}\n"
                f"publisher_bytes\t{publisher}\nmachine_cpu_pct\t{cpu}\nreports\t0\n")
    with open(os.path.join(path, "players.tsv"), "w", encoding="utf-8") as f:
        f.write(HEADING if per_mib is None else HEADING.rstrip("\n") + PER_MIB_HEADING)
        for i, t in enumerate(times):
            ok, exact, seconds = 1, 1, t
            if isinstance(t, tuple):
                ok, exact, seconds = (0, 0, "") if t[0] == "fail" else (1, 0, t[1])
            profile = profiles[i] if profiles else "home"
            f.write(f"{i}\t{profile}\t40\t8\t0\t0.0\t{ok}\tdone\t{seconds}\t0\t{size}\t{exact}"
                    f"\t1.5\t{20480 + i * 1024}\t0")
            if per_mib is not None:
                f.write(f"\t40\t30\t{per_mib[i][0]}\t{per_mib[i][1]}")
            f.write("\n")


def table(out):
    return subprocess.run([sys.executable, os.path.join(HERE, "compare_table.py"), out],
                          capture_output=True, text=True, check=True).stdout


def pair_line(text, client, figure):
    for line in text.splitlines():
        cells = [c.strip() for c in line.strip("|").split("|")]
        if len(cells) == 9 and cells[1] == client and cells[2] == figure:
            return cells
    raise AssertionError(f"no pair line for {client} {figure} in:\n{text}")


class Figures(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.out = self.dir.name

    def tearDown(self):
        self.dir.cleanup()

    def test_quantiles_failures_share_and_waste(self):
        # (times, publisher bytes, machine CPU) -> (p50, p90, max, failures, share, waste %, busy)
        cases = [
            ([5, 1, 4, 2, 3], None, 50.0, (3, 5, 5, 0, 1.0, 0.0, False)),
            ([1, 2, 3, 4, 5, 6, 7, 8, 9, 10], 12 * 4 * MIB, 71.0, (5, 9, 10, 0, 1.2, 20.0, True)),
            ([2, ("fail",), ("wrong", 1), 4], 2 * 4 * MIB, 70.0, (2, 4, 4, 2, 0.5, 0.0, False)),
        ]
        for i, (times, publisher, cpu, expected) in enumerate(cases):
            write_run(self.out, 1, f"client{i}", times, publisher=publisher, cpu=cpu)
        runs = crowd_runs.load_runs(self.out)
        for run, (times, _, _, expected) in zip(runs, cases):
            with self.subTest(times=times):
                got = (run.p50, run.p90, run.max, run.failures, round(run.share, 3),
                       round(run.waste_pct, 3), run.busy)
                self.assertEqual(got, expected)

    def test_run_without_figures_counts_every_player_failed(self):
        write_run(self.out, 1, "engine", [1, 2, 3])
        write_run(self.out, 1, "aria2c", [0, 0, 0], players=3, exit_=1, written=False)
        runs = crowd_runs.load_runs(self.out)
        self.assertEqual(runs[1].failures, 3)
        self.assertIsNone(runs[1].p50)
        self.assertEqual(pair_line(table(self.out), "aria2c", "p50")[3:8],
                         ["-", "-", "-", "0 of 1", "no pair without a failure"])

    def test_client_left_out_of_a_crowd_size_has_no_pair_there(self):
        # http ran with 3 players only (--http-max): nothing to say about 4, not a failure.
        write_run(self.out, 1, "engine", [1, 2, 3])
        write_run(self.out, 1, "http", [2, 3, 4])
        write_run(self.out, 1, "engine", [1, 2, 3, 4])
        lines = [line for line in table(self.out).splitlines() if "| http |" in line and "0 of 1" in line]
        self.assertEqual(lines, [])
        self.assertEqual(pair_line(table(self.out), "http", "p50")[0], "3")

    def test_pairs_within_a_round_and_the_verdict(self):
        # engine p50 over aria2c p50 per round: 0.5, 0.8 and 0.6 -> no slower in every
        # round; over http: 0.5, 2.0, 0.6 -> both sides; qbittorrent failed in round 3 -> two
        # rounds, fewer than the verdict needs; transmission failed in rounds 2 and 3 -> one.
        engine = {1: [4, 5, 6], 2: [8, 8, 8], 3: [6, 6, 6]}
        failed = [10, 10, ("fail",)]
        others = {
            "aria2c": {1: [10, 10, 10], 2: [10, 10, 10], 3: [10, 10, 10]},
            "http": {1: [10, 10, 10], 2: [4, 4, 4], 3: [10, 10, 10]},
            "qbittorrent": {1: [10, 10, 10], 2: [10, 10, 10], 3: failed},
            "transmission": {1: [10, 10, 10], 2: failed, 3: failed},
        }
        for round_ in (1, 2, 3):
            write_run(self.out, round_, "engine", engine[round_])
            for client, times in others.items():
                write_run(self.out, round_, client, times[round_])
        text = table(self.out)
        expected = {
            "aria2c": ["0.60", "0.50", "0.80", "3 of 3", "engine no slower in every round"],
            "http": ["0.60", "0.50", "2.00", "3 of 3", "no verdict: rounds on both sides"],
            "qbittorrent": ["0.65", "0.50", "0.80", "2 of 3", "fewer than 3 rounds: no verdict"],
            "transmission": ["0.50", "0.50", "0.50", "1 of 3", "one round: no verdict"],
        }
        for client, cells in expected.items():
            with self.subTest(client=client):
                self.assertEqual(pair_line(text, client, "p50")[3:8], cells)
        slower = tempfile.TemporaryDirectory()
        try:
            for round_ in (1, 2, 3):
                write_run(slower.name, round_, "engine", [20, 20, 20])
                write_run(slower.name, round_, "aria2c", [10, 10, 10])
            self.assertEqual(pair_line(table(slower.name), "aria2c", "max")[7],
                             "engine slower in every round")
        finally:
            slower.cleanup()

    def test_figures_by_line_profile(self):
        # Two rounds, dsl players slower: each profile's p50 and p90, medians over rounds.
        profiles = ["dsl", "fiber", "dsl", "fiber"]
        write_run(self.out, 1, "engine", [8, 2, 10, 4], profiles=profiles)
        write_run(self.out, 2, "engine", [12, 3, ("fail",), 5], profiles=profiles)
        rows = {}
        for line in table(self.out).splitlines():
            cells = [c.strip() for c in line.strip("|").split("|")]
            if len(cells) == 7 and cells[1] == "engine" and cells[2] in ("dsl", "fiber"):
                rows[cells[2]] = cells[3:]
        self.assertEqual(rows, {
            "dsl": ["2", "10.0 (1.00)", "11.0 (1.10)", "1 of 4"],
            "fiber": ["2", "2.5 (0.25)", "4.5 (0.45)", "0 of 4"],
        })
        # One profile only: no such table.
        single = tempfile.TemporaryDirectory()
        try:
            write_run(single.name, 1, "engine", [1, 2])
            self.assertNotIn("By line profile", table(single.name))
        finally:
            single.cleanup()

    def test_cpu_per_mib_by_crowd_and_client(self):
        # engine: the rounds' medians 0.2 and 0.5 down, 0.3 and 0.9 up (a player without
        # an up figure left out); http: nothing a MiB up; aria2c's runs have no such
        # columns and no line counters: no figures, the other columns as before.
        write_run(self.out, 1, "engine", [1, 2, 3], per_mib=[(0.1, 0.3), (0.2, ""), (0.3, 0.3)])
        write_run(self.out, 2, "engine", [1, 2, 3], per_mib=[(0.6, 0.9), (0.5, 0.8), (0.4, 1.0)])
        write_run(self.out, 1, "http", [1, 2, 3], per_mib=[(0.05, ""), (0.05, ""), (0.07, "")])
        write_run(self.out, 1, "aria2c", [1, 2, 3])
        rows = {}
        for line in table(self.out).splitlines():
            cells = [c.strip() for c in line.strip("|").split("|")]
            if len(cells) == 16 and cells[0] == "3":
                rows[cells[1]] = cells[10:13]
        self.assertEqual(rows, {
            "engine": ["1.50 / 1.50", "0.350", "0.600"],
            "http": ["1.50 / 1.50", "0.050", "-"],
            "aria2c": ["1.50 / 1.50", "-", "-"],
        })


if __name__ == "__main__":
    unittest.main()
