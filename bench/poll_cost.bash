#!/usr/bin/env bash
# The progress monitor's poll, measured on one or more builds (bench/poll_cost.cpp):
# rounds alternate the builds, each download from the same loopback swarm, whose seeder
# is held to 1 MB/s so that a 64 MiB payload lasts the two downloading phases. Prints each
# run's lines and then, per build and phase, the mean and range over the rounds.
#
#   source scripts/lib.sh; in_private_net bench/poll_cost.bash [--rounds N] [--seconds S] BUILD_DIR...
#
# Each BUILD_DIR holds bench/bench_poll_cost; tools/local_swarm comes from the first.
set -euo pipefail
source "$(dirname "$0")/../scripts/harness.bash"
rounds=3
seconds=10
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=${2:?}; shift 2 ;;
    --seconds) seconds=${2:?}; shift 2 ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || { echo "usage: bench/poll_cost.bash [--rounds N] [--seconds S] BUILD_DIR..." >&2; exit 2; }
# The namespace's own links (sysfs keeps showing the links of the namespace that mounted it).
[ "$(ip -o link show | cut -d: -f2 | tr -d ' ')" = lo ] || { echo "poll_cost: run it in a private network namespace" >&2; exit 2; }
for build in "$@"; do
  [ -x "$build/bench/bench_poll_cost" ] || { echo "poll_cost: no $build/bench/bench_poll_cost" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrin-poll-cost.XXXXXX")
swarm_pid=""
cleanup() {
  [ -z "$swarm_pid" ] || stop_pid "$swarm_pid"
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/seed"
head -c $((64 << 20)) /dev/urandom >"$work/seed/Setup.exe"
start_local_swarm "$1" "$work" "$work/seed/Setup.exe" --no-web-seed --tcp-only --seed-rate 1000000 ||
  { echo "poll_cost: the swarm did not come up" >&2; exit 1; }

for round in $(seq 1 "$rounds"); do
  index=0
  for build in "$@"; do
    index=$((index + 1))
    "$build/bench/bench_poll_cost" "$KESTRIN_CONTENT_SERVER" "$work/download-$round-$index" "$seconds" |
      sed "s|^|build=$index round=$round |" | tee -a "$work/results"
    rm -rf "$work/download-$round-$index"
  done
done

echo
index=0
for build in "$@"; do index=$((index + 1)); echo "build $index: $build"; done
awk '
  { for (i = 1; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] } }
  f["usable"] == 1 {
    key = f["build"] " " f["phase"]
    for (m = 1; m <= 3; m++) {
      name = m == 1 ? "process_cpu_ms_per_s" : m == 2 ? "poll_thread_cpu_ms_per_s" : "poll_us_mean"
      v = f[name] + 0
      sum[key, m] += v; n[key, m]++
      if (!((key, m) in lo) || v < lo[key, m]) lo[key, m] = v
      if (!((key, m) in hi) || v > hi[key, m]) hi[key, m] = v
    }
    keys[key] = 1
  }
  END {
    printf "%-6s %-20s %28s %28s %24s\n", "build", "phase", "process CPU ms/s", "poll thread CPU ms/s", "one poll, us"
    for (key in keys) {
      split(key, k, " ")
      printf "%-6s %-20s", k[1], k[2]
      for (m = 1; m <= 3; m++)
        printf " %9.3f (%7.3f-%7.3f)", sum[key, m] / n[key, m], lo[key, m], hi[key, m]
      printf "\n"
    }
  }' "$work/results" | sort -k1,1n -k2,2
