#!/usr/bin/env bash
# The cases of scripts/bench, run inside a private network namespace (scripts/bench
# starts it there). Each download gets a fresh loopback swarm (tools/local_swarm: content
# server, tracker, seeder with forced RC4 over TCP, web seed), announced before the client
# starts; each result is checked byte for byte against the payload.
#
#   compare.bash BUILD_DIR SIZE_MIB ROUNDS OUT_DIR [CASE,...]
#
# A round runs every chosen case once, in the order of the loop at the end; the next round
# starts after it. The cases of a round share the machine's load of those minutes, so
# bench/compare_table.py takes its ratios within a round.
#
# Writes OUT_DIR/results.tsv: a heading line ("#"), then one line per download:
#   case  round  ok|FAIL  wall_s  cpu_s  peak_rss_mib  load_1min
# (for paused-engine: wall_s is the CPU share of one core in %, over 30 s; load_1min: the
# machine's 1-minute load average from /proc/loadavg as the download ended).
#
# BENCH_PROFILE=DIR: each engine and bare-session download also runs under perf's sampling
# (software clock, 1999 Hz), into DIR/CASE.ROUND.data; GNU time still measures the client
# alone, with the sampling's own cost in its figures.
set -u
build=$1 size=$2 rounds=$3 out=$4 only=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/harness.bash"
source "$here/../scripts/other_clients.bash"
results="$out/results.tsv"
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrin-bench.XXXXXX")
payload="$work/payload/Setup.exe"
dest="$work/dest"
torrent="$work/swarm/Setup.torrent"
document="$work/swarm/document.json"
# Every wait is bounded: a download slower than 4 MiB/s (plus a start-up margin) fails.
limit=$(( 30 + size / 4 ))
pids=()

# profiler NAME ROUND: the command words that put a download under perf's sampling, or none.
profiler() {
  [ -n "${BENCH_PROFILE:-}" ] || return 0
  printf '%s\n' perf record -q -e cpu-clock -F 1999 -o "$BENCH_PROFILE/$1.$2.data" --
}

cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

