#!/usr/bin/env python3
"""The flash-crowd model of lab/model.py: its fit gives back the parameters that made the
runs, its check prints the errors of runs it did not see, unconnectable players and a short
peer list slow a crowd down, a run folder is read as lab/run writes it, and runs the model
does not cover are left out with the reason.

    python3 lab/model_test.py
"""
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import model  # noqa: E402

MBIT = model.MBIT
MIB = 1048576


def crowd(players, up_mbit=2, piece_kib=256, webseed=10, seeders=10, size_mib=32, nat=0.0, peer_list=200):
    return model.Crowd(players, size_mib * MIB, 10 * MBIT, up_mbit * MBIT, webseed * MBIT, seeders * MBIT,
                       piece_kib * 1024, nat, peer_list)


def made_by(truth, c, name="", p50_scale=1.0):
    """The run the model truth predicts for crowd c (its p50 scaled by p50_scale)."""
    p = truth.predict(c)
    served = truth.u * c.publisher_bps / 8 * p["p90"]
    return model.Measured(c, p["p50"] * p50_scale, p["p90"], served, p["ramp"],
                          truth.eta * model.mesh(c, truth.d_star), name,
                          steady_unconnectable=(truth.eta * model.upload_factors(c, truth.d_star)[1]
                                                if c.unconnectable else None))


TRUTH = model.Model(r0=5.0, g=4.0, eta=0.9, d_star=6.0, r50=1.05, r90=1.15, u=0.95)


class FitTest(unittest.TestCase):
    def test_fit_gives_back_the_parameters(self):
        # Crowd sizes, piece sizes, line rates, publishers and unconnectable shares that
        # differ, and crowds small enough that a player's peers bound its upload.
        crowds = [crowd(5), crowd(10), crowd(25), crowd(50, piece_kib=64), crowd(100, up_mbit=4),
                  crowd(50, webseed=40, seeders=20), crowd(10, nat=0.5), crowd(50, nat=0.5)]
        got = model.fit([made_by(TRUTH, c) for c in crowds])
        for name in ("r0", "g", "eta", "d_star", "r50", "r90", "u"):
            self.assertAlmostEqual(getattr(got, name), getattr(TRUTH, name), places=6, msg=name)

    def test_runs_that_show_no_mesh_limit_fit_the_smallest_degree(self):
        runs = [made_by(TRUTH, c) for c in (crowd(50), crowd(100))]
        for m in runs:
            m.steady_use = 0.95
        got = model.fit(runs)
        self.assertEqual(got.d_star, model.D_STARS[0])
        self.assertAlmostEqual(got.eta, 0.95)

    def test_runs_without_a_steady_use_need_eta_given(self):
        runs = [made_by(TRUTH, c) for c in (crowd(10), crowd(25))]
        for m in runs:
            m.steady_use = None
        with self.assertRaises(ValueError):
            model.fit(runs)
        got = model.fit(runs, eta=0.9)
        self.assertEqual((got.eta, got.d_star), (0.9, model.D_STARS[0]))

    def test_one_kind_of_crowd_fits_the_ramp_through_zero(self):
        c = crowd(50)
        runs = [model.Measured(c, 100, 110, 1e8, 12.0, 0.95), model.Measured(c, 100, 110, 1e8, 14.0, 0.95)]
        got = model.fit(runs)
        self.assertEqual(got.r0, 0.0)
        self.assertAlmostEqual(got.ramp(c), 13.0)


class CheckTest(unittest.TestCase):
    def test_errors_are_measured_against_predicted(self):
        # p50 measured 1.25 times the truth's: the model predicts 0.8 of it, -20 %; the
        # other figures exact.
        runs = [made_by(TRUTH, crowd(25), p50_scale=1.25), made_by(TRUTH, crowd(50), p50_scale=1.0)]
        rows, mean = model.errors(TRUTH, runs)
        self.assertAlmostEqual(rows[0][2]["p50"], -0.2)
        self.assertAlmostEqual(rows[1][2]["p50"], 0.0)
        self.assertAlmostEqual(mean["p50"], 0.1)
        for q in ("ramp", "p90", "share"):
            self.assertAlmostEqual(mean[q], 0.0, msg=q)

    def test_each_run_predicted_from_the_others(self):
        # Runs the model's own form made: any eight of them give back the ninth.
        crowds = [crowd(5), crowd(10), crowd(25), crowd(50, piece_kib=64), crowd(100, up_mbit=4),
                  crowd(50, webseed=40, seeders=20), crowd(10, nat=0.5), crowd(50, nat=0.5), crowd(200)]
        _, mean = model.errors(None, [made_by(TRUTH, c) for c in crowds])
        for q, e in mean.items():
            self.assertAlmostEqual(e, 0.0, places=6, msg=q)

    def test_check_prints_the_runs_it_did_not_see_and_the_mean_error(self):
        out = io.StringIO()
        self.assertEqual(model.main(["--fit", "fixture:engine-*", "--check", "fixture:*", "--players", "1000",
                                     "--size-mib", "64"], out), 0)
        text = out.getvalue()
        self.assertIn("fitted on 3 runs", text)
        self.assertIn("Out of sample (5 runs it did not see)", text)
        self.assertNotIn("| fixture:engine-10 |", text)  # a fitted run is not checked
        for name in ("q50-base-1", "q50-base-3", "q50-piece64", "t50-base", "q50-size64"):
            self.assertIn("| fixture:%s | 50 |" % name, text)
        self.assertIn("| mean absolute error |", text)
        self.assertRegex(text, r"\| 1000 \| 64 MiB \| 0\.00 \| .* ±\d+ %")


