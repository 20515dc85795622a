#!/usr/bin/env bash
# SIGTERM, SIGINT and SIGHUP (the desktop session ending, Ctrl+C in a terminal) end the
# program as its close box does, idle with Start enabled and mid-download: exit code 0,
# the close path in the trace, the destination saved, what was downloaded left in place,
# no installer started. One swarm and one display serve all six cases; each case runs a
# fresh downloader on an empty destination with nothing saved.
source "$(dirname "$0")/e2e_lib.bash"

cases=(
  # signal  moment
  "TERM     idle"
  "TERM     download"
  "INT      idle"
  "INT      download"
  "HUP      idle"
  "HUP      download"
)

make_installer 16
# 256 KiB/s from the only source: no download comes near its end within a case. The
# library waits min_reconnect_time before it dials the seeder again, kept short for the
# next case's downloader.
start_swarm --no-web-seed --seed-rate 262144 settings.min_reconnect_time=1
start_display

fresh_case() {
  rm -rf "$work/dest" "$XDG_DATA_HOME/Kestrin"
  mkdir -p "$work/dest"
  [ -f "$work/trace.log" ] && mv "$work/trace.log" "$work/trace.$1.log"
}

# download_under_way: Start pressed and the seeder has sent this downloader 64 KiB.
download_under_way() {
  local before
  before=$(swarm_figure uploaded)
  press_start
  wait_for 15 while_running swarm_figure_reaches uploaded $(( ${before:-0} + 65536 )) ||
    fail "no data arrived"
}

n=0
for c in "${cases[@]}"; do
  read -r signal moment <<< "$c"
  n=$((n + 1))
  fresh_case "$n"
  start_downloader
  case $moment in
    idle) wait_traced "CMainDlg::checkFreeSpace: Start is enabled" 30 ;;
    download) download_under_way ;;
  esac
  kill -s "$signal" "$downloader"
  wait_exit 30
  echo "SIG$signal $moment: exit code $exit_code"
  ended_as_by_close_box
  in_order "runMainWindow: signal $(kill -l "$signal"), closing the window" "Enter CMainDlg:CloseDialog"
  compgen -G "$work/dest/core*" > /dev/null && fail "SIG$signal $moment: a core dump"
  if [ "$moment" = download ]; then
    [ -s "$work/dest/Setup.exe" ] || fail "SIG$signal $moment: the partial download is gone"
    cmp -s "$work/payload/Setup.exe" "$work/dest/Setup.exe" && fail "SIG$signal $moment: the download had completed"
  fi
done
echo "ended_by_signal: ok"
