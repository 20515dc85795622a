#!/usr/bin/env bash
# SIGTERM, SIGINT and SIGHUP (the desktop session ending, Ctrl+C in a terminal) end the
# program as its close box does before the download completes, idle with Start enabled,
# mid-download and while the complete download is being finished (the report sent, the
# background seeding under way): exit code 0, the close path in the trace, the
# destination saved, what was downloaded left in place, no installer started. Each case
# runs a fresh downloader on an empty destination with nothing saved.
source "$(dirname "$0")/e2e_lib.bash"

cases=(
  # signal  moment
  "TERM     idle"
  "TERM     download"
  "INT      idle"
  "INT      download"
  "HUP      idle"
  "HUP      download"
  "TERM     finishing"
  "INT      finishing"
  "HUP      finishing"
)

# The swarm a moment needs, started when the moment's kind changes. Idle and download: a
# 16 MiB installer at 256 KiB/s from the only source, so that no download comes near its
# end within a case. Finishing: a 1 MiB installer from the peer and the web seed at full
# speed, and a document that keeps the finished download seeding for 20 s. The library
# waits min_reconnect_time before it dials the seeder again, kept short for the next
# case's downloader.
swarm_kind=""
swarm_for() {
  local kind=slow
  [ "$1" = finishing ] && kind=finishing
  [ "$kind" = "$swarm_kind" ] && return 0
  [ -n "$swarm_kind" ] && stop_pid "$swarm_pid"
  swarm_kind=$kind
  case $kind in
    slow)
      make_installer 16
      start_swarm --no-web-seed --seed-rate 262144 settings.min_reconnect_time=1 ;;
    finishing)
      make_installer 1
      start_swarm settings.min_reconnect_time=1 config.seedingDuration=20 ;;
  esac
}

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

# finishing_under_way: Start pressed, the file whole in the destination, and finish has
# sent this downloader's report, so the 20 s of background seeding have begun.
finishing_under_way() {
  local before
  before=$(swarm_figure reports)
  press_start
  wait_for 60 while_running cmp -s "$work/payload/Setup.exe" "$work/dest/Setup.exe" ||
    fail "the download did not complete"
  wait_for 15 while_running swarm_figure_reaches reports $(( ${before:-0} + 1 )) ||
    fail "no report arrived: finish did not begin"
}

n=0
for c in "${cases[@]}"; do
  read -r signal moment <<< "$c"
  n=$((n + 1))
  swarm_for "$moment"
  fresh_case "$n"
  start_downloader
  case $moment in
    idle) wait_traced "CMainDlg::checkFreeSpace: Start is enabled" 30 ;;
    download) download_under_way ;;
    finishing) finishing_under_way ;;
  esac
  kill -s "$signal" "$downloader"
  wait_exit 30
  echo "SIG$signal $moment: exit code $exit_code"
  ended_as_by_close_box
  in_order "runMainWindow: signal $(kill -l "$signal"), closing the window" "Enter CMainDlg:CloseDialog"
  compgen -G "$work/dest/core*" > /dev/null && fail "SIG$signal $moment: a core dump"
  case $moment in
    download)
      [ -s "$work/dest/Setup.exe" ] || fail "SIG$signal $moment: the partial download is gone"
      cmp -s "$work/payload/Setup.exe" "$work/dest/Setup.exe" &&
        fail "SIG$signal $moment: the download had completed" ;;
    finishing)
      # Ended by the signal, not by finish running to its end.
      traced "THREAD UPDATE: call askForInstall" && fail "SIG$signal $moment: finish ran to its end"
      cmp -s "$work/payload/Setup.exe" "$work/dest/Setup.exe" ||
        fail "SIG$signal $moment: the finished download is gone or changed"
      # The resume data file is replaced through a temporary file and a rename: nothing
      # half-written is left behind.
      compgen -G "$work/dest/*.fastresume.*" > /dev/null &&
        fail "SIG$signal $moment: a half-written resume data file" ;;
  esac
done

# What the last case left is all a next run needs: it finds the file complete, fetches
# nothing more, and hands over to the installer.
uploaded=$(swarm_figure uploaded) webseed=$(swarm_figure webseed)
mv "$work/trace.log" "$work/trace.$n.log"
start_downloader
press_start
wait_exit 60
expect_installed
[ "$(swarm_figure uploaded)" = "$uploaded" ] && [ "$(swarm_figure webseed)" = "$webseed" ] ||
  fail "the next run fetched the installer again"
echo "ended_by_signal: ok"
