#!/usr/bin/env python3
"""The benchmark table's rule: ratios taken within each round, a verdict only when every
round is on the same side of the target. compare_table.py runs as scripts/bench runs it, on
results.tsv files written here.

    python3 bench/ratios_test.py
"""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import ratios  # noqa: E402

HEADING = "# case\tround\tstatus\twall_s\tcpu_s\tpeak_rss_mib\tload_1min\n"


def line(case, number, wall, load=1.0, status="ok", cpu=1.0, rss=80.0):
    return f"{case}\t{number}\t{status}\t{wall}\t{cpu}\t{rss}\t{load}\n"


def table(text):
    """compare_table.py's output for a results.tsv holding TEXT."""
    with tempfile.NamedTemporaryFile("w", suffix=".tsv", delete=False) as f:
        f.write(text)
    try:
        return subprocess.run([sys.executable, os.path.join(HERE, "compare_table.py"), f.name, "1024"],
                              capture_output=True, text=True, check=True, timeout=30).stdout
    finally:
        os.unlink(f.name)


def ratio_line(output, start):
    found = [l for l in output.splitlines() if l.startswith(start)]
    assert len(found) == 1, output
    return found[0]


class JudgeTest(unittest.TestCase):
    def test_verdict_needs_every_round_on_one_side(self):
        # (rounds' values, target, strict, verdict)
        cases = [
            ([0.80, 0.95, 0.90], 1.0, False, ratios.PASS),
            ([1.00, 0.90], 1.0, False, ratios.PASS),       # meeting the target passes
            ([1.00, 0.90], 1.0, True, ratios.NOISY),       # unless it must be undercut
            ([1.00, 1.10], 1.0, True, ratios.FAIL),
            ([1.20, 1.05, 1.50], 1.0, False, ratios.FAIL),
            ([0.88, 1.50, 1.01], 1.0, False, ratios.NOISY),
            ([0.50], 1.0, False, ratios.ONE_ROUND),
            ([], 1.0, False, ratios.MISSING),
        ]
        for values, target, strict, expected in cases:
            spread = ratios.Spread(dict(enumerate(values, 1)))
            with self.subTest(values=values, strict=strict):
                self.assertEqual(ratios.judge(spread, target, strict), expected)


class TableTest(unittest.TestCase):
    P1_BARE = "- P1 engine wall / bare session"

    def test_engine_over_bare_by_rounds(self):
        # (name, [(engine wall, bare wall, load) per round], what the P1 line must hold)
        cases = [
            ("all rounds under", [(10, 12, 1.2), (17, 18, 2.9), (11, 11.5, 1.1)],
             ["0.94 (min 0.83, max 0.96, 3 rounds) -> PASS"]),
            ("all rounds over", [(13, 12, 1.2), (18, 16, 2.9)], ["-> FAIL"]),
            # The separate medians (14.5 / 14.5) would read 1.00, a pass.
            ("both sides", [(11.5, 17.6, 1.31), (18.1, 11.5, 2.80)],
             ["(min 0.65, max 1.57, 2 rounds)", "no verdict, too noisy",
              "load by round: 1.31, 2.80"]),
            ("one round", [(10, 12, 1.0)], ["0.83 -> one round: no verdict"]),
        ]
        for name, rounds, expected in cases:
            text = HEADING + "".join(
                line("swarm-engine", n, e, load) + line("swarm-bare", n, b, load)
                for n, (e, b, load) in enumerate(rounds, 1))
            found = ratio_line(table(text), self.P1_BARE)
            with self.subTest(name):
                for part in expected:
                    self.assertIn(part, found)

    def test_a_round_with_a_failed_case_is_left_out(self):
        text = HEADING + "".join([
            line("swarm-engine", 1, 10), line("swarm-bare", 1, 12),
            line("swarm-engine", 2, 30), line("swarm-bare", 2, 0, status="FAIL"),
            line("swarm-engine", 3, 11), line("swarm-bare", 3, 12),
        ])
        out = table(text)
        self.assertIn("(min 0.83, max 0.92, 2 of 3 rounds, a case failed in the rest) -> PASS",
                      ratio_line(out, self.P1_BARE))
        self.assertIn("failed runs in: swarm-bare", out)

    def test_fastest_client_is_the_fastest_of_the_same_round(self):
        # aria2c is fastest in round 1, qbittorrent-nox in round 2: against each round's
        # fastest the engine is at 0.95; against the fastest median (15 s) it would pass.
        walls = {1: {"swarm-engine": 9.5, "swarm-aria2c": 10, "swarm-qbittorrent": 20,
                     "swarm-transmission": 40},
                 2: {"swarm-engine": 9.5, "swarm-aria2c": 20, "swarm-qbittorrent": 10,
                     "swarm-transmission": 40}}
        text = "".join(line(case, n, w) for n, cases in walls.items() for case, w in cases.items())
        found = ratio_line(table(text), "- P1 engine wall / fastest")
        self.assertIn("0.95 (min 0.95, max 0.95, 2 rounds) -> FAIL", found)

    def test_recommended_figures_take_the_recommended_cases(self):
        # The engine held back by the document's defaults (300 s, 120 MiB) and served the
        # recommended document (3 s, 76 MiB), each against the same bare session and aria2c.
        text = HEADING + "".join(
            line("swarm-engine", n, 300, cpu=6, rss=120) + line("swarm-engine-rec", n, 3, cpu=3, rss=76) +
            line("swarm-bare", n, 3.2, cpu=6) + line("web-engine", n, 1.5) +
            line("web-engine-rec", n, 1.2) + line("web-aria2c", n, 1.0) for n in (1, 2))
        out = table(text)
        # (start of the line, what it must hold)
        cases = [
            ("- P1 engine wall / bare session", "93.75 (min 93.75, max 93.75, 2 rounds) -> FAIL"),
            ("- P1 engine wall, recommended document / bare", "0.94 (min 0.94, max 0.94, 2 rounds) -> PASS"),
            ("- P2 engine web-seed wall / aria2c", "1.50 (min 1.50"),
            ("- P2 engine web-seed wall, recommended", "1.20 (min 1.20"),
            ("- P3 engine peak RSS MiB, swarm case (", "120 (min 120, max 120, 2 rounds) -> FAIL"),
            ("- P3 engine peak RSS MiB, swarm case, recommended", "76 (min 76, max 76, 2 rounds) -> PASS"),
            ("- P4 engine CPU s per GiB, recommended document / bare", "0.50 (min 0.50"),
        ]
        for start, expected in cases:
            with self.subTest(start):
                self.assertIn(expected, ratio_line(out, start))

    def test_files_without_the_load_column_still_read(self):
        old = "swarm-engine\t1\tok\t10\t9\t84\nswarm-bare\t1\tok\t12\t9\t900\n"
        results = [ratios.parse_line(l) for l in old.splitlines(keepends=True)]
        self.assertEqual([(r.case, r.round, r.wall, r.load) for r in results],
                         [("swarm-engine", 1, 10.0, None), ("swarm-bare", 1, 12.0, None)])
        self.assertIn("0.83 -> one round: no verdict", ratio_line(table(old), self.P1_BARE))


if __name__ == "__main__":
    unittest.main()
