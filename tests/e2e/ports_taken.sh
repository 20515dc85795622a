#!/usr/bin/env bash
# Every port from 10010 to 10100 taken by another program: Start fails with the listen
# message and its box, nothing is downloaded, and the window stays usable: the box
# closes, the window is still there, and it closes normally when asked.
source "$(dirname "$0")/e2e_lib.bash"

make_installer 1
start_swarm
python3 "$here/hold_ports.py" 10010 10100 > "$work/ports.out" 2>&1 &
pids+=($!)
# python3 alone can take seconds to start on a loaded machine: the wait is for the start
wait_for 30 grep -q held "$work/ports.out" || fail "could not take the ports: $(cat "$work/ports.out")"
start_display
start_downloader

click_until "startDownloadThread: start failed with 1"
close_box "启动下载时发生错误"
[ -e "$work/dest/Setup.exe" ] && fail "something was downloaded"
traced "launch:" && fail "an installer was started"
closes_normally
echo "ports_taken: ok"
