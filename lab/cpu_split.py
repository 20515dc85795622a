#!/usr/bin/env python3
"""Where a client's CPU goes: splits the samples of `perf script` (cpu-clock, with
kernel call chains) taken of a crowd into the parts of a BitTorrent client's work.

    perf script -i perf.data -F comm,pid,tid,ip,sym,dso | lab/cpu_split.py --comm lab_player

A sample counts for the process named by --comm (each thread of it carries its name).
Its leaf frame says where it was: in the kernel, the system call or fault it serves (the
frame `__x64_sys_NAME`, `exc_page_fault`), or the interrupt it came from; in user space,
the library and function. libtorrent's encryption (RC4, done a byte at a time, and the
Diffie-Hellman key exchange on its own big integers) has no exported symbols in Debian's
build: it is told by its place in the library, found by disassembly for the one build
named below, or by its function's name in a profile taken with the library's symbols
(lab/libtorrent_symbols); in another build it counts as libtorrent's other work.
--functions N also lists the N functions of libtorrent that the most samples were in
(given its symbols).
"""
import argparse
import collections
import re
import sys

# Debian 12's libtorrent-rasterbar2.0 2.0.8-1+b1 (build id 7ea0b324...): the RC4 loop sits
# at 0x3a1f40, in the page from 0x3a1000, and the big-integer routines of the key exchange
# (chains of sub/sbb) from 0x3a8000 to 0x3a9fff.
LIBTORRENT_BUILD = "7ea0b3248c065407292e04dfdfce94a85f22976a"
LIBTORRENT_CRYPTO = {"encryption: RC4": (0x3A1000, 0x3A2000),
                     "encryption: Diffie-Hellman key exchange": (0x3A8000, 0x3AA000)}
# The same two by name, in a build with symbols: the RC4 loop, and Boost.Multiprecision's
# integers, which libtorrent uses for nothing but the key exchange.
LIBTORRENT_CRYPTO_NAMES = [("encryption: RC4", re.compile(r"^libtorrent::rc4_encrypt\b")),
                           ("encryption: Diffie-Hellman key exchange",
                            re.compile(r"^boost::multiprecision::"))]

NETWORK_CALLS = {"sendmsg", "recvmsg", "sendto", "recvfrom", "sendmmsg", "recvmmsg", "connect",
                 "accept", "accept4", "socket", "setsockopt", "getsockopt", "getsockname",
                 "getpeername", "shutdown", "bind", "listen", "read", "write", "readv", "writev"}
POLL_CALLS = {"epoll_wait", "epoll_pwait", "epoll_ctl", "poll", "ppoll", "select", "pselect6",
              "eventfd2", "timerfd_settime"}
MEMORY_CALLS = {"mmap", "munmap", "madvise", "mprotect", "mremap", "msync", "brk"}
FILE_CALLS = {"pread64", "pwrite64", "preadv", "pwritev", "preadv2", "pwritev2", "openat",
              "close", "fstat", "newfstatat", "statx", "ftruncate", "fallocate", "fsync",
              "fdatasync", "lseek", "getdents64", "unlinkat", "renameat2"}
ALLOCATION = re.compile(r"^(malloc|_int_malloc|_int_free|cfree|free|calloc|realloc|"
                        r"malloc_consolidate|tcache_\w+|operator new|operator delete)")
LOCKS = re.compile(r"pthread_|__lll_|futex|lll_lock|__GI___lll")
COPYING = re.compile(r"mem(cpy|move|set|cmp)|__mem")

# The parts, in the order of the table.
PARTS = [
    "encryption: RC4",
    "encryption: Diffie-Hellman key exchange",
    "hashing (SHA-1, libcrypto)",
    "libtorrent, the rest",
    "memory allocation",
    "locks and wake-ups (user side)",
    "copying (libc)",
    "libc, the rest",
    "C++ runtime",
    "the program's own code",
    "kernel: sockets (send, receive)",
    "kernel: polling (epoll)",
    "kernel: futex (wake-ups between threads)",
    "kernel: memory maps (faults, map, unmap)",
    "kernel: files (read, write, open, stat)",
    "kernel: other calls",
    "kernel: interrupts and network softirq",
    "other",
]


def call_part(call):
    if call in NETWORK_CALLS:
        return "kernel: sockets (send, receive)"
    if call in POLL_CALLS:
        return "kernel: polling (epoll)"
    if call == "futex":
        return "kernel: futex (wake-ups between threads)"
    if call in MEMORY_CALLS:
        return "kernel: memory maps (faults, map, unmap)"
    if call in FILE_CALLS:
        return "kernel: files (read, write, open, stat)"
    return "kernel: other calls"


