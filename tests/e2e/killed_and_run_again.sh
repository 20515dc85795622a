#!/usr/bin/env bash
# The program killed with SIGKILL mid-download, then run again on the same folder: the
# second run checks the data already there, fetches only the rest, completes byte-exact
# and hands over to the installer. The seeder's upload counter shows that what had been
# verified was not downloaded again.
source "$(dirname "$0")/e2e_lib.bash"

size_mb=8
payload=$(( size_mb * 1048576 ))
make_installer "$size_mb"
# 1 MiB/s from the only source, so that the kill lands mid-download. The second run's
# first connection to the seeder may be refused while the seeder still counts the dead
# one; a short reconnect wait keeps the test at seconds instead of a minute.
start_swarm --no-web-seed --seed-rate 1048576 settings.min_reconnect_time=1
start_display
start_downloader
press_start
wait_for 30 while_running swarm_figure_reaches uploaded $(( payload / 2 )) ||
  fail "half the installer never arrived"
kill -9 "$downloader"
wait "$downloader" 2>/dev/null
[ -e "$work/dest/Setup.exe" ] || fail "nothing was written by the first run"
cmp -s "$work/payload/Setup.exe" "$work/dest/Setup.exe" && fail "the first run was not killed mid-download"

mv "$work/trace.log" "$work/trace.first.log"
start_downloader
press_start
wait_exit 60

expect_installed
# Downloading everything again would make it at least 1.5 times the installer; what was
# on its way when the first run died (about a second at 1 MiB/s) may come twice.
sleep 0.5  # the state file is rewritten every 200 ms
uploaded=$(swarm_figure uploaded)
[ "$uploaded" -le $(( payload + 2 * 1048576 )) ] || fail "uploaded $uploaded bytes for a $payload-byte installer"
echo "killed_and_run_again: ok"
