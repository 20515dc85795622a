#!/usr/bin/env python3
"""The line figures of lab/run: the uplink use (which seconds and which players it counts),
each player's CPU seconds per MiB down and up (which bytes of its line it counts), its
download's use of the line while its uplink is full and while it is free, each kind of
player's uplink use early in its download and after, and the crowd's supply window by
window."""
import contextlib
import io
import os
import statistics
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cpu_per_mib  # noqa: E402
import full_uplinks  # noqa: E402
import supply_by_time  # noqa: E402
import uplink_by_router  # noqa: E402
import uplink_use  # noqa: E402

STARTED = 1000.0
MBIT = 1e6 / 8  # bytes a second in one Mbit/s
MIB = 1048576


def write_players(folder, rows):
    """rows: (player, up_mbit, arrival_s, completion_s or "", ended_s)."""
    path = os.path.join(folder, "players.tsv")
    with open(path, "w") as f:
        f.write("player\tup_mbit\tarrival_s\tcompletion_s\tended_s\n")
        for row in rows:
            f.write("\t".join(str(v) for v in row) + "\n")
    return path


def write_run(folder, rows, first_link):
    """players.tsv from rows (a header, then a tuple a player) and a run.tsv with the
    crowd's start at STARTED and the first player on link first_link."""
    with open(os.path.join(folder, "players.tsv"), "w") as f:
        for row in rows:
            f.write("\t".join(str(v) for v in row) + "\n")
    with open(os.path.join(folder, "run.tsv"), "w") as f:
        f.write(f"crowd_started_epoch\t{STARTED}\nfirst_player_link\t{first_link}\n")


def printed_lines(test, make_folder, main, args):
    """The lines a run-folder reader prints for a folder that make_folder fills; its exit
    code must be 0."""
    with tempfile.TemporaryDirectory() as folder:
        make_folder(folder)
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            test.assertEqual(main([folder] + args), 0)
    return out.getvalue().splitlines()


def write_links(folder, devices, seconds, sent, got):
    """sent/got: device -> bytes a second, constant; one sample a second from STARTED."""
    path = os.path.join(folder, "links.tsv")
    with open(path, "w") as f:
        f.write(" ".join(devices) + "\n")
        for s in range(seconds + 1):
            rx = [str(int(sent.get(d, 0) * s)) for d in devices]
            tx = [str(int(got.get(d, 0) * s)) for d in devices]
            f.write(" ".join([str(STARTED + s)] + rx + tx) + "\n")
        f.write(str(STARTED + seconds + 1) + " 1\n")  # cut short by the stop
    return path


class UplinkUse(unittest.TestCase):
    def figure(self, players, sent, got, seconds=10, up_rate=0):
        with tempfile.TemporaryDirectory() as folder:
            p = write_players(folder, players)
            links = write_links(folder, ["r0", "r1", "r2", "r3"], seconds, sent, got)
            return uplink_use.uplink_use(uplink_use.read_players(p), uplink_use.read_links(links),
                                         STARTED, 2, up_rate)

    def test_cases(self):
        cases = [
            # name, players, sent, got, up_rate, expected (raw, without ACKs)
            ("both at their caps", [(0, 8, 0, 10, 10), (1, 8, 0, 10, 10)],
             {"r2": 8 * MBIT, "r3": 8 * MBIT}, {}, 0, (1.0, 1.0)),
            # Player 1 leaves after 4 s: its uplink counts only while it is there, and
            # the seconds after the last download are not counted at all.
            ("a player that left", [(0, 8, 0, 10, 10), (1, 8, 0, 4, 4)],
             {"r2": 4 * MBIT, "r3": 8 * MBIT}, {}, 0, ((4 * 10 + 8 * 4) / (8 * 14), (4 * 10 + 8 * 4) / (8 * 14))),
            ("the document's upRate is the cap", [(0, 8, 0, 10, 10)], {"r2": 2 * MBIT}, {}, 4 * MBIT, (0.5, 0.5)),
            ("the download's acknowledgements", [(0, 8, 0, 10, 10)],
             {"r2": 4 * MBIT}, {"r2": 40 * MBIT}, 0,
             (0.5, (4 - uplink_use.ACK_SHARE * 40) / 8)),
            ("nobody downloads after 5 s", [(0, 8, 0, 5, 10)], {"r2": 8 * MBIT}, {}, 0, (1.0, 1.0)),
        ]
        for name, players, sent, got, up_rate, expected in cases:
            with self.subTest(name):
                got_figure = self.figure(players, sent, got, up_rate=up_rate)
                self.assertAlmostEqual(got_figure[0], expected[0], places=3)
                self.assertAlmostEqual(got_figure[1], expected[1], places=3)

    def test_no_second_to_count(self):
        self.assertIsNone(self.figure([(0, 8, 20, 5, 30)], {}, {}))


