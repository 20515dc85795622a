#!/usr/bin/env python3
"""Checks lab/connection_counts.py on lines as perf script prints the lab's probes."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import connection_counts  # noqa: E402

# The library loaded at 0x7fbe5ca00000: disconnect at +0x1c2880, libtorrent's category
# object at +0x4de3e0 (the offsets of Debian's 2.0.8 build).
DISCONNECT, CATEGORY = 0x1C2880, 0x4DE3E0
BASE = 0x7FBE5CA00000
LT_CAT = BASE + CATEGORY
ASIO_CAT = BASE + 0x4DE3C0
SYSTEM_ID = "0x8fafd21e25c5e09b"


def close(pid, conn, ec, cat, catid="0x0", comm="lab_player"):
    return (f" {comm} {pid}      lab_connections:close: ({BASE + DISCONNECT:x}) "
            f"conn={conn} ec={ec} cat={cat:#x} catid={catid}")


def connection(pid, conn, comm="lab_player"):
    return f" {comm} {pid} lab_connections:connection: ({BASE + 0xC65E0:x}) conn={conn}"


def keypair(pid, comm="lab_player"):
    return f" {comm} {pid}    lab_connections:keypair: ({BASE + 0x3A29F0:x})"


HEADER = """
	enum error_code_enum
	{
		no_error = 0,
		file_collision,
		// a comment, with a comma
		failed_hash_check, torrent_is_no_dict,
#if TORRENT_ABI_VERSION == 1
		old_name TORRENT_DEPRECATED_ENUM = 20,
#else
		deprecated_20 = 20,
#endif
		missing_file_sizes = 30,
		invalid_files_entry,
		error_code_max
	};
"""
NAMES = {43: "too many requests when choked", 47: "self connection"}


def counts(lines, comm="lab_player"):
    return connection_counts.count(lines, comm, DISCONNECT, CATEGORY, NAMES)


class ErrorNames(unittest.TestCase):
    def test_the_enum_counts_on_from_each_value_given_and_takes_the_current_abi(self):
        names = connection_counts.libtorrent_errors(HEADER)
        self.assertEqual(names[0], "no error")
        self.assertEqual(names[3], "torrent is no dict")
        self.assertEqual(names[20], "deprecated 20")
        self.assertEqual(names[31], "invalid files entry")
        self.assertNotIn("old name", names.values())


class Closes(unittest.TestCase):
    def test_a_close_is_counted_once_with_its_first_reason(self):
        # libtorrent calls disconnect again for a connection already closing.
        players = counts([connection(7, "0xa0"), close(7, "0xa0", 2, ASIO_CAT),
                          close(7, "0xa0", 47, LT_CAT)])
        self.assertEqual(players[7]["closed: asio: end of file (the other end closed)"], 1)
        self.assertNotIn("closed: libtorrent: self connection", players[7])

    def test_a_connection_at_an_address_used_before_is_counted_again(self):
        players = counts([connection(7, "0xa0"), close(7, "0xa0", 43, LT_CAT),
                          connection(7, "0xa0"), close(7, "0xa0", 43, LT_CAT)])
        self.assertEqual(players[7]["connections made or taken"], 2)
        self.assertEqual(players[7]["closed: libtorrent: too many requests when choked"], 2)

    def test_each_error_is_told_by_its_category(self):
        cases = [
            # (value, category address, category id, reason)
            (47, LT_CAT, "0x0", "closed: libtorrent: self connection"),
            (99, LT_CAT, "0x0", "closed: libtorrent: error 99"),
            (111, ASIO_CAT, SYSTEM_ID, "closed: system: ECONNREFUSED (connection refused)"),
            (2, ASIO_CAT, "0x0", "closed: asio: end of file (the other end closed)"),
        ]
        for value, category, category_id, reason in cases:
            with self.subTest(reason=reason):
                players = counts([connection(1, "0xb0"), close(1, "0xb0", value, category, category_id)])
                self.assertEqual(players[1][reason], 1)

    def test_other_processes_and_their_connections_are_left_out(self):
        players = counts([keypair(5), keypair(9, comm="kestrin-publish"), connection(9, "0xc0", comm="kestrin-publish"),
                          close(9, "0xc0", 47, LT_CAT, comm="kestrin-publish")])
        self.assertEqual(list(players), [5])
        self.assertEqual(players[5]["key pairs made"], 1)


if __name__ == "__main__":
    unittest.main()
