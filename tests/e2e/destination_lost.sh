#!/usr/bin/env bash
# The destination folder is lost mid-download, in two ways: remounted read-only, or
# removed. Each time the player gets a clear message, no installer starts, nothing
# crashes, and the window stays usable and closes normally.
#   destination_lost.sh BUILD_DIR [CASE]: CASE is read-only or removed; without it, both.
if [ $# -lt 2 ]; then
  for c in read-only removed; do bash "$0" "$1" "$c" || exit 1; done
  exit 0
fi
E2E_OWN_MOUNTS=1
source "$(dirname "$0")/e2e_lib.bash"
case_name=$2

lose_read_only() { mount -o remount,bind,ro "$work/dest"; }
lose_removed() { rm -rf "$work/dest"; }

make_installer 8
# A bind mount of the folder onto itself, which can be made read-only later.
mount --bind "$work/dest" "$work/dest" || fail "cannot bind-mount the destination"
start_swarm --no-web-seed --seed-rate 1000000
start_display
start_downloader
press_start
for i in $(seq 1 100); do [ "$(stat -c %b "$work/dest/Setup.exe" 2>/dev/null || echo 0)" -ge 2048 ] && break; sleep 0.1; done
"lose_${case_name//-/_}" || fail "$case_name: could not lose the destination"

wait_traced "showMessage: " 40
close_box
traced "launch:" && fail "$case_name: an installer was started"
closes_normally
echo "destination_lost $case_name: ok"