class CpuPerMib(unittest.TestCase):
    ACK = cpu_per_mib.bounds.ACK_SHARE_SEGMENTS
    HEADING = "player\tarrival_s\tok\tcpu_s\tended_s\tdone_s\n"

    def write_run(self, folder, rows, run_tsv="", seeders=1):
        """rows: (arrival_s, cpu_s, ended_s, done_s) per player, on links 2 and 3; every
        line got 4 MiB and sent 2 MiB a second (r3: 0.05 MiB, an HTTP player's), 10 s."""
        with open(os.path.join(folder, "players.tsv"), "w") as f:
            f.write(self.HEADING)
            for i, (arrival, cpu, ended, done) in enumerate(rows):
                f.write(f"{i}\t{arrival}\t1\t{cpu}\t{ended}\t{done}\n")
        write_links(folder, ["r0", "r1", "r2", "r3"], 10, {"r2": 2 * MIB, "r3": 0.05 * MIB},
                    {"r2": 4 * MIB, "r3": 4 * MIB})
        with open(os.path.join(folder, "run.tsv"), "w") as f:
            f.write(run_tsv)
        with open(os.path.join(folder, "summary.txt"), "w") as f:
            f.write(f"crowd: 2 players (home), client engine, flash, 32 MiB, web seed 10 Mbit/s, "
                    f"{seeders} seeders at 5 Mbit/s, upRate 0\n")

    def test_window_and_figures(self):
        ack = self.ACK
        # name, player 0's (arrival_s, cpu_s, ended_s, done_s), the seconds of its window
        cases = [
            ("start to completion", (0, 6, 10, 10), 10),
            # a completion between two samples: the counters taken in between
            ("completion between samples", (0, 6, 10, 4.5), 4.5),
            ("from its first start", (2, 6, 10, 6), 4),
            # one that never completed: up to the end of its last process
            ("no completion", (0, 6, 5, ""), 5),
        ]
        for name, row, seconds in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                self.write_run(folder, [row], f"crowd_started_epoch\t{STARTED}\nfirst_player_link\t2\n")
                _, _, figures = cpu_per_mib.run_figures(folder)
                down = seconds * (4 - ack * 2)
                up = seconds * (2 - ack * 4)
                self.assertAlmostEqual(figures[0]["down_mib"], down, places=3)
                self.assertAlmostEqual(figures[0]["up_mib"], up, places=3)
                self.assertAlmostEqual(figures[0]["cpu_s_per_mib_down"], 6 / down, places=4)
                self.assertAlmostEqual(figures[0]["cpu_s_per_mib_up"], 6 / up, places=4)

    def test_no_figure_over_next_to_no_bytes(self):
        # Player 1 (r3) sent only its download's acknowledgements: no figure a MiB up;
        # player 0 reported no CPU: its bytes, no figures.
        with tempfile.TemporaryDirectory() as folder:
            self.write_run(folder, [(0, "", 10, 10), (0, 3, 10, 10)], f"crowd_started_epoch\t{STARTED}\n"
                           "first_player_link\t2\n")
            _, _, figures = cpu_per_mib.run_figures(folder)
        self.assertEqual([f["cpu_s_per_mib_down"] is None for f in figures], [True, False])
        self.assertEqual([f["cpu_s_per_mib_up"] is None for f in figures], [True, True])
        self.assertGreater(figures[0]["up_mib"], 19)

    def test_run_written_without_its_parameters(self):
        # No crowd start or first link in run.tsv: the first sample is the start and the
        # seeders in the summary give the link (web host, 1 seeder: players from link 2).
        with tempfile.TemporaryDirectory() as folder:
            self.write_run(folder, [(0, 6, 10, 10)])
            _, _, figures = cpu_per_mib.run_figures(folder)
            self.assertAlmostEqual(figures[0]["down_mib"], 10 * (4 - self.ACK * 2), places=3)
            self.write_run(folder, [(0, 6, 10, 10)], seeders=2)  # player 0 on r3 now
            _, _, figures = cpu_per_mib.run_figures(folder)
            self.assertIsNone(figures[0]["cpu_s_per_mib_up"])

    def test_columns_added_at_the_end_once(self):
        with tempfile.TemporaryDirectory() as folder:
            self.write_run(folder, [(0, 6, 10, 10), (0, 3, 10, 10)], "first_player_link\t2\n")
            players = os.path.join(folder, "players.tsv")
            for _ in range(2):  # a second pass refreshes them
                with contextlib.redirect_stdout(io.StringIO()) as printed:
                    self.assertEqual(cpu_per_mib.main([folder, "--started", str(STARTED), "--write"]), 0)
            medians = [6 / (10 * (4 - self.ACK * 2)), 6 / (10 * (2 - self.ACK * 4))]  # one up figure
            self.assertEqual(printed.getvalue(), "%.3f %.3f\n" % (statistics.median([medians[0], 3 / (10 * (4 - self.ACK * 0.05))]), medians[1]))
            with open(players) as f:
                lines = [line.rstrip("\n").split("\t") for line in f]
            old = self.HEADING.rstrip("\n").split("\t")
            self.assertEqual(lines[0], old + list(cpu_per_mib.COLUMNS))
            self.assertEqual(lines[2][:len(old)], ["1", "0", "1", "3", "10", "10"])
            self.assertEqual(lines[2][len(old) + 3], "")  # no figure a MiB up
            rows, figures = cpu_per_mib.figures_of(folder)  # read back as written
            self.assertAlmostEqual(figures[0]["cpu_s_per_mib_down"], 6 / (10 * (4 - self.ACK * 2)), places=3)


