#!/usr/bin/env bash
# Closing the window while the download runs saves the destination, traces the quit with
# 2, and starts no installer.
source "$(dirname "$0")/e2e_lib.bash"

make_installer 16
# A slow download, so that it is still running when the window closes.
start_swarm --no-web-seed --seed-rate 262144
start_display
start_downloader
press_start
sleep 1
python3 "$here/wm_close.py" "$window" || fail "could not ask the window to close"
wait_exit 30

ended_as_by_close_box
echo "close_during_download: ok"