SYSCALL_FRAME = re.compile(r"^(?:__x64_sys_|__ia32_sys_|__do_sys_|__se_sys_|ksys_|__sys_|do_sys_)(\w+)$")
FAULT_FRAMES = {"exc_page_fault", "asm_exc_page_fault", "do_user_addr_fault", "handle_mm_fault"}


def libc_call(sym):
    """The system call a libc wrapper makes: __GI___libc_write -> write."""
    name = re.sub(r"@.*$", "", sym)
    name = re.sub(r"^(?:__GI___libc_|__libc_|__GI___|__GI_|__)", "", name)
    return {"recv": "recvfrom", "send": "sendto", "pread": "pread64", "pwrite": "pwrite64",
            "futex_abstimed_wait_common": "futex", "lll_lock_wait": "futex",
            "lll_lock_wake": "futex"}.get(name, name)


def kernel_part(frames):
    for i, (_, sym, dso) in enumerate(frames):
        m = SYSCALL_FRAME.match(sym)
        if m:
            return call_part(m.group(1))
        if sym in FAULT_FRAMES:
            return "kernel: memory maps (faults, map, unmap)"
        if dso != "[kernel.kallsyms]":
            # Entered from user space with no named call on the way: the wrapper says which.
            if any(s.startswith("entry_SYSCALL") for _, s, _ in frames[:i]):
                return call_part(libc_call(sym))
            break
    return "kernel: interrupts and network softirq"


def user_part(ip, sym, dso, crypto_ranges):
    if "libtorrent-rasterbar" in dso:
        for part, name in LIBTORRENT_CRYPTO_NAMES:
            if name.match(sym):
                return part
        for part, (low, high) in (crypto_ranges or {}).items():
            if low <= ip < high:
                return part
        return "libtorrent, the rest"
    if "libcrypto" in dso:
        return "hashing (SHA-1, libcrypto)"
    if "libc.so" in dso or "ld-linux" in dso or dso == "[vdso]":
        if ALLOCATION.match(sym):
            return "memory allocation"
        if LOCKS.search(sym):
            return "locks and wake-ups (user side)"
        if COPYING.search(sym):
            return "copying (libc)"
        return "libc, the rest"
    if "libstdc++" in dso or "libgcc" in dso:
        return "memory allocation" if ALLOCATION.match(sym) else "C++ runtime"
    return None


def samples(lines):
    """(comm, thread, frames) for each sample of perf script's output; thread is the
    header's last field ("PID/TID" or "TID"), frames leaf first, each (ip, symbol, dso)."""
    comm, thread, frames = None, "", []
    for line in lines:
        line = line.rstrip("\n")
        if not line.strip():
            if comm is not None:
                yield comm, thread, frames
            comm, frames = None, []
            continue
        if line.startswith("\t"):
            m = re.match(r"\s*([0-9a-f]+)\s+(.*?)\s+\(([^()]*)\)\s*$", line)
            if m:
                frames.append((int(m.group(1), 16), m.group(2), m.group(3)))
            continue
        if comm is not None:
            yield comm, thread, frames
        parts = line.split()
        # "COMM PID/TID" (a name may hold spaces: the thread is the last field)
        comm, frames = " ".join(parts[:-1]) if len(parts) > 1 else line.strip(), []
        thread = parts[-1] if len(parts) > 1 else ""
    if comm is not None:
        yield comm, thread, frames


def part_of(frames, own_dso, crypto_ranges):
    ip, sym, dso = frames[0]
    if dso == "[kernel.kallsyms]":
        return kernel_part(frames)
    if own_dso and own_dso in dso:
        return "the program's own code"
    return user_part(ip, sym, dso, crypto_ranges) or "other"


def split(lines, comm, own_dso, crypto_ranges):
    counts = collections.Counter()
    for name, _, frames in samples(lines):
        if name != comm or not frames:
            continue
        counts[part_of(frames, own_dso, crypto_ranges)] += 1
    return counts


def function_name(sym):
    """A C++ symbol without its arguments and templates' arguments, for counting."""
    depth, out = 0, []
    for ch in sym.replace("(anonymous namespace)", "{anonymous}"):
        if ch in "<(":
            if ch == "(" and depth == 0:
                break
            depth += 1
        elif ch in ">)":
            depth -= 1
        elif depth == 0:
            out.append(ch)
    return "".join(out).strip() or sym


