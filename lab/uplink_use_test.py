#!/usr/bin/env python3
"""The uplink figure of lab/run: which seconds and which players it counts."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import uplink_use  # noqa: E402

STARTED = 1000.0
MBIT = 1e6 / 8  # bytes a second in one Mbit/s


def write_players(folder, rows):
    """rows: (player, up_mbit, arrival_s, completion_s or "", ended_s)."""
    path = os.path.join(folder, "players.tsv")
    with open(path, "w") as f:
        f.write("player\tup_mbit\tarrival_s\tcompletion_s\tended_s\n")
        for row in rows:
            f.write("\t".join(str(v) for v in row) + "\n")
    return path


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


if __name__ == "__main__":
    unittest.main()
