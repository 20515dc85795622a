#!/usr/bin/env python3
"""The crowd's one waiter. Starts every player of a lab/run crowd at its arrival, carries
out the players' mishaps (killed and started again at once, a pause, a quit and a later
return), learns the moment each player has the whole installer, and writes what it saw.
One process for the whole crowd that sleeps until the next thing happens: no player has
a waiting loop of its own, and the waiter's CPU is in no player's figures.

    crowd.py PLAN MARKS OUT [--run-limit S] [--router NS] [--on-failure CMD]

PLAN, tab-separated lines (lab/run writes it; lab/clients.bash gives each player's
start):
    player ID AT TIMEOUT MARK STOP LINK RESULT TRACE ARGV...
    kill ID AFTER              SIGKILL, started again at once
    pause ID AFTER FOR         the computer sleeps: SIGSTOP and its line silent, FOR s
    quit ID AFTER AWAY         SIGTERM (the player closes the program), back AWAY s later
AT: the arrival, s from the crowd's start; AFTER: s from the player's first start.
MARK, how the player's having the whole installer is learned:
    line:WORD  a line WORD on its standard output (the engine's player: "handoff", or
               "complete" for one that seeds on); standard output is kept in RESULT
    hook       the client's own completion hook writes "ID" into the fifo MARKS
    exit       it ends with status 0 (curl)
STOP: "-", or the signal (INT, TERM) that ends a client that would seed on after its mark.
LINK: the router's device of the player's line (silenced during a pause).
TIMEOUT: s a start of the player may take to its mark (a pause adds its length).

OUT gets one tab-separated line a player (heading first): its first start and its mark
in s from the crowd's start, elapsed_s between them, away_s (paused or quit), completion_s
(elapsed less away), the CPU seconds and peak RSS of the player's own processes up to its
mark (read from /proc at the mark, or the rusage of a start that ended before it), its
starts, the last exit status, and when its last process ended. OUT.events lists what was
carried out; OUT.harness the crowd's start (epoch s) and the waiter's own CPU seconds.

CMD, when given, is run as "CMD ROUTER LINK ID FILE" at the moment a player fails: its start
ran out of time (before it is ended) or ended without its mark. It writes what it finds
into FILE, the player's TRACE with ".failure.txt" for its extension; the waiter gives it
FAILURE_LOOK s.
"""
import argparse
import heapq
import os
import select
import selectors
import signal
import subprocess
import sys
import time

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
STOP_GRACE = 10.0     # s a client is given to end after its stop signal
HOOK_GRACE = 2.0      # s a hook's line may come after the client ended (aria2c's hook runs apart)
FAILURE_LOOK = 20.0   # s the look at a failed player's network may take


class Player:
    def __init__(self, fields):
        (self.id, at, timeout, self.mark_kind, stop, self.link, self.result, self.trace) = fields[:8]
        self.argv = fields[8:]
        self.at, self.timeout = float(at), float(timeout)
        self.stop_signal = None if stop == "-" else getattr(signal, "SIG" + stop)
        self.mark_word = self.mark_kind.split(":", 1)[1] if self.mark_kind.startswith("line:") else None
        self.pid = None
        self.pidfd = None
        self.pipe = None          # the read end of its standard output (line marks)
        self.pending = b""
        self.first_start = None
        self.start = None         # this start's time
        self.deadline = None
        self.mark = None
        self.cpu_before = 0.0     # CPU of the starts that ended before the mark
        self.cpu = None
        self.rss_kib = 0
        self.starts = 0
        self.exit_status = None
        self.ended = None
        self.away = 0.0
        self.paused_since = None
        self.stopping = None      # why the waiter is ending this start: "kill", "quit", "stop", "timeout"
        self.exited_unmarked = None  # a hook client ended before its hook's line came
        self.failed = False

    @property
    def running(self):
        return self.pid is not None