class FullUplinks(unittest.TestCase):
    """A DSL player (1/0.2 Mbit/s) whose uplink is full for 30 s, then free for 30 s;
    its download uses 0.3 of the line, then 0.9. Its first 10 s and the seconds after its
    completion belong to no window; a cable player that never finished counts nowhere."""

    def run_folder(self, folder):
        write_players_of = [("player", "profile", "up_mbit", "down_mbit", "arrival_s", "completion_s"),
                            (0, "dsl", 0.2, 1, 0, 70), (1, "cable", 2, 20, 0, "")]
        with open(os.path.join(folder, "players.tsv"), "w") as f:
            for row in write_players_of:
                f.write("\t".join(str(v) for v in row) + "\n")
        with open(os.path.join(folder, "run.tsv"), "w") as f:
            f.write(f"crowd_started_epoch\t{STARTED}\nfirst_player_link\t3\n")
        sent = got = 0
        with open(os.path.join(folder, "links.tsv"), "w") as f:
            f.write("r3 r4\n")
            for s in range(91):
                f.write(f"{STARTED + s} {int(sent)} 0 {int(got)} 0\n")
                full = s < 40
                sent += 0.2 * MBIT * (1.0 if full else 0.5)  # the uplink's cap, then half of it
                got += 1 * MBIT * (0.3 if full else 0.9) if s < 70 else 0

    def test_windows_split_by_the_uplink(self):
        with tempfile.TemporaryDirectory() as folder:
            self.run_folder(folder)
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                self.assertEqual(full_uplinks.main([folder]), 0)
        lines = out.getvalue().splitlines()
        # 10 s to 70 s: windows of 5 s, six full (10-40) and six free (40-70).
        self.assertEqual(lines[0], "dsl: 1 players, uplink full in 0.50 of 12 windows; the download "
                                   "used 0.30 of its line then, 0.90 with the uplink under 0.80")
        self.assertEqual(len(lines), 1)


