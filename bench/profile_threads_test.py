#!/usr/bin/env python3
"""profile_threads.py's reading of `perf script` lines: which process is the client, which
of its threads marks the download, and where the main thread's samples fall."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import profile_threads  # noqa: E402


def line(comm, pid, tid, t):
    return f" {comm:>15} {pid}/{tid} {t:.6f}: "


class Split(unittest.TestCase):
    # GNU time (pid 10) has a sample; the client (pid 20) has its main thread at work at
    # 1.0 and 1.1 (start-up), 2.5 (a repaint during the download) and 9.0 (the end), a
    # network thread from 2.0 to 6.0 and a pool thread whose name has spaces in it.
    LINES = ([line("time", 10, 10, 0.5)] +
             [line("kestrin-downloa", 20, 20, t) for t in (1.0, 1.1, 2.5, 9.0)] +
             [line("kestrin-downloa", 20, 21, 2.0 + 0.5 * k) for k in range(9)] +
             [line("Thread (pooled)", 20, 22, 3.0), "", "not a sample line"])

    def test_the_client_and_its_main_thread(self):
        figures = profile_threads.split(profile_threads.parse(self.LINES))
        self.assertEqual(figures["samples"], 14)  # not GNU time's
        self.assertAlmostEqual(figures["busiest"], 9 / 14)
        self.assertEqual((figures["during"], figures["outside"]), (1, 3))
        self.assertAlmostEqual(figures["span"], 4.0)

    def test_no_samples(self):
        self.assertIsNone(profile_threads.split(profile_threads.parse(["", "garbage"])))

    def test_a_single_threaded_client(self):
        figures = profile_threads.split(profile_threads.parse(
            [line("bare", 30, 30, t) for t in (1.0, 2.0, 3.0)]))
        self.assertEqual((figures["samples"], figures["during"], figures["outside"]), (3, 3, 0))


if __name__ == "__main__":
    unittest.main()
