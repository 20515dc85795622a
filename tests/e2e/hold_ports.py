#!/usr/bin/env python3
"""Holds listening TCP sockets on a port range, IPv4 and IPv6, like other programs that
took them. Prints "held" once every port is bound, then waits until killed (at most an
hour). Usage: hold_ports.py FIRST LAST"""
import socket
import sys
import time


def main() -> int:
    first, last = int(sys.argv[1]), int(sys.argv[2])
    held = []
    for port in range(first, last + 1):
        for family, address in ((socket.AF_INET, "0.0.0.0"), (socket.AF_INET6, "::")):
            s = socket.socket(family, socket.SOCK_STREAM)
            if family == socket.AF_INET6:
                s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
            s.bind((address, port))
            s.listen()
            held.append(s)
    print("held", flush=True)
    time.sleep(3600)
    return 0


if __name__ == "__main__":
    sys.exit(main())