class UplinkByRouter(unittest.TestCase):
    """Two fibre players (40/8 Mbit/s) behind NAT: player 0 sends at its cap for 20 s and at
    a quarter of it for 40 s more, to its completion at 60 s, and at its cap again after
    it, which counts nowhere; player 1 came at 10 s and sent half its cap until its
    completion 30 s later. An open DSL player never finished and counts nowhere."""

    def run_folder(self, folder):
        write_run(folder, [("player", "profile", "access", "up_mbit", "arrival_s", "completion_s"),
                           (0, "fiber", "nat", 8, 0, 60), (1, "fiber", "nat", 8, 10, 30),
                           (2, "dsl", "open", 0.2, 0, "")], 3)
        sent = [0, 0, 0]
        with open(os.path.join(folder, "links.tsv"), "w") as f:
            f.write("r3 r4 r5\n")
            for s in range(71):
                f.write(f"{STARTED + s} " + " ".join(str(int(v)) for v in sent) + " 0 0 0\n")
                sent[0] += 8 * MBIT * (0.25 if 20 <= s < 60 else 1.0)
                sent[1] += 8 * MBIT * 0.5 if 10 <= s < 40 else 0
                sent[2] += 0.2 * MBIT

    def test_use_before_and_after_the_cut(self):
        lines = printed_lines(self, self.run_folder, uplink_by_router.main, ["--first", "40"])
        # Player 0: (20 + 20 / 4) / 40 in its first 40 s, a quarter in its last 20; player
        # 1 finished within its first part and has no rest.
        self.assertEqual(lines,
                         ["nat fiber: 2 players, uplink use 0.56 in the first part, 0.25 in the rest"])


class SupplyByTime(unittest.TestCase):
    """The publisher's two links (web host r0, seeder r1) send 2 and 1 Mbit/s throughout. A
    fibre player gets 4 Mbit/s for 10 s and 2 Mbit/s to its completion at 20 s, and sends
    2 Mbit/s until then; a DSL player gets 1 Mbit/s for 20 s and 2 Mbit/s to its completion
    at 50 s, and sends 0.5 Mbit/s throughout. The last window ends with the last player."""

    def run_folder(self, folder):
        write_run(folder, [("player", "profile", "down_mbit", "up_mbit", "arrival_s", "completion_s"),
                           (0, "dsl", 16, 1, 0, 50), (1, "fiber", 40, 8, 0, 20)], 2)
        sent, got = [0.0] * 4, [0.0] * 4  # r0 r1 (publisher), r2 (DSL), r3 (fibre)
        with open(os.path.join(folder, "links.tsv"), "w") as f:
            f.write("r0 r1 r2 r3\n")
            for s in range(61):
                f.write(f"{STARTED + s} " + " ".join(str(int(v)) for v in sent + got) + "\n")
                for k, rate in enumerate((2, 1, 0.5, 2 if s < 20 else 0)):
                    sent[k] += rate * MBIT
                got[2] += (1 if s < 20 else 2) * MBIT
                got[3] += (4 if s < 10 else 2 if s < 20 else 0) * MBIT

    def test_windows(self):
        lines = printed_lines(self, self.run_folder, supply_by_time.main, ["--step", "20"])
        # The fastest line's profile first; a profile with no one downloading shows "-".
        self.assertIn("| fiber Mbit/s (players) | dsl Mbit/s (players) |", lines[0])
        self.assertEqual(lines[2:], ["| 0-20 | 3.0 | 2.5 | 2 | 3.00 (1) | 1.00 (1) |",
                                     "| 20-40 | 3.0 | 0.5 | 1 | - | 2.00 (1) |",
                                     "| 40-50 | 3.0 | 0.5 | 1 | - | 2.00 (1) |"])


if __name__ == "__main__":
    unittest.main()
