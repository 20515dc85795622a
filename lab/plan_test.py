#!/usr/bin/env python3
"""Who the players of a lab/run crowd are (lab/plan.py): the dealing of shares, the home
routers within each line profile, the arrivals, the lines' rates and delays.

    python3 lab/plan_test.py
"""
import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bounds  # noqa: E402
import plan  # noqa: E402

PROFILES = {"home": (40.0, 8.0, 10.0), "dsl": (16.0, 1.0, 18.0), "mobile": (30.0, 5.0, 30.0)}


class DealTest(unittest.TestCase):
    def test_every_prefix_stays_within_one_of_each_share(self):
        cases = [
            ({"nat": 0.5, "upnp": 0.25}, 50),
            ({"nat": 0.5, "upnp": 0.25}, 7),
            ({"kill": 0.2, "pause": 0.1, "quit": 0.1}, 50),
            ({"nat": 1.0}, 5),
            ({"nat": 0.0, "upnp": 0.0}, 4),
            ({"a": 1 / 3, "b": 1 / 3}, 10),
        ]
        for shares, count in cases:
            with self.subTest(shares=shares, count=count):
                labels = plan.deal(shares, count)
                self.assertEqual(len(labels), count)
                weights = {**shares, None: 1 - sum(shares.values())}
                for k in range(1, count + 1):
                    for label, share in weights.items():
                        given = labels[:k].count(label)
                        self.assertLess(abs(given - share * k), 1 + 1e-9, (label, k, labels))

    def test_shares_over_one_or_negative_are_refused(self):
        for shares in ({"nat": 0.7, "upnp": 0.4}, {"nat": -0.1}):
            with self.subTest(shares=shares), self.assertRaises(ValueError):
                plan.deal(shares, 10)

    def test_chosen_takes_the_player_whose_turn_passes_a_whole_number(self):
        cases = [(0.25, 8, [3, 7]), (0.5, 5, [1, 3]), (0.0, 4, []), (1.0, 3, [0, 1, 2]), (0.2, 10, [4, 9])]
        for share, count, expected in cases:
            with self.subTest(share=share, count=count):
                flags = plan.chosen(share, count)
                self.assertEqual([i for i, f in enumerate(flags) if f], expected)


class PlanTest(unittest.TestCase):
    def test_home_routers_are_dealt_within_each_profile(self):
        # Two profiles dealt in turn and a nat share of one half: dealt over the whole
        # crowd, every nat player would be on one profile.
        rows = plan.plan(20, "home:1,dsl:1", nat_share=0.5, upnp_share=0.25, profiles=PROFILES)
        for name in ("home", "dsl"):
            members = [r["access"] for r in rows if r["profile"] == name]
            with self.subTest(profile=name):
                self.assertEqual(len(members), 10)
                self.assertEqual(members.count("nat"), 5)
                self.assertIn(members.count("upnp"), (2, 3))
                self.assertEqual(members.count("open"), 10 - 5 - members.count("upnp"))

    def test_one_mishap_a_player_at_most(self):
        rows = plan.plan(40, kill_share=0.3, pause_share=0.3, quit_share=0.3, profiles=PROFILES)
        for r in rows:
            self.assertLessEqual(r["killed"] + r["pauses"] + r["quits"], 1, r)
        self.assertEqual(sum(r["killed"] for r in rows), 12)
        self.assertEqual(sum(r["pauses"] for r in rows), 12)
        self.assertEqual(sum(r["quits"] for r in rows), 12)

    def test_rates_are_scaled_and_delays_taken_from_the_profile_or_given(self):
        cases = [
            ("home", 1.0, "0", (40000, 8000, 0.0)),
            ("dsl", 0.25, "profile", (4000, 250, 18.0)),
            ("mobile", 0.1, "12.5", (3000, 500, 12.5)),
        ]
        for profile, scale, delay, (down, up, ms) in cases:
            with self.subTest(profile=profile, scale=scale, delay=delay):
                row = plan.plan(1, profile, rate_scale=scale, delay=delay, profiles=PROFILES)[0]
                self.assertEqual((row["down_kbit"], row["up_kbit"], row["delay_ms"]), (down, up, ms))

    def test_unknown_profile_and_bad_arrival_are_refused(self):
        for kwargs in ({"profile": "satellite"}, {"arrival": "poisson:0"}, {"arrival": "steady"},
                       {"rate_scale": 0}):
            with self.subTest(kwargs=kwargs), self.assertRaises(ValueError):
                plan.plan(3, profiles=PROFILES, **kwargs)


class ArrivalsTest(unittest.TestCase):
    def test_flash_spreads_over_three_seconds(self):
        self.assertEqual(plan.arrivals("flash", 4, 1), [0.0, 0.75, 1.5, 2.25])

    def test_poisson_repeats_for_a_seed_and_its_mean_gap_is_near_one_over_the_rate(self):
        first = plan.arrivals("poisson:0.5", 400, 7)
        self.assertEqual(first, plan.arrivals("poisson:0.5", 400, 7))
        self.assertNotEqual(first, plan.arrivals("poisson:0.5", 400, 8))
        self.assertEqual(first, sorted(first))
        self.assertEqual(first[0], 0.0)
        mean_gap = first[-1] / 399
        self.assertGreater(mean_gap, 1.6)
        self.assertLess(mean_gap, 2.4)


