#!/usr/bin/env bash
# The report server is unreachable (a closed port) or silent (it accepts the connection
# and never answers). The installer is still handed over: at once for the closed port,
# after the report's 25 s time-out for the silent server.
#   report_unreachable.sh BUILD_DIR [CASE]: CASE is closed or silent; without it, both.
if [ $# -lt 2 ]; then
  for c in closed silent; do bash "$0" "$1" "$c" || exit 1; done
  exit 0
fi
source "$(dirname "$0")/e2e_lib.bash"
case_name=$2
port=10201  # in the test's own network namespace nothing else listens there

if [ "$case_name" = silent ]; then
  # Listens and never accepts: the kernel completes the connection, nobody answers.
  python3 "$here/hold_ports.py" "$port" "$port" > "$work/silent.out" 2>&1 &
  pids+=($!)
  # python3 alone can take seconds to start on a loaded machine: the wait is for the start
  wait_for 30 grep -q held "$work/silent.out" || fail "no silent server: $(cat "$work/silent.out")"
fi

make_installer 1
start_swarm "config.reportHost=http://127.0.0.1:$port/report"
start_display
start_downloader
press_start
started=$(date +%s)
wait_exit 60
took=$(( $(date +%s) - started ))
[ "$exit_code" -eq 0 ] || fail "$case_name: exit code $exit_code"
installer_ran
[ "$(swarm_figure reports)" = 0 ] || fail "$case_name: the swarm's own receiver got a report"
in_order "THREAD UPDATE: call askForInstall" "launch:"
case "$case_name" in
  closed) [ "$took" -lt 20 ] || fail "closed: the hand-off took $took s" ;;
  silent) [ "$took" -ge 20 ] && [ "$took" -le 45 ] || fail "silent: the hand-off took $took s, not about 25" ;;
esac
echo "report_unreachable $case_name: ok ($took s)"