note() { echo "  $*" >&2; }
wanted() { [ -z "$only" ] || [[ ",$only," == *",$1,"* ]]; }
# record CASE ROUND ok|FAIL WALL_S CPU_S PEAK_RSS_MIB: one line, with the load of this moment.
record() {
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$@" "$(cut -d' ' -f1 /proc/loadavg)" >> "$results"
}
now() { echo "$EPOCHREALTIME"; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

# keep_log NAME FILE...: keeps the logs of a failed run for a look afterwards.
keep_log() {
  local name=$1 f; shift
  for f in "$@"; do [ -f "$f" ] && cp "$f" "$out/$name.$(basename "$f")"; done
}

# wait_pid PID SECONDS: waits for a process of ours to end; false when it outlived SECONDS.
wait_pid() {
  wait_for -q "$2" process_ended "$1" || return 1
  wait "$1" 2>/dev/null
  return 0
}

half_a_megabyte_arrived() { [ "$(du -k "$dest/Setup.exe" 2>/dev/null | cut -f1)" -gt 512 ] 2>/dev/null; }

fresh_dest() { rm -rf "$dest"; mkdir -p "$dest"; }

verified() { cmp -s "$payload" "$dest/Setup.exe"; }

# --- the payload: a script that ends at once when run, padded with random bytes -------------
make_payload() {
  mkdir -p "$(dirname "$payload")"
  printf '#!/bin/sh\nexit 0\n' > "$payload"
  head -c $(( size * 1048576 - $(stat -c %s "$payload") )) /dev/urandom >> "$payload"
}

# --- a fresh loopback swarm per download ------------------------------------------------------
# start_swarm [local_swarm options...]: writes the torrent, sets swarm_web_seed and
# exports KESTRIN_CONTENT_SERVER (scripts/harness.bash).
start_swarm() {
  rm -rf "$work/swarm"; mkdir -p "$work/swarm"
  swarm_pid=""
  start_local_swarm "$build" "$work/swarm" "$payload" --tcp-only --torrent-out "$torrent" \
    --document-out "$document" "$@" ||
    return 1
  pids+=("$swarm_pid")
}
stop_swarm() { [ -z "$swarm_pid" ] || stop_pid "$swarm_pid"; }

# --- a virtual display for the window, one for the whole benchmark -----------------------------
start_display() {
  start_virtual_display "$work/xvfb.log" || { note "no virtual display"; return 1; }
  pids+=("$display_server")
}

# --- the window, driven like the end-to-end tests ------------------------------------------------
# Each trace line is written to trace.log with the time it arrived.
stamp_lines() { local line; while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done; }
traced() { grep -q -F "$1" "$work/trace.log"; }
stamp_of() { grep -F "$1" "$work/trace.log" | head -n1 | cut -d' ' -f1; }

# start_window [wrapper...]: runs kestrin-downloader (through the wrapper command, if any)
# from the destination folder with a private home; sets downloader and window.
start_window() {
  local home="$work/home"
  rm -rf "$home"; mkdir -p "$home/.config" "$home/.local/share"
  : > "$work/trace.log"
  (cd "$dest" && exec env HOME="$home" XDG_CONFIG_HOME="$home/.config" \
     XDG_DATA_HOME="$home/.local/share" \
     QT_QPA_PLATFORM=xcb "$@" "$build/src/app/kestrin-downloader") \
    2> >(stamp_lines > "$work/trace.log") &
  downloader=$!
  pids+=("$downloader")
  find_window 20 && return 0
  note "the window did not appear"
  return 1
}

# stop_window: ends the window and the wrapper it runs under.
stop_window() {
  pkill -TERM -P "$downloader" 2>/dev/null
  stop_pid "$downloader"
}

# press_button TRACE_LINE: clicks the window's button until the trace shows the press.
press_button() { click_until_traced "$work/trace.log" "$1"; }

# open_and_start [wrapper...]: the window with the download started.
open_and_start() { start_window "$@" && press_button "Start is clicked"; }

# engine_case NAME ROUND: one download through the window from the running swarm. Wall time
# from the Start press to the hand-off to the installer; CPU and peak memory of the whole
# process from GNU time.
engine_case() {
  local name=$1 round=$2 figures sampled
  fresh_dest
  rm -f "$work/time.out"
  mapfile -t sampled < <(profiler "$name" "$round")
  if ! open_and_start "${sampled[@]}" /usr/bin/time -f '%U %S %M' -o "$work/time.out"; then
    stop_window; keep_log "$name.$round" "$work/trace.log"
    record "$name" "$round" FAIL 0 0 0; return
  fi
  wait_pid "$downloader" "$limit"
  # The last trace lines may still be on their way to the log.
  wait_for -q 2 traced "launch:"
  if kill -0 "$downloader" 2>/dev/null || ! traced "launch:" || ! verified; then
    note "$name round $round: no complete download"
    stop_window; keep_log "$name.$round" "$work/trace.log"
    record "$name" "$round" FAIL 0 0 0; return
  fi
  figures=$(time_figures "$work/time.out")
  record "$name" "$round" ok "$(elapsed "$(stamp_of 'Start is clicked')" "$(stamp_of 'launch:')")" $figures
}

# paused_case ROUND: the window's CPU over 30 s while a slow download is paused. The
# kernel counts it in 10 ms ticks: over 30 s a tick is 0.03 % of a core, fine enough for a
# figure that sits at a few tenths of a per cent.
paused_case() {
  local round=$1 seconds=30 before after
  fresh_dest
  if ! open_and_start; then
    stop_window; keep_log "paused-engine.$round" "$work/trace.log"
    record paused-engine "$round" FAIL 0 0 0; return
  fi
  # Under way: some payload has arrived.
  wait_for -q 10 half_a_megabyte_arrived
  if ! press_button "Pause is clicked"; then
    stop_window; keep_log "paused-engine.$round" "$work/trace.log"
    record paused-engine "$round" FAIL 0 0 0; return
  fi
  sleep 2  # the pause settles: peers are told, buffers flushed
  before=$(proc_figures "$downloader")
  sleep "$seconds"
  after=$(proc_figures "$downloader")
  local peak=${after#* }
  stop_window
  keep_log "paused-engine.$round" "$work/trace.log"
  record paused-engine "$round" ok \
    "$(awk -v a="${before% *}" -v b="${after% *}" -v s="$seconds" 'BEGIN { printf "%.2f", (b - a) * 100 / s }')" \
    "$(awk -v a="${before% *}" -v b="${after% *}" 'BEGIN { printf "%.2f", b - a }')" "$peak"
}

# --- the other clients ---------------------------------------------------------------------------
# timed_case NAME ROUND CMD...: a client that ends by itself when done; GNU time measures the
# whole process.
timed_case() {
  local name=$1 round=$2 started ended status; shift 2
  fresh_dest
  started=$(now)
  timeout -k 5 "$limit" /usr/bin/time -f '%U %S %M' -o "$work/time.out" "$@" \
    > "$work/client.log" 2>&1 < /dev/null
  status=$?
  ended=$(now)
  if [ "$status" -ne 0 ] || ! verified; then
    note "$name round $round: exit $status or a wrong file"
    keep_log "$name.$round" "$work/client.log"
    record "$name" "$round" FAIL 0 0 0; return
  fi
  record "$name" "$round" ok "$(elapsed "$started" "$ended")" $(time_figures "$work/time.out")
}

# bare_case NAME ROUND [bench_bare_session options...]: a bare libtorrent session (with
# --document, the engine's session for the served document); the wall time is its own,
# from adding the torrent until it seeds (no session start-up and shutdown, like the
# window's figure).
bare_case() {
  local name=$1 round=$2 status wall sampled; shift 2
  fresh_dest
  mapfile -t sampled < <(profiler "$name" "$round")
  timeout -k 5 "$limit" "${sampled[@]}" /usr/bin/time -f '%U %S %M' -o "$work/time.out" \
    "$build/bench/bench_bare_session" "$torrent" "$dest" "$limit" "$@" > "$work/client.log" 2>&1 < /dev/null
  status=$?
  wall=$(head -n1 "$work/client.log")
  if [ "$status" -ne 0 ] || ! verified; then
    note "$name round $round: exit $status or a wrong file"
    keep_log "$name.$round" "$work/client.log"
    record "$name" "$round" FAIL 0 0 0; return
  fi
  record "$name" "$round" ok "$wall" $(time_figures "$work/time.out")
}

# The plain HTTP downloads of the web seed's file; its address is known once the swarm runs.
aria2_http_case() {
  timed_case web-aria2c "$1" aria2c --no-conf --summary-interval=0 --console-log-level=warn \
    --dir="$dest" "$swarm_web_seed"
}
curl_case() { timed_case web-curl "$1" curl -sS --fail -o "$dest/Setup.exe" "$swarm_web_seed"; }

# finished_or_ended FILE PID: the client's finish script has left FILE, or it has ended.
finished_or_ended() { [ -e "$1" ] || process_ended "$2"; }

# transmission_case ROUND: transmission-cli seeds on after finishing; its finish script marks
# the end, then it is stopped. CPU and peak memory from /proc just before the stop.
transmission_case() {
  local round=$1 config="$work/transmission" started pid figures
  fresh_dest
  rm -rf "$config"
  transmission_config "$config" "$dest"
  started=$(now)
  transmission_run "$config" "$dest" "$torrent" > "$work/client.log" 2>&1 < /dev/null &
  pid=$!
  pids+=("$pid")
  wait_for -q --every 0.05 "$limit" finished_or_ended "$config/finished" "$pid"
  local ended; ended=$(now)
  figures=$(proc_figures "$pid")
  stop_pid "$pid" INT
  if [ ! -e "$config/finished" ] || ! verified; then
    note "swarm-transmission round $round: not finished or a wrong file"
    keep_log "swarm-transmission.$round" "$work/client.log"
    record swarm-transmission "$round" FAIL 0 0 0; return
  fi
  record swarm-transmission "$round" ok "$(elapsed "$started" "$ended")" $figures
}

# qbittorrent_done_or_ended PORT PID: the client reports the torrent complete (sets done) or
# has ended.
qbittorrent_done_or_ended() {
  qbittorrent_complete "$1" && { done=yes; return 0; }
  process_ended "$2"
}

# qbittorrent_case ROUND: qbittorrent-nox with a private profile; its Web API (on loopback,
# no login from localhost) is polled until the torrent is complete, then it is shut down.
qbittorrent_case() {
  local round=$1 profile="$work/qbittorrent" port=18080 started ended pid figures done=no
  fresh_dest
  rm -rf "$profile"
  qbittorrent_config "$profile" "$dest" "$port"
  started=$(now)
  qbittorrent_run "$profile" "$dest" "$port" "$torrent" > "$work/client.log" 2>&1 < /dev/null &
  pid=$!
  pids+=("$pid")
  wait_for -q "$limit" qbittorrent_done_or_ended "$port" "$pid"
  ended=$(now)
  figures=$(proc_figures "$pid")
  qbittorrent_shutdown "$port"
  wait_pid "$pid" 10 || stop_pid "$pid"
  if [ "$done" != yes ] || ! verified; then
    note "swarm-qbittorrent round $round: not complete or a wrong file"
    keep_log "swarm-qbittorrent.$round" "$work/client.log"
    record swarm-qbittorrent "$round" FAIL 0 0 0; return
  fi
  record swarm-qbittorrent "$round" ok "$(elapsed "$started" "$ended")" $figures
}

# --- the rounds ------------------------------------------------------------------------------------
printf '# case\tround\tstatus\twall_s\tcpu_s\tpeak_rss_mib\tload_1min\n' > "$results"
make_payload || { note "cannot write the payload"; exit 1; }
start_display || exit 1

# in_swarm CASE ROUND CALL...: the call with a fresh swarm (local_swarm options before "--").
in_swarm() {
  local name=$1 round=$2 options=()
  shift 2
  while [ "$1" != "--" ]; do options+=("$1"); shift; done
  shift
  wanted "$name" || return 0
  note "$name round $round"
  if start_swarm "${options[@]}"; then
    "$@"
  else
    record "$name" "$round" FAIL 0 0 0
  fi
  stop_swarm
}

# The publisher's recommended document, settings and config values (its upRate of 0
# too), as local_swarm overrides.
recommended=()
while IFS= read -r line; do recommended+=("$line"); done < <(recommended_document_overrides)

for round in $(seq 1 "$rounds"); do
  in_swarm swarm-engine "$round" --no-web-seed -- engine_case swarm-engine "$round"
  in_swarm swarm-engine-rec "$round" --no-web-seed "${recommended[@]}" -- engine_case swarm-engine-rec "$round"
  in_swarm swarm-bare "$round" --no-web-seed -- bare_case swarm-bare "$round"
  in_swarm swarm-bare-doc "$round" --no-web-seed -- bare_case swarm-bare-doc "$round" --document "$document"
  in_swarm swarm-bare-rec "$round" --no-web-seed "${recommended[@]}" -- \
    bare_case swarm-bare-rec "$round" --document "$document"
  in_swarm swarm-aria2c "$round" --no-web-seed -- \
    timed_case swarm-aria2c "$round" aria2c "${aria2_bt_options[@]}" --dir="$dest" "$torrent"
  # transmission refuses tracker peers at 127.x: the seeder dials it instead.
  in_swarm swarm-transmission "$round" --no-web-seed --dial-back -- transmission_case "$round"
  in_swarm swarm-qbittorrent "$round" --no-web-seed -- qbittorrent_case "$round"
  in_swarm web-engine "$round" --no-peer -- engine_case web-engine "$round"
  in_swarm web-engine-rec "$round" --no-peer "${recommended[@]}" -- engine_case web-engine-rec "$round"
  in_swarm web-aria2c "$round" --no-peer -- aria2_http_case "$round"
  in_swarm web-curl "$round" --no-peer -- curl_case "$round"
  # 1 MiB/s: the download is still under way when Pause is pressed.
  in_swarm paused-engine "$round" --no-web-seed --seed-rate 1048576 -- paused_case "$round"
done
exit 0
