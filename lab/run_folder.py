"""Reads a lab/run output folder for the scripts that look at its line counters afterwards."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import cpu_per_mib  # noqa: E402
import uplink_use  # noqa: E402


def read_run(run_dir):
    """(players.tsv's rows, links.tsv's samples, the crowd's start (epoch s), the first
    player's link) of the folder; None, with a line on stderr, when the folder lacks the
    start, the first link or two samples of the counters."""
    _, rows = cpu_per_mib.read_players(os.path.join(run_dir, "players.tsv"))
    samples = uplink_use.read_links(os.path.join(run_dir, "links.tsv"))
    started, first_link, _ = cpu_per_mib.run_parameters(run_dir, samples)
    if started is None or first_link is None or len(samples) < 2:
        print("no crowd start, first player link or line counters in the folder", file=sys.stderr)
        return None
    return rows, samples, started, first_link
