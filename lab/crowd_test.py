#!/usr/bin/env python3
"""The crowd's waiter (lab/crowd.py) with small stand-in players: the three ways it
learns of a finished download, a client ended after its mark, a start that runs out of
time, a failed player's network looked at while it still runs, and the mishaps (killed and started again, a pause, a quit and a return), each
with the clock and the away time it must give.

    python3 lab/crowd_test.py
"""
import csv
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
# Bounds for the clocks: a mark cannot come before its cause, and comes within SLACK
# after it on a busy machine.
SLACK = 3.0


def py(code):
    """A stand-in player: python3 running CODE (one process, so SIGSTOP stops it all), on
    one line as a plan's line must be."""
    return [sys.executable, "-c", "exec(%r)" % textwrap.dedent(code)]


class WaiterTest(unittest.TestCase):
    def run_crowd(self, players, mishaps=(), limit=30, on_failure=()):
        """players: (id, mark, stop, timeout, argv); mishaps: plan lines; on_failure: the
        waiter's --on-failure and its program. Returns {id: row of OUT}, the events and
        the folder."""
        folder = tempfile.mkdtemp(prefix="crowd_test.")
        marks = os.path.join(folder, "marks")
        os.mkfifo(marks)
        plan = os.path.join(folder, "plan")
        with open(plan, "w") as f:
            for pid, mark, stop, timeout, argv in players:
                argv = [a.replace("MARKS", marks).replace("STATE", folder) for a in argv]
                f.write("\t".join(["player", pid, "0", str(timeout), mark, stop, "rX",
                                   os.path.join(folder, f"{pid}.result"),
                                   os.path.join(folder, f"{pid}.trace")] + argv) + "\n")
            for line in mishaps:
                f.write("\t".join(map(str, line)) + "\n")
        out = os.path.join(folder, "out.tsv")
        subprocess.run([sys.executable, os.path.join(HERE, "crowd.py"), plan, marks, out,
                        "--run-limit", str(limit), "--router", "no-such-namespace", *on_failure],
                       check=True, timeout=limit + 20)
        with open(out) as f:
            rows = {r["player"]: r for r in csv.DictReader(f, delimiter="\t")}
        with open(out + ".events") as f:
            events = [line.split("\t") for line in f.read().splitlines()]
        return rows, events, folder

    def assertBetween(self, value, low, high):
        self.assertGreaterEqual(float(value), low)
        self.assertLessEqual(float(value), high)

    def test_each_way_of_learning_the_mark(self):
        cases = [
            # id, mark kind, stop, argv, earliest mark, completes
            ("line", "line:handoff", "-",
             py("import time; time.sleep(0.3); print('handoff', flush=True); print('ok=1 step=done')"),
             0.3, True),
            ("hook", "hook", "-", ["sh", "-c", "sleep 0.3; echo hook > MARKS; sleep 0.2"], 0.3, True),
            # aria2c runs its hook apart and may end before the hook writes.
            ("late-hook", "hook", "-", ["sh", "-c", "(sleep 0.5; echo late-hook > MARKS) & exit 0"], 0.5, True),
            # The hook never comes, but the client ended well: its end is the mark.
            ("no-hook", "hook", "-", ["sh", "-c", "sleep 0.2"], 0.2, True),
            ("exit", "exit", "-", ["sh", "-c", "sleep 0.2"], 0.2, True),
            ("exit-failed", "exit", "-", ["sh", "-c", "exit 3"], None, False),
            ("line-missing", "line:handoff", "-", py("print('ok=0 step=download')"), None, False),
        ]
        rows, _, folder = self.run_crowd([(c[0], c[1], c[2], 20, c[3]) for c in cases])
        for pid, _, _, _, earliest, completes in cases:
            with self.subTest(player=pid):
                row = rows[pid]
                self.assertEqual(row["starts"], "1")
                if completes:
                    self.assertBetween(row["elapsed_s"], earliest, earliest + SLACK)
                    self.assertEqual(row["completion_s"], row["elapsed_s"])
                else:
                    self.assertEqual(row["done_s"], "")
        with open(os.path.join(folder, "line.result")) as f:
            self.assertEqual(f.read().splitlines(), ["handoff", "ok=1 step=done"])

    def test_a_client_that_seeds_on_is_ended_after_its_mark_and_its_cpu_is_read_then(self):
        spin = py("""
            import os, time
            end = time.process_time() + 0.3
            while time.process_time() < end: pass
            open(os.environ.get('M', 'MARKS'), 'w').write('seeder\\n')
            while True: time.sleep(1)
            """)
        rows, _, _ = self.run_crowd([("seeder", "hook", "TERM", 20, spin)])
        row = rows["seeder"]
        self.assertNotEqual(row["done_s"], "")
        self.assertBetween(row["cpu_s"], 0.25, 2.0)
        self.assertEqual(row["exit_status"], "-15")  # ended by the waiter's SIGTERM
        self.assertBetween(float(row["ended_s"]) - float(row["done_s"]), 0, SLACK)

    def test_a_start_that_runs_out_of_time_fails_and_is_ended(self):
        rows, events, _ = self.run_crowd([("slow", "hook", "-", 0.5, ["sleep", "30"])])
        self.assertEqual(rows["slow"]["done_s"], "")
        self.assertBetween(rows["slow"]["ended_s"], 0.5, 0.5 + SLACK)
        self.assertIn(["timeout", "slow"], [e[1:3] for e in events])

    def test_a_failed_player_is_looked_at_before_it_is_ended(self):
        # The look records its arguments, and whether the player's process still runs.
        look = ["--on-failure", os.path.join(tempfile.mkdtemp(prefix="crowd_test."), "look")]
        with open(look[1], "w") as f:
            f.write('#!/bin/sh\nexec >"$4"; echo "$1 $2 $3"; pid=$(cat "${4%.failure.txt}.pid" 2>/dev/null)\n'
                    '[ -n "$pid" ] && kill -0 "$pid" && echo running\n')
        os.chmod(look[1], 0o755)
        rows, _, folder = self.run_crowd([
            ("slow", "hook", "-", 0.5, ["sh", "-c", "echo $$ > STATE/slow.pid; exec sleep 30"]),
            ("broken", "exit", "-", 20, ["sh", "-c", "exit 3"]),
            ("fine", "exit", "-", 20, ["true"]),
        ], on_failure=look)
        self.assertNotEqual(rows["fine"]["done_s"], "")
        self.assertFalse(os.path.exists(os.path.join(folder, "fine.failure.txt")))
        for pid, running in (("slow", True), ("broken", False)):
            with self.subTest(player=pid):
                with open(os.path.join(folder, f"{pid}.failure.txt")) as f:
                    lines = f.read().splitlines()
                self.assertEqual(lines[0], f"no-such-namespace rX {pid}")
                self.assertEqual("running" in lines, running)

    def test_mishaps_keep_the_clock_from_the_first_start(self):
        # Each stand-in finishes 0.6 s after its last start; the first start of the killed
        # and the quitting one would take much longer.
        def again(pid):
            return ["sh", "-c", f"if [ -e STATE/{pid}.once ]; then sleep 0.6; echo {pid} > MARKS; "
                                f"else touch STATE/{pid}.once; sleep 30; fi"]
        players = [
            ("killed", "hook", "-", 20, again("killed")),
            ("quits", "hook", "-", 20, again("quits")),
            ("pauses", "line:handoff", "-", 20,
             py("import time; time.sleep(0.6); print('handoff', flush=True)")),
            ("done", "exit", "-", 20, ["true"]),
        ]
        mishaps = [("kill", "killed", 0.3), ("quit", "quits", 0.3, 1.0), ("pause", "pauses", 0.2, 1.0),
                   ("kill", "done", 0.5)]
        rows, events, _ = self.run_crowd(players, mishaps)
        cases = [
            # id, starts, earliest elapsed, away
            ("killed", 2, 0.3 + 0.6, 0.0),
            ("quits", 2, 0.3 + 1.0 + 0.6, 1.0),
            ("pauses", 1, 0.2 + 1.0, None),  # asleep from 0.2 to 1.2; its own sleep is over by then
            ("done", 1, 0.0, 0.0),
        ]
        for pid, starts, earliest, away in cases:
            with self.subTest(player=pid):
                row = rows[pid]
                self.assertEqual(int(row["starts"]), starts)
                self.assertBetween(row["elapsed_s"], earliest, earliest + SLACK)
                if away is None:
                    self.assertBetween(row["away_s"], 1.0, 1.0 + SLACK)
                else:
                    self.assertAlmostEqual(float(row["away_s"]), away, places=3)
                self.assertAlmostEqual(float(row["completion_s"]),
                                       float(row["elapsed_s"]) - float(row["away_s"]), places=2)
        actions = [e[1:] for e in events]
        self.assertIn(["kill", "done", "no longer downloading"], actions)
        for expected in (["kill", "killed"], ["quit", "quits"], ["left", "quits"], ["return", "quits"],
                         ["pause", "pauses"], ["wake", "pauses"]):
            self.assertIn(expected, actions)


if __name__ == "__main__":
    unittest.main()
