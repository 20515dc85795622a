#!/usr/bin/env bash
# Seconds from a Resume press to the hand-off, after a Pause: the document's
# min_reconnect_time holds the reconnection to the seeder back (60 s by default; 10 s in
# docs/recommended-config.json). Run it in a private network namespace:
#
#   source scripts/lib.sh; in_private_net bash bench/resume_after_pause.sh build/release [settings.KEY=VALUE...]
source "$(dirname "$0")/../tests/e2e/e2e_lib.bash" "$1"
shift
make_installer 16
start_swarm --no-web-seed --seed-rate 4194304 "$@"  # about 4 s for the whole installer
start_display
start_downloader
press_start
sleep 2
click_until "Pause is clicked"
sleep 1
began=$EPOCHREALTIME
click_until "Resume is clicked"
wait_exit 180
expect_installed
echo "resume to hand-off: $(awk -v a="$began" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }') s ${*:-(default document)}"
