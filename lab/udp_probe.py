#!/usr/bin/env python3
"""A count of datagrams across a line, both ways: how the lab checks its loss before a
crowd starts (lab/conditions.bash).

    udp_probe.py echo ADDRESS PORT SECONDS       sends every datagram back; prints got=N
    udp_probe.py send ADDRESS PORT COUNT KBIT    sends COUNT numbered datagrams at KBIT
                                                 (paced below the line's cap, so that no
                                                 queue drops them), waits 2 s for the
                                                 echoes; prints sent=N echoed=M
The echo ends after SECONDS, or 1 s after its first datagram once none has come for 1 s.
"""
import socket
import sys
import time

SIZE = 16  # bytes of payload: 58 on the wire
# Room for every datagram of a probe in the sockets' buffers (SO_RCVBUFFORCE, as root):
# a busy machine may leave a reader waiting long enough for the default to overflow, and
# those would count as lost on the line.
BUFFER = 16 * 1024 * 1024
SO_RCVBUFFORCE = getattr(socket, "SO_RCVBUFFORCE", 33)


def probe_socket():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        s.setsockopt(socket.SOL_SOCKET, SO_RCVBUFFORCE, BUFFER)
    except OSError:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, BUFFER)
    return s


def echo(address, port, seconds):
    s = probe_socket()
    s.bind((address, int(port)))
    print("LISTENING", flush=True)
    got = 0
    end = time.monotonic() + float(seconds)
    while time.monotonic() < end:
        s.settimeout(max(0.01, min(1.0, end - time.monotonic())) if got == 0 else 1.0)
        try:
            data, peer = s.recvfrom(2048)
        except socket.timeout:
            if got:
                break
            continue
        got += 1
        s.sendto(data, peer)
    print(f"got={got}", flush=True)


def send(address, port, count, kbit):
    count, gap = int(count), (SIZE + 42) * 8 / (float(kbit) * 1000)
    s = probe_socket()
    s.connect((address, int(port)))
    s.setblocking(False)
    echoed = set()

    def drain():
        while True:
            try:
                echoed.add(int.from_bytes(s.recv(2048)[:8], "big"))
            except (BlockingIOError, ConnectionRefusedError):
                return

    start = time.monotonic()
    for i in range(count):
        s.send(i.to_bytes(8, "big") + bytes(SIZE - 8))
        drain()
        delay = start + (i + 1) * gap - time.monotonic()
        if delay > 0:
            time.sleep(delay)
    end = time.monotonic() + 2
    while time.monotonic() < end and len(echoed) < count:
        time.sleep(0.05)
        drain()
    print(f"sent={count} echoed={len(echoed)}", flush=True)


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "echo":
        echo(*sys.argv[2:])
    elif len(sys.argv) == 6 and sys.argv[1] == "send":
        send(*sys.argv[2:])
    else:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        sys.exit(2)
