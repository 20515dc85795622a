#!/usr/bin/env python3
"""Checks lab/cpu_split.py: each sample of perf script's output lands in its part."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cpu_split  # noqa: E402

K = "[kernel.kallsyms]"
LT = "/usr/lib/x86_64-linux-gnu/libtorrent-rasterbar.so.2.0.8"
LIBC = "/usr/lib/x86_64-linux-gnu/libc.so.6"


def sample(comm, *frames, thread="4242/4243"):
    lines = [f"{comm} {thread} "]
    lines += [f"\t{ip:16x} {sym} ({dso})" for ip, sym, dso in frames]
    return "\n".join(lines) + "\n\n"


class Parts(unittest.TestCase):
    CASES = [
        # (frames, part)
        ([(0xffffffff82322b39, "pvm_irq_enable", K), (0xffffffff81, "__x64_sys_futex", K),
          (0xffffffff82, "entry_SYSCALL_64_after_hwframe", K), (0x91e6, "__futex_abstimed_wait_common", LIBC)],
         "kernel: futex (wake-ups between threads)"),
        # A call whose own frame is inlined away: the libc wrapper names it.
        ([(0xffffffff81e1, "tcp_sendmsg_locked", K), (0xffffffff82, "do_syscall_64", K),
          (0xffffffff83, "entry_SYSCALL_64_after_hwframe", K), (0xf8350, "__libc_sendmsg", LIBC)],
         "kernel: sockets (send, receive)"),
        ([(0xffffffff81, "ksys_write", K), (0xffffffff82, "do_syscall_64", K)],
         "kernel: sockets (send, receive)"),
        ([(0xffffffff81, "clear_page_erms", K), (0xffffffff82, "exc_page_fault", K)],
         "kernel: memory maps (faults, map, unmap)"),
        ([(0xffffffff81, "__x64_sys_epoll_wait", K)], "kernel: polling (epoll)"),
        ([(0xffffffff81, "__x64_sys_pwrite64", K)], "kernel: files (read, write, open, stat)"),
        ([(0xffffffff81, "net_rx_action", K), (0xffffffff82, "__do_softirq", K)],
         "kernel: interrupts and network softirq"),
        ([(0x3A1F53, "[unknown]", LT)], "encryption: RC4"),
        ([(0x3A8B7A, "[unknown]", LT)], "encryption: Diffie-Hellman key exchange"),
        ([(0x0E28EA, "[unknown]", LT)], "libtorrent, the rest"),
        ([(0x1234, "SHA1_Update", "/usr/lib/x86_64-linux-gnu/libcrypto.so.3")], "hashing (SHA-1, libcrypto)"),
        ([(0x9a0f0, "_int_malloc", LIBC)], "memory allocation"),
        ([(0x8e0c0, "pthread_cond_broadcast@@GLIBC_2.3.2", LIBC)], "locks and wake-ups (user side)"),
        ([(0x1a0, "kestrin::DownloadJob::tend", "/work/build/tools/lab_player")], "the program's own code"),
    ]

    def test_each_sample_lands_in_its_part(self):
        for frames, part in self.CASES:
            with self.subTest(part=part, leaf=frames[0][1]):
                counts = cpu_split.split(sample("lab_player", *frames).splitlines(True), "lab_player", "lab_player",
                                         cpu_split.LIBTORRENT_CRYPTO)
                self.assertEqual(dict(counts), {part: 1})

    def test_other_processes_and_other_builds(self):
        text = sample("aria2c", (0x3A1F53, "[unknown]", LT)) + sample("lab_player", (0x3A1F53, "[unknown]", LT))
        # Only the named process counts; in a build whose layout is not known, the
        # library's encryption is not told from the rest of it.
        self.assertEqual(dict(cpu_split.split(text.splitlines(True), "lab_player", "lab_player", None)),
                         {"libtorrent, the rest": 1})

    def test_table_scales_the_shares_to_the_cpu_seconds(self):
        table = cpu_split.table({"encryption: RC4": 1, "memory allocation": 3}, cpu_seconds=8.0)
        self.assertIn("| encryption: RC4 | 25.0 % | 2.0 |", table)
        self.assertIn("| memory allocation | 75.0 % | 6.0 |", table)
        self.assertIn("| samples | 4 | 8.0 |", table)


class Symbols(unittest.TestCase):
    """A profile taken on the library built with its symbols (lab/libtorrent_symbols)."""
    OWN_LT = "/work/build/libtorrent-symbols/libtorrent-rasterbar.so.2.0.8"
    DH = ("boost::multiprecision::backends::divide_unsigned_helper<boost::multiprecision::backends::"
          "cpp_int_backend<1536u, 1536u, (boost::multiprecision::cpp_integer_type)0>, void>(a, b)")

    def test_the_encryption_is_told_by_name_in_any_build(self):
        text = (sample("lab_player", (0x10, "libtorrent::rc4_encrypt(unsigned char*, unsigned long, libtorrent::rc4*)",
                                      self.OWN_LT)) +
                sample("lab_player", (0x20, self.DH, self.OWN_LT)) +
                sample("lab_player", (0x30, "libtorrent::peer_connection::second_tick(int)", self.OWN_LT)))
        self.assertEqual(dict(cpu_split.split(text.splitlines(True), "lab_player", "lab_player", None)),
                         {"encryption: RC4": 1, "encryption: Diffie-Hellman key exchange": 1,
                          "libtorrent, the rest": 1})

    def test_functions_are_counted_without_their_arguments(self):
        for sym, name in [
            ("libtorrent::peer_connection::incoming_have(libtorrent::piece_index_t)",
             "libtorrent::peer_connection::incoming_have"),
            (self.DH, "boost::multiprecision::backends::divide_unsigned_helper"),
            ("(anonymous namespace)::pick(int) const", "{anonymous}::pick"),
            ("std::_Sp_counted_base<(__gnu_cxx::_Lock_policy)2>::_M_release()", "std::_Sp_counted_base::_M_release"),
        ]:
            with self.subTest(sym=sym):
                self.assertEqual(cpu_split.function_name(sym), name)
        tick = (0x30, "libtorrent::peer_connection::second_tick(int)", self.OWN_LT)
        text = (sample("lab_player", tick) * 3 + sample("lab_player", (0x40, "[unknown]", LT)) +
                sample("aria2c", tick) + sample("lab_player", (0xffffffff81, "__x64_sys_futex", K)))
        counts, total = cpu_split.libtorrent_functions(text.splitlines(True), "lab_player")
        self.assertEqual((dict(counts), total), ({"libtorrent::peer_connection::second_tick": 3}, 5))
        self.assertIn("| `libtorrent::peer_connection::second_tick` | 60.00 % |",
                      cpu_split.function_table(counts, total, 10))


class Threads(unittest.TestCase):
    def test_the_busiest_thread_of_each_process_is_the_network_thread(self):
        rc4 = (0x3A1F53, "[unknown]", LT)
        futex = (0xffffffff81, "__x64_sys_futex", K)
        text = (sample("lab_player", rc4, thread="10/11") * 3 + sample("lab_player", futex, thread="10/12") +
                sample("lab_player", futex, thread="10/10") +
                sample("lab_player", futex, thread="20/22") * 2 + sample("lab_player", rc4, thread="20/21"))
        roles, processes = cpu_split.split_by_thread(text.splitlines(True), "lab_player", "lab_player",
                                                     cpu_split.LIBTORRENT_CRYPTO)
        self.assertEqual(processes, 2)
        network, main, others = (roles[role] for role in cpu_split.THREAD_ROLES)
        self.assertEqual(dict(network), {"encryption: RC4": 3, "kernel: futex (wake-ups between threads)": 2})
        self.assertEqual(dict(main), {"kernel: futex (wake-ups between threads)": 1})
        self.assertEqual(dict(others), {"kernel: futex (wake-ups between threads)": 1, "encryption: RC4": 1})


if __name__ == "__main__":
    unittest.main()