class ConditionsTest(unittest.TestCase):
    # (what, crowd as it is, the same crowd slowed, model's d_star)
    CASES = [
        ("half unconnectable, few peers", crowd(10), crowd(10, nat=0.5), 6.0),
        ("three quarters unconnectable, many peers", crowd(50), crowd(50, nat=0.75), 1.0),
        ("peer list shorter than d_star", crowd(100000, up_mbit=8, size_mib=64, webseed=20, seeders=40),
         crowd(100000, up_mbit=8, size_mib=64, webseed=20, seeders=40, peer_list=4), 6.0),
    ]

    def test_slower_than_the_same_crowd_without(self):
        for what, fast, slow, d_star in self.CASES:
            m = model.Model(r0=5.0, g=4.0, eta=0.9, d_star=d_star, r50=1.05, r90=1.15, u=0.95)
            a, b = m.predict(fast), m.predict(slow)
            with self.subTest(what):
                self.assertGreater(b["ramp"], a["ramp"])
                self.assertGreater(b["p50"], a["p50"])
                self.assertGreater(b["p90"], a["p90"])

    def test_half_unconnectable_with_peers_enough_does_not_slow(self):
        # Every unconnectable player can still reach d_star connectable ones, and the
        # connectable half can take all the other half uploads.
        m = model.Model(r0=5.0, g=4.0, eta=0.9, d_star=6.0, r50=1.05, r90=1.15, u=0.95)
        self.assertAlmostEqual(m.predict(crowd(50, nat=0.5))["p50"], m.predict(crowd(50))["p50"])

    def test_the_ramp_shortens_with_the_publisher(self):
        m = TRUTH
        small, large = m.ramp(crowd(50, webseed=5, seeders=5)), m.ramp(crowd(50, webseed=100, seeders=100))
        self.assertGreater(small, large)
        # A publisher far faster than the crowd hands every player its first piece at once.
        self.assertAlmostEqual(m.ramp(crowd(50, webseed=1e9, seeders=0)), m.r0, places=3)

    def test_bound_and_floor(self):
        # T* as lab/run takes it: the crowd's bytes over all upload, or one line's download.
        c = crowd(50)
        self.assertAlmostEqual(model.t_star(c), 50 * 32 * MIB * 8 / (20 * MBIT + 50 * 2 * MBIT))
        alone = crowd(1, webseed=1000)
        self.assertAlmostEqual(model.t_star(alone), 32 * MIB * 8 / (10 * MBIT))
        # No player is done before its own line's download time, whatever the uploads.
        fast = model.Model(r0=0, g=0, eta=1, d_star=1, r50=0.5, r90=0.5, u=1)
        self.assertGreaterEqual(fast.predict(alone)["p50"], model.t_star(alone) - 1e-9)

    def test_publisher_needed_meets_the_target(self):
        c = crowd(1000, up_mbit=8, size_mib=64, webseed=0, seeders=0)

        def with_rate(bps):
            return model.Crowd(**{**c.__dict__, "webseed_bps": bps})

        # A short target: the publisher must carry the crowd, and no less would do.
        need = TRUTH.publisher_for(c, 80.0)
        self.assertLessEqual(TRUTH.predict(with_rate(need))["p90"], 80.0 * (1 + 1e-6))
        self.assertGreater(TRUTH.predict(with_rate(need * 0.99))["p90"], 80.0)
        # A long one: the crowd would be done sooner, but every piece must leave once.
        need = TRUTH.publisher_for(c, 300.0)
        carry = 300.0 / TRUTH.r90 - TRUTH.ramp(with_rate(need))
        self.assertAlmostEqual(need * carry / (64 * MIB * 8), 1.0, places=6)
        self.assertIsNone(TRUTH.publisher_for(c, 10.0))  # below a line's own download


