#!/usr/bin/env python3
"""The capacity bounds of a lab/run crowd, on the lines' rates and in payload terms.

    bounds.py PLAN --size BYTES --webseed-kbit W --seeders-kbit S [--up-rate BYTES]
              [--packets]

PLAN: lab/plan.py's table. Prints "key<TAB>value" lines:
    t_star_line_s  T* = max(F/D, N·F/(W + S + ΣU)) on the lines' rates (F the installer,
                   D the slowest download, W the web seed, S the seeders, U each player's
                   upload: the lower of its line and the document's upRate, 0: the line)
    t_star_s       the same bound for the installer's bytes: a line carries payload at
                   PAYLOAD_SHARE of its rate (Ethernet, IP and TCP headers with timestamps
                   around 1448-byte segments, and BitTorrent's 13-byte header on each
                   16 KiB block), and the players' uplinks also carry the acknowledgements
                   of their own downloads (ACK_SHARE wire bytes per payload byte got)
    t_http_line_s, t_http_s  HTTP alone: max(F/D, N·F/W), on the rates and in payload terms
    payload_share, ack_share  the two factors used

--packets: the hosts send whole packets (lab/run's lossy runs), so a receiver
acknowledges every second segment; otherwise a veth hands the receiver segments of up to
64 kB and far fewer acknowledgements go back.
"""
import argparse
import csv
import sys

# One full segment on the wire: 1448 payload bytes in 14 (Ethernet) + 20 (IP) + 32 (TCP
# with timestamps) of headers, as htb counts a veth's packets; the peer protocol's piece
# message adds 13 bytes to each 16 KiB block.
PAYLOAD_SHARE = (1448 / 1514) * (16384 / (16384 + 13))
# Acknowledgement bytes on the wire per payload byte received. Whole packets: one 66-byte
# ACK per two full segments. Offloaded segments: measured with an HTTP-only crowd (5
# players, 16 MiB, home lines), whose uplinks carry nothing else: 0.0037 to 0.0057.
ACK_SHARE_PACKETS = 66 / (2 * 1448)
ACK_SHARE_SEGMENTS = 0.005


def read_plan(path):
    with open(path, newline="") as f:
        return [(int(r["down_kbit"]), int(r["up_kbit"])) for r in csv.DictReader(f, delimiter="\t")]


def bounds(lines, size, webseed_kbit, seeders_kbit, up_rate=0, packets=False):
    """lines: (down_kbit, up_kbit) a player. Returns the dict of printed keys."""
    if not lines:
        raise ValueError("no players")
    bits = size * 8
    slowest = min(down for down, _ in lines) * 1000
    uploads = 0.0
    for _, up in lines:
        u = up * 1000
        if up_rate > 0:
            u = min(u, up_rate * 8)
        uploads += u
    publisher = (webseed_kbit + seeders_kbit) * 1000
    n = len(lines)
    ack = ACK_SHARE_PACKETS if packets else ACK_SHARE_SEGMENTS
    e = PAYLOAD_SHARE
    return {
        "t_star_line_s": max(bits / slowest, n * bits / (publisher + uploads)),
        "t_star_s": max(bits / (slowest * e), n * bits * (1 + e * ack) / (e * (publisher + uploads))),
        "t_http_line_s": max(bits / slowest, n * bits / (webseed_kbit * 1000)),
        "t_http_s": max(bits / (slowest * e), n * bits / (webseed_kbit * 1000 * e)),
        "payload_share": e,
        "ack_share": ack,
    }


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("plan")
    parser.add_argument("--size", type=int, required=True)
    parser.add_argument("--webseed-kbit", type=float, required=True)
    parser.add_argument("--seeders-kbit", type=float, required=True)
    parser.add_argument("--up-rate", type=float, default=0)
    parser.add_argument("--packets", action="store_true")
    args = parser.parse_args(argv)
    result = bounds(read_plan(args.plan), args.size, args.webseed_kbit, args.seeders_kbit,
                    args.up_rate, args.packets)
    for key, value in result.items():
        print(f"{key}\t{value:.4f}" if "share" in key else f"{key}\t{value:.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
