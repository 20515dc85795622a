#!/usr/bin/env bash
# The content server answers with a hostile document: truncated, oversized (past the
# fetch's 64 MiB cap), not UTF-8, or nested 100 000 deep. Each time the version check ends
# with code 4 or 3 and its box, nothing crashes, and the window stays usable: it closes
# normally. (A server that stalls after accepting the connection holds the check for its
# 60 s stall limit; the engine's own tests cover that case with a short limit.)
#   hostile_documents.sh BUILD_DIR [KIND]: without KIND, every kind in turn.
if [ $# -lt 2 ]; then
  for kind in truncated oversized non-utf8 nested; do bash "$0" "$1" "$kind" || exit 1; done
  exit 0
fi
source "$(dirname "$0")/e2e_lib.bash"
kind=$2

make_installer 1
start_swarm --no-peer --no-web-seed --document "$kind"
start_display
start_downloader

wait_traced "versionCheckThread: check failed with" 30
code=$(sed -n 's/.*versionCheckThread: check failed with \([0-9]*\).*/\1/p' "$work/trace.log" | head -n1)
[ "$code" = 3 ] || [ "$code" = 4 ] || fail "$kind: the check ended with $code"
close_box "无法获取到最新版本，请稍后再试。"
traced "Start is clicked" && fail "$kind: a download started"
closes_normally
echo "hostile_documents $kind: ok (code $code)"