class Waiter:
    def __init__(self, plan, marks, out, run_limit, router, on_failure=None):
        self.out, self.router, self.on_failure = out, router, on_failure
        self.players = {}
        self.events = []          # (time, sequence, action, player id, argument)
        self.sequence = 0
        self.log_lines = []
        self.selector = selectors.DefaultSelector()
        self.origin = time.monotonic()
        self.started_epoch = time.time()
        self.run_limit = run_limit
        self.own_peak_kib = 0
        mishaps = []
        for line in plan:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "player":
                p = Player(fields[1:])
                self.players[p.id] = p
                self.at(p.at, "start", p.id)
            elif fields[0] in ("kill", "pause", "quit"):
                mishaps.append(fields)
        self.mishaps = {}  # player id -> (action, after, length)
        for fields in mishaps:
            length = float(fields[3]) if len(fields) > 3 else 0.0
            self.mishaps[fields[1]] = (fields[0], float(fields[2]), length)
        self.marks = os.open(marks, os.O_RDWR | os.O_NONBLOCK)  # read-write: never an end of file
        self.marks_pending = b""
        self.selector.register(self.marks, selectors.EVENT_READ, ("marks", None))

    def now(self):
        return time.monotonic() - self.origin

    def at(self, when, action, pid, argument=None):
        heapq.heappush(self.events, (when, self.sequence, action, pid, argument))
        self.sequence += 1

    def log(self, action, player, detail=""):
        self.log_lines.append(f"{self.now():.3f}\t{action}\t{player.id}\t{detail}".rstrip("\t"))

    def failed(self, p, why, detail=""):
        """Counts the player failed, and has its network looked at while it is as it was."""
        p.failed = True
        self.log(why, p, detail)
        if self.on_failure is None:
            return
        record = os.path.splitext(p.trace)[0] + ".failure.txt"
        try:
            subprocess.run([self.on_failure, self.router, p.link, p.id, record], check=False,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=FAILURE_LOOK)
        except (OSError, subprocess.TimeoutExpired) as error:
            with open(record, "a") as f:
                f.write(f"crowd: the look at the failed player ended: {error}\n")

    # --- starting and stopping ---------------------------------------------------------
    def spawn(self, p):
        now = self.now()
        trace = os.open(p.trace, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
        actions = [(os.POSIX_SPAWN_DUP2, trace, 2)]
        if p.mark_word is not None:
            read_end, write_end = os.pipe()
            actions += [(os.POSIX_SPAWN_DUP2, write_end, 1), (os.POSIX_SPAWN_CLOSE, read_end)]
        else:
            actions += [(os.POSIX_SPAWN_DUP2, trace, 1)]
        actions.append((os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0))
        if p.starts:
            os.write(trace, f"--- started again at {now:.3f} s\n".encode())
        self.own_peak_kib = max(self.own_peak_kib, peak_rss_kib("self"))
        try:
            p.pid = os.posix_spawnp(p.argv[0], p.argv, os.environ, file_actions=actions, setsid=True)
        except OSError as error:
            os.write(trace, f"crowd: cannot start {p.argv[0]}: {error}\n".encode())
            p.failed = True
            p.pid = None
            return
        finally:
            os.close(trace)
        if p.mark_word is not None:
            os.close(write_end)
            os.set_blocking(read_end, False)
            p.pipe = read_end
            p.pending = b""
            self.selector.register(read_end, selectors.EVENT_READ, ("line", p))
        p.pidfd = os.pidfd_open(p.pid)
        self.selector.register(p.pidfd, selectors.EVENT_READ, ("exit", p))
        p.starts += 1
        p.start = now
        p.deadline = now + p.timeout
        p.stopping = None
        self.at(p.deadline, "deadline", p.id)
        if p.first_start is None:
            p.first_start = now
            if p.id in self.mishaps:
                action, after, length = self.mishaps[p.id]
                self.at(now + after, action, p.id, length)

    def signal(self, p, number):
        if p.running:
            try:
                os.kill(p.pid, number)
            except ProcessLookupError:
                pass

    def end_start(self, p, why, number):
        """Asks the running start to end (NUMBER), SIGKILL after the grace."""
        p.stopping = why
        self.signal(p, number)
        if number != signal.SIGKILL:
            self.at(self.now() + STOP_GRACE, "force", p.id, p.pid)

    def line(self, p, silent):
        """Silences the player's line on the router, or lets it carry again."""
        verb = "-I" if silent else "-D"
        for direction in ("-i", "-o"):
            subprocess.run(["ip", "netns", "exec", self.router, "iptables", "-w", verb, "FORWARD",
                            direction, p.link, "-j", "DROP"], check=False,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    # --- what the processes say ----------------------------------------------------------
    def figures_now(self, p):
        """CPU s of the running start (its own and its reaped children's) and its peak RSS."""
        try:
            with open(f"/proc/{p.pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            cpu = sum(int(v) for v in fields[11:15]) / CLOCK_TICKS
        except (OSError, IndexError, ValueError):
            return 0.0, 0
        return cpu, peak_rss_kib(p.pid)

    def marked(self, p, when=None):
        if p.mark is not None or p.failed:
            return
        p.mark = self.now() if when is None else when
        if p.running:
            cpu, rss = self.figures_now(p)
            p.cpu = p.cpu_before + cpu
            p.rss_kib = max(p.rss_kib, rss)
        else:
            p.cpu = p.cpu_before
        if p.stop_signal is not None and p.running:
            self.end_start(p, "stop", p.stop_signal)

    def on_marks(self):
        try:
            data = os.read(self.marks, 65536)
        except BlockingIOError:
            return
        self.marks_pending += data
        *lines, self.marks_pending = self.marks_pending.split(b"\n")
        for raw in lines:
            p = self.players.get(raw.decode(errors="replace").strip())
            if p is not None and (p.running or p.exited_unmarked is not None):
                self.marked(p)
                p.exited_unmarked = None

    def on_line(self, p):
        try:
            data = os.read(p.pipe, 65536)
        except BlockingIOError:
            return
        if data:
            with open(p.result, "ab") as f:
                f.write(data)
            p.pending += data
            *lines, p.pending = p.pending.split(b"\n")
            if any(l.strip() == p.mark_word.encode() for l in lines):
                self.marked(p)
            return
        self.selector.unregister(p.pipe)
        os.close(p.pipe)
        p.pipe = None

    def on_exit(self, p):
        self.selector.unregister(p.pidfd)
        os.close(p.pidfd)
        p.pidfd = None
        _, status, usage = os.wait4(p.pid, 0)
        if p.pipe is not None:  # what is left in the pipe
            self.on_line(p)
            if p.pipe is not None:
                self.selector.unregister(p.pipe)
                os.close(p.pipe)
                p.pipe = None
        p.exit_status = os.waitstatus_to_exitcode(status)
        cpu = usage.ru_utime + usage.ru_stime
        # A child's rusage peak starts from the waiter's own (its memory was the waiter's
        # until its exec): only a peak above that is the player's.
        if usage.ru_maxrss > self.own_peak_kib:
            p.rss_kib = max(p.rss_kib, usage.ru_maxrss)
        p.pid = None
        p.ended = self.now()
        why, p.stopping = p.stopping, None
        if p.mark is None:
            p.cpu_before += cpu
        if why == "kill":
            self.spawn(p)
        elif why == "quit":
            self.log("left", p)
            _, _, away = self.mishaps[p.id]
            p.away += away
            self.at(self.now() + away, "return", p.id)
        elif p.mark is None and why is None:
            if p.mark_kind == "exit" and p.exit_status == 0:
                self.marked(p)
            elif p.mark_kind == "hook" and p.exit_status == 0:
                p.exited_unmarked = self.now()
                self.at(self.now() + HOOK_GRACE, "hook-late", p.id)
            else:
                self.failed(p, "failed", f"exit {p.exit_status}")
        elif p.mark is None:
            p.failed = True

    # --- the timetable -------------------------------------------------------------------
    def due(self, action, p, argument):
        if action == "start":
            self.spawn(p)
        elif action == "return":
            self.log("return", p)
            self.spawn(p)
        elif action == "force":
            if p.running and p.pid == argument:
                self.signal(p, signal.SIGKILL)
        elif action == "deadline":
            # Each start may take TIMEOUT (a pause adds its length): a check that came
            # before this start's own deadline is made again then.
            if p.mark is not None or not p.running or p.stopping is not None:
                return
            if p.deadline > self.now() + 0.001:
                self.at(p.deadline, "deadline", p.id)
                return
            self.failed(p, "timeout")
            self.signal(p, signal.SIGCONT)
            self.end_start(p, "timeout", signal.SIGTERM)
        elif action == "hook-late":
            if p.mark is None and p.exited_unmarked is not None:
                # The client ended with the file but its hook's line never came: its end
                # is the mark.
                self.marked(p, p.exited_unmarked)
                p.exited_unmarked = None
        elif action in ("kill", "pause", "quit"):
            if p.mark is not None or not p.running:
                self.log(action, p, "no longer downloading")
                return
            self.log(action, p)
            if action == "kill":
                self.end_start(p, "kill", signal.SIGKILL)
            elif action == "quit":
                self.end_start(p, "quit", signal.SIGTERM)
            else:
                self.signal(p, signal.SIGSTOP)
                self.line(p, silent=True)
                p.paused_since = self.now()
                p.deadline += argument
                self.at(self.now() + argument, "wake", p.id)
        elif action == "wake":
            self.line(p, silent=False)
            self.signal(p, signal.SIGCONT)
            if p.paused_since is not None:
                p.away += self.now() - p.paused_since
                p.paused_since = None
            self.log("wake", p)

    def finished(self):
        return all(p.failed and not p.running or p.mark is not None and not p.running
                   for p in self.players.values()) and not any(
            a in ("start", "return", "hook-late") for _, _, a, _, _ in self.events)

    def run(self):
        limit = self.run_limit
        while True:
            while self.events and self.events[0][0] <= self.now():
                _, _, action, pid, argument = heapq.heappop(self.events)
                self.due(action, self.players[pid], argument)
            if self.finished() or self.now() >= limit:
                break
            wait = min(self.events[0][0] if self.events else limit, limit) - self.now()
            for key, _ in self.selector.select(max(0.0, wait)):
                kind, p = key.data
                if kind == "marks":
                    self.on_marks()
                elif kind == "line":
                    self.on_line(p)
            # Exits after the lines and marks of the same moment.
            for key, _ in self.selector.select(0):
                kind, p = key.data
                if kind == "exit":
                    self.on_exit(p)
        self.stop_everyone()

    def stop_everyone(self):
        """Ends every start still running (the run's limit, or a stop of the run): SIGTERM,
        SIGKILL after 5 s."""
        running = [p for p in self.players.values() if p.running]
        for p in running:
            p.stopping = "end"
            self.signal(p, signal.SIGCONT)
            self.signal(p, signal.SIGTERM)
        end = time.monotonic() + 5
        for p in running:
            ready, _, _ = select.select([p.pidfd], [], [], max(0.0, end - time.monotonic()))
            if not ready:
                self.signal(p, signal.SIGKILL)
            self.on_exit(p)

    def write(self):
        heading = ["player", "started_s", "done_s", "elapsed_s", "away_s", "completion_s", "cpu_s",
                   "peak_rss_kib", "starts", "exit_status", "ended_s"]
        with open(self.out, "w") as f:
            f.write("\t".join(heading) + "\n")
            for p in self.players.values():
                done = p.mark if p.mark is not None and not p.failed else None
                elapsed = done - p.first_start if done is not None else None
                cpu = p.cpu if p.cpu is not None else p.cpu_before
                row = [p.id, fmt(p.first_start), fmt(done), fmt(elapsed), fmt(p.away),
                       fmt(elapsed - p.away if elapsed is not None else None), fmt(cpu),
                       str(p.rss_kib), str(p.starts),
                       "" if p.exit_status is None else str(p.exit_status), fmt(p.ended)]
                f.write("\t".join(row) + "\n")
        with open(self.out + ".events", "w") as f:
            f.write("".join(line + "\n" for line in self.log_lines))
        times = os.times()
        with open(self.out + ".harness", "w") as f:
            f.write(f"started_epoch\t{self.started_epoch:.6f}\n"
                    f"waiter_cpu_s\t{times.user + times.system:.3f}\n")


def peak_rss_kib(pid):
    """VmHWM of a running process: the peak of its memory since its last exec."""
    try:
        with open(f"/proc/{pid}/status") as f:
            return next((int(l.split()[1]) for l in f if l.startswith("VmHWM:")), 0)
    except (OSError, ValueError):
        return 0


def interrupted(*_):
    raise KeyboardInterrupt


def fmt(value):
    return "" if value is None else f"{value:.3f}"


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("plan")
    parser.add_argument("marks")
    parser.add_argument("out")
    parser.add_argument("--run-limit", type=float, default=3600)
    parser.add_argument("--router", default="lab-router")
    parser.add_argument("--on-failure")
    args = parser.parse_args(argv)
    with open(args.plan) as f:
        waiter = Waiter(f, args.marks, args.out, args.run_limit, args.router, args.on_failure)
    signal.signal(signal.SIGTERM, interrupted)
    try:
        waiter.run()
    except KeyboardInterrupt:
        waiter.stop_everyone()
        waiter.write()
        return 130
    waiter.write()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
