#!/usr/bin/env bash
# The real kestrin-downloader on a virtual display: Enter starts the download from a
# loopback peer and web seed, the installer arrives byte-exact, one report reaches the
# receiver, the installer is started and the program ends with 0.
source "$(dirname "$0")/e2e_lib.bash"

make_installer 4
start_swarm
start_display
start_downloader
press_start
wait_exit 180

[ "$exit_code" -eq 0 ] || fail "exit code $exit_code"
cmp -s "$work/payload/Setup.exe" "$work/dest/Setup.exe" || fail "the download differs from the installer"
for i in $(seq 1 50); do [ -f "$work/dest/installed.marker" ] && break; sleep 0.1; done
[ -f "$work/dest/installed.marker" ] || fail "the installer did not run"
for i in $(seq 1 25); do [ "$(swarm_figure reports)" = 1 ] && break; sleep 0.2; done
[ "$(swarm_figure reports)" = 1 ] || fail "reports received: $(swarm_figure reports)"
in_order "Start is clicked" "THREAD UPDATE: call askForInstall" "Enter CMainDlg::launchInstaller" "launch:"
if grep -q "WARNING: ThreadSanitizer" "$work/trace.log"; then fail "ThreadSanitizer reported"; fi
echo "download_and_install: ok"