def write_run(folder, client="engine", arrival="flash", access=None, up_rate=0, ramp_s=3, first_link=None):
    """A 4-player run folder as lab/run writes it: 1 seeder (players on links 2..5), 2/2
    Mbit/s lines, the uplinks idle for ramp_s seconds, then at 95 % of 2 Mbit/s (or of
    upRate where lower), 60 % for players behind NAT, until the players are done at 20, 21,
    22 and 23 s. first_link: run.tsv names the players' first link (a probe line before them)."""
    os.makedirs(folder)
    access = access or ["open"] * 4
    with open(os.path.join(folder, "summary.txt"), "w") as f:
        f.write("crowd: 4 players (home-quarter), client %s, %s, 4 MiB, web seed 10 Mbit/s, 1 seeders at 5 Mbit/s, "
                "upRate %s\n" % (client, arrival, up_rate if up_rate else "0"))
    with open(os.path.join(folder, "run.tsv"), "w") as f:
        f.write("client\t%s\nplayers\t4\npiece_bytes\t262144\nsize_bytes\t%d\npublisher_bytes\t%d\narrival\t%s\n"
                % (client, 4 * MIB, 6 * MIB, arrival))
        if first_link is not None:
            f.write("first_player_link\t%d\ncrowd_started_epoch\t1000.0\n" % first_link)
    first = first_link if first_link is not None else 2
    with open(os.path.join(folder, "players.tsv"), "w") as f:
        f.write("player\tprofile\tdown_mbit\tup_mbit\tstays\tarrival_s\tok\tstep\tcompletion_s\tbyte_exact"
                "\tended_s\taccess\telapsed_s\tmishap\n")
        for i in range(4):
            f.write("%d\thome-quarter\t2\t2\t0\t0.0\t1\tdone\t%d\t1\t%d\t%s\t%d\t\n"
                    % (i, 20 + i, 20 + i, access[i], 20 + i))
    cap = (min(2 * MBIT, up_rate * 8) if up_rate else 2 * MBIT) / 8
    with open(os.path.join(folder, "links.tsv"), "w") as f:
        f.write(" ".join("r%d" % k for k in range(first + 4)) + "\n")
        sent = [0] * (first + 4)
        for t in range(25):
            f.write("%d %s %s\n" % (1000 + t, " ".join(map(str, sent)), " ".join("0" for _ in sent)))
            for k in range(first, first + 4):
                sent[k] += int((0.6 if access[k - first] == "nat" else 0.95) * cap) if t >= ramp_s else 0


class ReadRunTest(unittest.TestCase):
    def test_folder_as_lab_run_writes_it(self):
        # (what, options, unconnectable share, upload a player, steady use of all and of
        # the unconnectable, left out because)
        cases = [
            ("clean flash crowd", {}, 0.0, 2 * MBIT, (0.95, None), ""),
            ("two behind NAT, one with UPnP", {"access": ["nat", "upnp", "nat", "open"]}, 0.5, 2 * MBIT,
             (0.775, 0.6), ""),
            ("upRate below the line", {"up_rate": 125000}, 0.0, 1 * MBIT, (0.95, None), ""),
            ("players' first link in run.tsv", {"first_link": 4}, 0.0, 2 * MBIT, (0.95, None), ""),
            ("Poisson arrivals", {"arrival": "poisson:0.5"}, 0.0, 2 * MBIT, (0.95, None), "flash crowd"),
            ("another client", {"client": "aria2c"}, 0.0, 2 * MBIT, (0.95, None), "the engine's"),
        ]
        with tempfile.TemporaryDirectory() as top:
            for i, (what, options, phi, up, (use, use_unconnectable), why) in enumerate(cases):
                folder = os.path.join(top, str(i))
                write_run(folder, **options)
                m = model.read_run(folder)
                with self.subTest(what):
                    self.assertAlmostEqual(m.crowd.unconnectable, phi)
                    self.assertAlmostEqual(m.crowd.up_bps, up)
                    self.assertEqual(m.crowd.publisher_bps, 15 * MBIT)
                    self.assertEqual((m.p50, m.p90), (21.0, 23.0))
                    self.assertEqual(m.ramp, 4.0)  # the first second sending: 3 to 4 s
                    self.assertAlmostEqual(m.steady_use, use, places=3)
                    if use_unconnectable is None:
                        self.assertIsNone(m.steady_unconnectable)
                    else:
                        self.assertAlmostEqual(m.steady_unconnectable, use_unconnectable, places=3)
                    self.assertAlmostEqual(m.share, 6 / 16)
                    if why:
                        self.assertIn(why, m.why_not)
                    else:
                        self.assertEqual(m.why_not, "")

    def test_left_out_runs_are_named_with_the_reason(self):
        with tempfile.TemporaryDirectory() as top:
            write_run(os.path.join(top, "a", "flash"))
            write_run(os.path.join(top, "a", "poisson"), arrival="poisson:1")
            os.makedirs(os.path.join(top, "a", "running"))
            open(os.path.join(top, "a", "running", "run.tsv"), "w").close()
            runs, left = model.read_runs([top])
        self.assertEqual([os.path.basename(m.name) for m in runs], ["flash"])
        self.assertEqual(sorted((os.path.basename(n), "flash crowd" in w or "not complete" in w) for n, w in left),
                         [("poisson", True), ("running", True)])


if __name__ == "__main__":
    unittest.main()
