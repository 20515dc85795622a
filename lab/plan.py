#!/usr/bin/env python3
"""Who the players of one lab/run crowd are: each one's line, its home router, when it
arrives and what it does on the way. lab/run reads the table this prints.

    plan.py --players N [--profile MIX] [--rate-scale F] [--delay MS|profile]
            [--arrival flash|poisson:RATE] [--seed N]
            [--nat-share F] [--upnp-share F] [--stay-share F] [--kill-share F]
            [--pause-share F] [--quit-share F]

Prints a heading and one tab-separated line a player:
    player profile down_kbit up_kbit delay_ms access arrival_s stays killed pauses quits
access: "open" (the player's own address on the router), "nat" (behind a home router
that maps no port) or "upnp" (behind a home router that runs miniupnpd).

Every share is dealt, not drawn: of the first K players, as near K times the share as
whole players allow. The home routers are dealt within each line profile, so that every
profile has its share of players behind them; the stays and the mishaps (killed,
pausing, quitting: one at most a player) over the crowd.
"""
import argparse
import math
import os
import random
import sys

PROFILES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "profiles.tsv")
FLASH_SECONDS = 3.0


def read_profiles(path=PROFILES):
    """{name: (down_mbit, up_mbit, delay_ms)} from lab/profiles.tsv."""
    profiles = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.split()
            if not fields or fields[0].startswith("#"):
                continue
            delay = float(fields[3]) if len(fields) > 3 else 0.0
            profiles[fields[0]] = (float(fields[1]), float(fields[2]), delay)
    return profiles


def profile_list(mix, count):
    """COUNT names from MIX, "home" or weights "home:3,fiber:1", dealt in turn
    (home home home fiber home ...)."""
    deck = []
    for part in mix.split(","):
        name, _, weight = part.partition(":")
        deck += [name] * (int(weight) if weight else 1)
    if not deck or any(not name for name in deck):
        raise ValueError(f"profile mix {mix!r}")
    return [deck[i % len(deck)] for i in range(count)]


def deal(shares, count):
    """COUNT labels, each of SHARES ({label: share}, shares summing to at most 1, the rest
    labelled None), dealt so that after every player each label's count is within one
    of its share: the label furthest behind its share takes the next player."""
    if any(s < 0 for s in shares.values()) or sum(shares.values()) > 1 + 1e-9:
        raise ValueError(f"shares {shares}")
    rest = 1 - sum(shares.values())
    weights = dict(shares)
    weights[None] = max(0.0, rest)
    given = {label: 0 for label in weights}
    labels = []
    for i in range(count):
        # The one furthest behind; ties go to the label listed first (None last).
        label = max(weights, key=lambda l: (weights[l] * (i + 1) - given[l], l is not None))
        given[label] += 1
        labels.append(label)
    return labels


def chosen(share, count):
    """COUNT flags, as many set as the share gives, dealt evenly: the player whose turn
    carries the share past a whole number (0.25: the 4th, 8th, ...)."""
    return [int((j + 1) * share + 1e-9) > int(j * share + 1e-9) for j in range(count)]


def arrivals(arrival, count, seed):
    """COUNT start offsets in s, ascending: "flash" spreads them over the first 3 s,
    "poisson:RATE" draws exponential gaps at RATE players a second from SEED."""
    if arrival == "flash":
        return [FLASH_SECONDS * i / count for i in range(count)]
    if arrival.startswith("poisson:"):
        rate = float(arrival.split(":", 1)[1])
        if rate <= 0:
            raise ValueError(f"arrival {arrival!r}")
        draw = random.Random(seed)
        times, t = [], 0.0
        for _ in range(count):
            times.append(t)
            t += -math.log(1 - draw.random()) / rate
        return times
    raise ValueError(f"arrival {arrival!r}: flash or poisson:RATE")


def plan(players, profile="home", rate_scale=1.0, delay="0", arrival="flash", seed=1,
         nat_share=0.0, upnp_share=0.0, stay_share=0.0, kill_share=0.0, pause_share=0.0,
         quit_share=0.0, profiles=None):
    """One dict a player, the fields of the printed table."""
    profiles = profiles if profiles is not None else read_profiles()
    names = profile_list(profile, players)
    for name in set(names):
        if name not in profiles:
            raise ValueError(f"no profile {name} in lab/profiles.tsv")
    if rate_scale <= 0:
        raise ValueError("rate scale must be positive")
    # Home routers dealt within each profile, in the order its players come.
    access = [None] * players
    for name in dict.fromkeys(names):
        members = [i for i in range(players) if names[i] == name]
        for i, label in zip(members, deal({"nat": nat_share, "upnp": upnp_share}, len(members))):
            access[i] = label or "open"
    stays = chosen(stay_share, players)
    # A player has one mishap at most: killed and started again, a pause, or a quit and a
    # later return.
    mishaps = deal({"kill": kill_share, "pause": pause_share, "quit": quit_share}, players)
    times = arrivals(arrival, players, seed)
    rows = []
    for i in range(players):
        down, up, profile_delay = profiles[names[i]]
        rows.append({
            "player": i, "profile": names[i],
            "down_kbit": max(1, round(down * 1000 * rate_scale)),
            "up_kbit": max(1, round(up * 1000 * rate_scale)),
            "delay_ms": profile_delay if delay == "profile" else float(delay),
            "access": access[i], "arrival_s": round(times[i], 3),
            "stays": int(stays[i]), "killed": int(mishaps[i] == "kill"),
            "pauses": int(mishaps[i] == "pause"), "quits": int(mishaps[i] == "quit"),
        })
    return rows


FIELDS = ["player", "profile", "down_kbit", "up_kbit", "delay_ms", "access", "arrival_s",
          "stays", "killed", "pauses", "quits"]


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--players", type=int, required=True)
    parser.add_argument("--profile", default="home")
    parser.add_argument("--rate-scale", type=float, default=1.0)
    parser.add_argument("--delay", default="0")
    parser.add_argument("--arrival", default="flash")
    parser.add_argument("--seed", type=int, default=1)
    for share in ("nat", "upnp", "stay", "kill", "pause", "quit"):
        parser.add_argument(f"--{share}-share", type=float, default=0.0)
    args = parser.parse_args(argv)
    if args.delay != "profile":
        float(args.delay)
    try:
        rows = plan(args.players, args.profile, args.rate_scale, args.delay, args.arrival, args.seed,
                    args.nat_share, args.upnp_share, args.stay_share, args.kill_share,
                    args.pause_share, args.quit_share)
    except ValueError as error:
        print(f"plan: {error}", file=sys.stderr)
        return 2
    print("\t".join(FIELDS))
    for row in rows:
        print("\t".join(str(row[f]) for f in FIELDS))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
