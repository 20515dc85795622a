#!/usr/bin/env bash
# The destination folder is lost mid-download, in two ways; each time the player gets
# the file-error box, no installer starts and nothing crashes.
#   read-only: the folder's file system turns read-only while the download is paused
#     (files open for writing keep a remount from happening); Resume meets it. The window
#     stays usable and closes normally.
#   removed: the folder is removed while the download runs. What was downloaded is gone,
#     so nothing is reported complete; Resume downloads it all again, byte-exact.
#   destination_lost.sh BUILD_DIR [CASE]: without CASE, both.
if [ $# -lt 2 ]; then
  for c in read-only removed; do bash "$0" "$1" "$c" || exit 1; done
  exit 0
fi
E2E_OWN_MOUNTS=1
source "$(dirname "$0")/e2e_lib.bash"
case_name=$2

prepare_read_only() {
  # A bind mount of the folder onto itself, which can be made read-only later.
  mount --bind "$work/dest" "$work/dest" || fail "cannot bind-mount the destination"
}
prepare_removed() { :; }

lose_read_only() {
  click_until "Pause is clicked"
  # The library closes the files shortly after the pause.
  wait_for -q --every 0.2 10 remount_read_only
  touch "$work/dest/probe" 2> /dev/null && fail "read-only: the folder is still writable"
  click_until "Resume is clicked"
}
remount_read_only() { mount -o remount,bind,ro "$work/dest" 2> /dev/null; }
lose_removed() { rm -rf "$work/dest" && [ ! -e "$work/dest" ] || fail "removed: the folder is still there"; }

after_read_only() { closes_normally; }
after_removed() {
  click_until "Resume is clicked"
  wait_exit 60
  [ "$exit_code" -eq 0 ] || fail "removed: exit code $exit_code"
  cmp -s "$work/payload/Setup.exe" "$work/dest/Setup.exe" || fail "removed: the download differs"
}

make_installer 8
"prepare_${case_name//-/_}"
# The library waits min_reconnect_time before it dials a peer again after a pause; kept short.
start_swarm --no-web-seed --seed-rate 1000000 settings.min_reconnect_time=1
start_display
start_downloader
press_start
# Under way: a megabyte (2048 blocks of 512 bytes) has arrived.
blocks_arrived() { [ "$(stat -c %b "$work/dest/Setup.exe" 2>/dev/null || echo 0)" -ge 2048 ]; }
wait_for 10 blocks_arrived
"lose_${case_name//-/_}"

wait_traced "showMessage: 下载时发生文件错误" 30
traced "THREAD UPDATE: call askForInstall" && fail "$case_name: the download was reported complete"
close_box
traced "launch:" && fail "$case_name: an installer was started"
"after_${case_name//-/_}"
echo "destination_lost $case_name: ok"