class BoundsTest(unittest.TestCase):
    MIB = 1048576

    def test_the_bound_on_the_lines_and_in_payload_terms(self):
        e = bounds.PAYLOAD_SHARE
        cases = [
            # lines, size, web seed, seeders, upRate, packets: line bound, which term binds
            # A lone fast player: its download binds.
            ([(40000, 8000)], 64 * self.MIB, 20000, 20000, 0, False, 64 * 8 * self.MIB / 40e6, "download"),
            # 20 home players, 64 MiB, web seed and 2 seeders at 20: 48.8 s, the crowd binds.
            ([(40000, 8000)] * 20, 64 * self.MIB, 20000, 40000, 0, False,
             20 * 64 * 8 * self.MIB / 220e6, "crowd"),
            # The document's upRate of 102400 bytes/s holds each upload to 0.8192 Mbit/s.
            ([(40000, 8000)] * 20, 64 * self.MIB, 20000, 40000, 102400, True,
             20 * 64 * 8 * self.MIB / (60e6 + 20 * 819200), "crowd"),
            # The slowest line binds.
            ([(4000, 250), (200000, 40000)], 32 * self.MIB, 10000, 10000, 0, True,
             32 * 8 * self.MIB / 4e6, "download"),
        ]
        for lines, size, web, seeders, up_rate, packets, line_bound, binds in cases:
            with self.subTest(players=len(lines), up_rate=up_rate, packets=packets):
                b = bounds.bounds(lines, size, web, seeders, up_rate, packets)
                self.assertAlmostEqual(b["t_star_line_s"], line_bound, places=6)
                ack = bounds.ACK_SHARE_PACKETS if packets else bounds.ACK_SHARE_SEGMENTS
                factor = 1 / e if binds == "download" else (1 + e * ack) / e
                self.assertAlmostEqual(b["t_star_s"], line_bound * factor, places=6)
                # Payload terms cost 4.5 to 7 % more than the lines' rates.
                self.assertGreater(b["t_star_s"] / b["t_star_line_s"], 1.045)
                self.assertLess(b["t_star_s"] / b["t_star_line_s"], 1.07)

    def test_http_alone_has_only_the_web_seed(self):
        b = bounds.bounds([(10000, 2000)] * 10, 32 * self.MIB, 10000, 10000)
        self.assertAlmostEqual(b["t_http_line_s"], 10 * 32 * 8 * self.MIB / 10e6, places=6)
        self.assertAlmostEqual(b["t_http_s"], b["t_http_line_s"] / bounds.PAYLOAD_SHARE, places=6)


class ServedUpRateTest(unittest.TestCase):
    """The upRate T* is bounded with is the one of the document the engine is served."""

    def served(self, *args):
        lib = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lab_lib.bash")
        script = 'source "$0"; mapfile -t p < <(lab_served_policy "$@"); lab_policy_up_rate "${p[@]}"'
        return subprocess.run(["bash", "-c", script, lib, *args],
                              capture_output=True, text=True, check=True).stdout.strip()

    def test_each_source_in_the_order_the_document_is_built(self):
        recommended = json.load(open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "docs",
                                                  "recommended-config.json")))["configuration"]["config"]["upRate"]
        cases = [
            # document defaults?, --up-rate, --document values: the upRate served
            (("0", ""), recommended),  # the recommended document, as lab/run serves by default
            (("1", ""), "102400"),  # the document's own default
            (("1", "50000"), "50000"),
            (("0", "50000", "config.upRate=7000"), "7000"),  # --document comes last
            (("0", "", "settings.num_want=20"), recommended),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                self.assertEqual(self.served(*args), expected)


class ConfinedCpusTest(unittest.TestCase):
    """--cpus: the lab's processes on those CPUs alone, and its CPU figures of them."""

    def confined(self, cpus):
        lib = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lab_lib.bash")
        script = ('source "$0"; lab_confine_cpus "$1" || { echo refused; exit 0; }; '
                  'echo "$LAB_CPUS|$(lab_cpu_count)|$(lab_cpu_sample)|$(lab_cpu_sample all)|$(taskset -pc $$)"')
        return subprocess.run(["bash", "-c", script, lib, cpus],
                              capture_output=True, text=True, check=True).stdout.strip()

    def test_the_list_is_taken_and_the_samples_are_of_its_cpus(self):
        cases = [("0", "0", 1)]
        if os.cpu_count() >= 2:
            cases.append(("0-1", "0 1", 2))
        for given, numbers, count in cases:
            with self.subTest(cpus=given):
                listed, counted, own, whole, affinity = self.confined(given).split("|")
                self.assertEqual((listed, int(counted)), (numbers, count))
                self.assertTrue(affinity.endswith(": " + numbers.replace(" ", ",")), affinity)
                own_busy, own_total = map(int, own.split())
                whole_busy, whole_total = map(int, whole.split())
                self.assertLessEqual(own_busy, own_total)
                self.assertLess(own_total, whole_total if os.cpu_count() > count else whole_total + 1)

    def test_cpus_the_machine_lacks_are_refused(self):
        self.assertEqual(self.confined("100000"), "refused")


if __name__ == "__main__":
    unittest.main()
