#!/usr/bin/env python3
"""The flash-crowd model of lab/model.py: its fit gives back the parameters that made
the runs, and its bound is the lab's T*."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import model  # noqa: E402

MBIT = model.MBIT


def crowd(players, up_mbit=2, piece_kib=256, webseed=10, seeders=10):
    return model.Crowd(players, 32 * 1048576, 10 * MBIT, up_mbit * MBIT, webseed * MBIT,
                       seeders * MBIT, piece_kib * 1024)


class ModelTest(unittest.TestCase):
    def test_fit_gives_back_the_parameters(self):
        truth = model.Model(r0=5.0, g=1.5, eta=0.9, r50=1.05, r90=1.15, u=0.95)
        runs = []
        for c in [crowd(10), crowd(25), crowd(50, piece_kib=64), crowd(100, up_mbit=4)]:
            p = truth.predict(c)
            served = truth.u * (c.webseed_bps + c.seeders_bps) / 8 * p["p90"]
            runs.append(model.Measured(c, p["p50"], p["p90"], served, p["ramp"], truth.eta))
        got = model.fit(runs)
        for name in ("r0", "g", "eta", "r50", "r90", "u"):
            self.assertAlmostEqual(getattr(got, name), getattr(truth, name), places=6, msg=name)

    def test_one_kind_of_crowd_fits_the_ramp_through_zero(self):
        c = crowd(50)
        runs = [model.Measured(c, 100, 110, 1e8, 12.0, 0.95), model.Measured(c, 100, 110, 1e8, 14.0, 0.95)]
        got = model.fit(runs)
        self.assertEqual(got.r0, 0.0)
        self.assertAlmostEqual(got.ramp(c), 13.0)

    def test_bound_and_floor(self):
        # T* as lab/run takes it: the crowd's bytes over all upload, or one line's download.
        c = crowd(50)
        self.assertAlmostEqual(model.t_star(c), 50 * 32 * 1048576 * 8 / (20 * MBIT + 50 * 2 * MBIT))
        alone = crowd(1, webseed=1000)
        self.assertAlmostEqual(model.t_star(alone), 32 * 1048576 * 8 / (10 * MBIT))
        # The bulk is never before a line's own download time, whatever the uploads.
        fast = model.Model(r0=0, g=0, eta=1, r50=1, r90=1, u=1)
        self.assertGreaterEqual(fast.bulk(alone), model.t_star(alone) - 1e-9)


if __name__ == "__main__":
    unittest.main()