def libtorrent_functions(lines, comm):
    """Samples a function of libtorrent was the leaf of, by its name."""
    counts, total = collections.Counter(), 0
    for name, _, frames in samples(lines):
        if name != comm or not frames:
            continue
        total += 1
        _, sym, dso = frames[0]
        if "libtorrent-rasterbar" in dso and sym != "[unknown]":
            counts[function_name(sym)] += 1
    return counts, total


def function_table(counts, total, top):
    rows = ["| libtorrent's function (leaf) | share of the samples |", "|---|---|"]
    rows += [f"| `{name}` | {100 * n / total:.2f} % |" for name, n in counts.most_common(top)]
    return "\n".join(rows)


THREAD_ROLES = ["the busiest thread (the library's network thread)", "the main thread",
                "the other threads (disk, hashing, upkeep, ...)"]


def split_by_thread(lines, comm, own_dso, crypto_ranges):
    """The samples by thread role, each with its own split. The busiest thread of each
    process is taken for the library's network thread, which carries every peer."""
    kept = [(thread, part_of(frames, own_dso, crypto_ranges))
            for name, thread, frames in samples(lines) if name == comm and frames and "/" in thread]
    per_thread = collections.Counter(thread for thread, _ in kept)
    busiest = {}
    for thread, n in per_thread.items():
        pid = thread.split("/")[0]
        if pid not in busiest or n > per_thread[busiest[pid]]:
            busiest[pid] = thread
    roles = {role: collections.Counter() for role in THREAD_ROLES}
    for thread, part in kept:
        pid, tid = thread.split("/")
        role = THREAD_ROLES[0] if busiest[pid] == thread else THREAD_ROLES[1] if pid == tid else THREAD_ROLES[2]
        roles[role][part] += 1
    return roles, len(busiest)


def thread_table(roles, processes, cpu_seconds=None, top=4):
    total = sum(sum(c.values()) for c in roles.values())
    rows = ["| thread | share of the samples |" + (" CPU s a process |" if cpu_seconds else "") +
            " its largest parts |", "|---|---|" + ("---|" if cpu_seconds else "") + "---|"]
    for role, counts in roles.items():
        n = sum(counts.values())
        if not n:
            continue
        parts = ", ".join(f"{part} {100 * k / n:.0f} %" for part, k in counts.most_common(top))
        row = f"| {role} | {100 * n / total:.1f} % |"
        if cpu_seconds:
            row += f" {cpu_seconds * n / total / processes:.2f} |"
        rows.append(row + f" {parts} |")
    return "\n".join(rows)


def table(counts, cpu_seconds=None):
    total = sum(counts.values())
    rows = ["| part | share of the samples |" + (" CPU s |" if cpu_seconds else ""),
            "|---|---|" + ("---|" if cpu_seconds else "")]
    for part in PARTS:
        if counts.get(part):
            share = counts[part] / total
            row = f"| {part} | {100 * share:.1f} % |"
            if cpu_seconds:
                row += f" {share * cpu_seconds:.1f} |"
            rows.append(row)
    rows.append(f"| samples | {total} |" + (f" {cpu_seconds:.1f} |" if cpu_seconds else ""))
    return "\n".join(rows)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--comm", default="lab_player", help="the process name to count")
    parser.add_argument("--own", default="", help="the program's own file name (its code)")
    parser.add_argument("--build-id", default="", help="libtorrent's build id, from readelf -n")
    parser.add_argument("--cpu-seconds", type=float, help="the process's CPU s, to scale the shares")
    parser.add_argument("--functions", type=int, default=0, help="list libtorrent's N busiest functions")
    args = parser.parse_args()
    crypto = LIBTORRENT_CRYPTO if args.build_id == LIBTORRENT_BUILD else None
    lines = sys.stdin.readlines()
    counts = split(lines, args.comm, args.own or args.comm, crypto)
    if not counts:
        sys.exit(f"no samples of {args.comm}")
    print(table(counts, args.cpu_seconds))
    roles, processes = split_by_thread(lines, args.comm, args.own or args.comm, crypto)
    if processes:
        print()
        print(thread_table(roles, processes, args.cpu_seconds))
    if args.functions:
        functions, total = libtorrent_functions(lines, args.comm)
        if functions:
            print()
            print(function_table(functions, total, args.functions))


if __name__ == "__main__":
    main()
