#!/usr/bin/env bash
# A longer file already lies where the installer goes (an earlier release of it, say):
# the installer's bytes with 1 MiB of other bytes after them. Its pieces all verify, but
# the tail is no part of the torrent: the installer that runs has exactly the torrent's
# size and bytes.
source "$(dirname "$0")/e2e_lib.bash"

make_installer 4
{ cat "$work/payload/Setup.exe"; head -c 1048576 /dev/urandom; } > "$work/dest/Setup.exe"
start_swarm
start_display
start_downloader
press_start
wait_exit 180

expect_installed
size=$(stat -c %s "$work/dest/Setup.exe")
[ "$size" = "$(stat -c %s "$work/payload/Setup.exe")" ] || fail "the installer has $size bytes"
[ "$(sha256sum < "$work/dest/Setup.exe")" = "$(sha256sum < "$work/payload/Setup.exe")" ] ||
  fail "the installer's hash differs from the torrent's file"
in_order "Start is clicked" "THREAD UPDATE: call askForInstall" "is existed" "launch:"
echo "oversized_installer: ok"
