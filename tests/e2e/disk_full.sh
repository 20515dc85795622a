#!/usr/bin/env bash
# The disk fills up mid-download: the destination is a small file system of its own,
# filled by another file while the installer arrives. The player gets the file-error box,
# nothing is reported complete and no installer starts; once the file system has grown,
# Resume completes the download byte-exact and the installer runs.
E2E_OWN_MOUNTS=1
source "$(dirname "$0")/e2e_lib.bash"

make_installer 8
mount -t tmpfs -o size=16m tmpfs "$work/dest" || fail "cannot mount a small file system"
# A slow download (1 MB/s from the peer alone), so the disk fills while it runs.
# The library waits min_reconnect_time before it dials a peer again after a pause; kept short.
start_swarm --no-web-seed --seed-rate 1000000 settings.min_reconnect_time=1
start_display
start_downloader
press_start

a_megabyte_arrived() { [ "$(df -k --output=used "$work/dest" | tail -n1 | tr -d ' ')" -ge 1024 ]; }
wait_for 10 a_megabyte_arrived || fail "nothing arrived"
head -c 32M /dev/zero > "$work/dest/filler" 2>/dev/null  # ends with "No space left"

wait_traced "showMessage: 下载时发生文件错误" 30
traced "THREAD UPDATE: call askForInstall" && fail "the download was reported complete"
close_box
traced "launch:" && fail "an installer was started"
[ -f "$work/dest/installed.marker" ] && fail "the installer ran"

mount -o remount,size=64m "$work/dest" || fail "cannot grow the file system"
click_until "Resume is clicked"
wait_exit 60
[ "$exit_code" -eq 0 ] || fail "exit code $exit_code"
cmp -s "$work/payload/Setup.exe" "$work/dest/Setup.exe" || fail "the download differs from the installer"
installer_ran
echo "disk_full: ok"
