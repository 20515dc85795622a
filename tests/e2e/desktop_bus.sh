#!/usr/bin/env bash
# The real kestrin-downloader on a virtual display with a session bus of its own (found
# through DBUS_SESSION_BUS_ADDRESS, as on a desktop): while the download runs, the dock's
# progress signals reach the bus and rise, and the last one, sent at completion, hides the
# progress; the program still ends with 0 after starting the installer. The downloader is
# started with SIGPIPE ignored, as libdbus leaves a program that it connects to a bus
# unless told otherwise: the installer still starts with no signal ignored
# (installer_ran).
source "$(dirname "$0")/e2e_lib.bash"
downloader_ignores=PIPE

start_session_bus "$work" || fail "no session bus: $(cat "$work/session-bus.log")"
pids+=("$session_bus")
dbus-monitor --address "$DBUS_SESSION_BUS_ADDRESS" \
  "type='signal',interface='com.canonical.Unity.LauncherEntry'" > "$work/monitor.log" 2>&1 &
pids+=($!)

make_installer 4
start_swarm
start_display
start_downloader
press_start
wait_exit 180
expect_installed

# The monitor writes each signal as it arrives; the last came before the program ended.
updates() {
  python3 - "$work/monitor.log" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
for block in text.split("signal time=")[1:]:
    if "member=Update" not in block or "kestrin-downloader.desktop" not in block:
        continue
    progress = re.search(r'"progress"\s+variant\s+double (\S+)', block)
    visible = re.search(r'"progress-visible"\s+variant\s+boolean (\S+)', block)
    print(progress.group(1) if progress else "?", visible.group(1) if visible else "?")
PY
}
last_update_hides() { updates | tail -n1 | grep -q ' false$'; }
wait_for 5 last_update_hides
updates > "$work/updates.txt"
python3 - "$work/updates.txt" <<'PY' || fail "dock signals: $(tr '\n' ';' < "$work/updates.txt")"
import sys
rows = [line.split() for line in open(sys.argv[1]) if line.strip()]
assert len(rows) >= 2, rows
assert rows[-1][1] == "false", rows
shown = [float(p) for p, visible in rows[:-1]]
assert all(visible == "true" for _, visible in rows[:-1]), rows
assert shown == sorted(shown) and shown[-1] == 1.0, rows
PY
echo "desktop_bus: ok"
