# What the end-to-end tests, the benchmark, the demo and the lab share to drive the
# program from a script: bounded waits, the loopback swarm, a virtual display or a Wayland
# compositor, and the window's one button. Source it; every wait in it is bounded.

# wait_for [-q] [--every INTERVAL] SECONDS COMMAND...: runs COMMAND (its output is not
# hidden) every 0.1 s, or every INTERVAL seconds, until it succeeds; returns 0 then.
# When SECONDS (whole seconds) have passed first, it returns 1 and says on stderr what it
# waited for (-q: says nothing). COMMAND may be a shell function; one that exits the
# script ends the wait.
wait_for() {
  local quiet=0 every=0.1
  while :; do
    case "$1" in
      -q) quiet=1; shift ;;
      --every) every=$2; shift 2 ;;
      *) break ;;
    esac
  done
  local seconds=$1; shift
  local deadline now
  now=${EPOCHREALTIME/[.,]/}
  deadline=$(( now + seconds * 1000000 ))
  while :; do
    "$@" && return 0
    now=${EPOCHREALTIME/[.,]/}
    (( now < deadline )) || break
    sleep "$every"
  done
  (( quiet )) || echo "gave up after $seconds s waiting for: $*" >&2
  return 1
}

# process_ended PID: the process of ours has ended (it is no longer there to signal).
process_ended() { ! kill -0 "$1" 2>/dev/null; }

# stop_pid PID [SIGNAL]: asks a process of ours to end (SIGTERM unless SIGNAL), gives it
# 10 s, then kills it; reaps it.
stop_pid() {
  kill "-${2:-TERM}" "$1" 2>/dev/null
  wait_for -q 10 process_ended "$1" || kill -KILL "$1" 2>/dev/null
  wait "$1" 2>/dev/null
  return 0
}

# The longest start-up of tools/local_swarm: it hashes the payload into a torrent, then
# waits until its seeder's announce has been answered.
swarm_start_limit=120

# recommended_document_overrides [FILE]: what docs/recommended-config.json (or FILE) puts in
# the served document beyond its defaults, as local_swarm and lab_publish take it,
# GROUP.KEY=VALUE one a line: its settings, then its config values (upRate among them).
recommended_document_overrides() {
  python3 - "${1:-$(dirname "${BASH_SOURCE[0]}")/../docs/recommended-config.json}" <<'PY'
import json, sys
document = json.load(open(sys.argv[1], encoding="utf-8"))["configuration"]
for group in ("settings", "config"):
    for key, value in document.get(group, {}).items():
        print(f"{group}.{key}={value}")
PY
}

# start_local_swarm BUILD_DIR LOG_DIR PAYLOAD [local_swarm options...]: starts
# BUILD_DIR/tools/local_swarm for PAYLOAD (output in LOG_DIR/swarm.out and swarm.err) and
# waits until it prints its addresses, which it does once its whole swarm is up. Sets
# swarm_pid and swarm_web_seed and exports KESTRIN_CONTENT_SERVER, where the program
# looks for its document. Returns 1, with the swarm's errors on stderr and the swarm
# stopped, when it ends or does not come up within swarm_start_limit seconds.
start_local_swarm() {
  local build=$1 logs=$2 payload=$3; shift 3
  rm -f "$logs/swarm.out" "$logs/swarm.err"
  "$build/tools/local_swarm" "$payload" "$@" > "$logs/swarm.out" 2> "$logs/swarm.err" &
  swarm_pid=$!
  wait_for "$swarm_start_limit" swarm_up_or_ended "$logs/swarm.out" "$swarm_pid" || true
  KESTRIN_CONTENT_SERVER=$(sed -n 's/^CONTENT_SERVER=//p' "$logs/swarm.out")
  swarm_web_seed=$(sed -n 's/^WEB_SEED=//p' "$logs/swarm.out")
  if [ -z "$KESTRIN_CONTENT_SERVER" ]; then
    echo "the loopback swarm did not start: $(cat "$logs/swarm.err")" >&2
    stop_pid "$swarm_pid"
    return 1
  fi
  export KESTRIN_CONTENT_SERVER
}
swarm_up_or_ended() { grep -q '^CONTENT_SERVER=' "$1" 2>/dev/null || process_ended "$2"; }

# start_virtual_display LOG [DPI]: starts Xvfb (no key auto-repeat, no reset) on a display
# number of its own choosing (-displayfd: it skips numbers in use and clears locks left by
# servers that died), exports DISPLAY and sets display_server to its process id. Returns 1
# when none comes up within 10 s. DPI, when given, is the screen's, also published as the
# Xft.dpi resource that Qt takes its scale from (96: a device pixel ratio of 1, 192: of 2);
# the screen is 1024x768 at 96 dpi and as much larger at more. Without it Xvfb's default
# resolution and no Xft.dpi (Qt then takes 96).
start_virtual_display() {
  local number_file dpi=${2:-96} resolution=()
  [ -z "${2:-}" ] || resolution=(-dpi "$dpi")
  number_file=$(mktemp)
  # -noreset: by default the server resets itself when its last client leaves, and the
  # readiness check below is a client; a program connecting during that reset is refused.
  Xvfb -displayfd 3 -screen 0 "$(( 1024 * dpi / 96 ))x$(( 768 * dpi / 96 ))x24" "${resolution[@]}" \
    -nolisten tcp -r -noreset 3> "$number_file" > "$1" 2>&1 &
  display_server=$!
  if wait_for 10 display_answers_or_ended "$number_file" && ! process_ended "$display_server"; then
    rm -f "$number_file"
    [ -z "${2:-}" ] || xprop -root -f RESOURCE_MANAGER 8s \
      -set RESOURCE_MANAGER "$(printf 'Xft.dpi:\t%s\n' "$dpi")"
    return 0
  fi
  kill "$display_server" 2>/dev/null
  rm -f "$number_file"
  return 1
}
display_answers_or_ended() {
  process_ended "$display_server" && return 0
  [ -s "$1" ] || return 1
  export DISPLAY=":$(tr -dc '0-9' < "$1")"
  xdpyinfo > /dev/null 2>&1
}

# start_wayland_compositor DIR: starts weston's headless compositor (its desktop shell,
# which places every window itself; no input devices) with DIR, made private, as the
# runtime folder that holds its socket and its log (DIR/weston.log). Exports
# XDG_RUNTIME_DIR and WAYLAND_DISPLAY, unsets DISPLAY (so nothing falls back to X11) and
# sets compositor to its process id. Returns 1 when it does not answer within 10 s.
start_wayland_compositor() {
  mkdir -p "$1" && chmod 0700 "$1" || return 1
  export XDG_RUNTIME_DIR=$1 WAYLAND_DISPLAY=kestrin-wayland
  unset DISPLAY
  weston --backend=headless-backend.so --socket="$WAYLAND_DISPLAY" --idle-time=0 --no-config \
    --log="$1/weston.log" > /dev/null 2>&1 &
  compositor=$!
  if wait_for 10 compositor_answers_or_ended && ! process_ended "$compositor"; then
    return 0
  fi
  stop_pid "$compositor"
  return 1
}
# compositor_answers_or_ended: the compositor has ended, or it answers a client and offers
# the shell that desktop windows are made with.
compositor_answers_or_ended() {
  process_ended "$compositor" && return 0
  [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] || return 1
  timeout 5 weston-info 2>/dev/null | grep -q xdg_wm_base
}

# start_session_bus DIR: a private session bus, its socket in DIR, as a desktop session
# has one. Exports DBUS_SESSION_BUS_ADDRESS and sets session_bus to the bus's process id.
# Returns 1 when it does not answer within 10 s.
start_session_bus() {
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$1/session-bus"
  # Services the bus starts on demand (the accessibility bus's launcher) read their
  # settings from memory, not from a dconf service that would outlive the test.
  GSETTINGS_BACKEND=memory dbus-daemon --session --nofork --nopidfile \
    --address="$DBUS_SESSION_BUS_ADDRESS" > "$1/session-bus.log" 2>&1 &
  session_bus=$!
  if wait_for 10 test -S "$1/session-bus" && ! process_ended "$session_bus"; then
    return 0
  fi
  stop_pid "$session_bus"
  return 1
}

# start_accessibility_bus DIR: a private session bus (start_session_bus) with the
# accessibility bus turned on, as an assistive tool's desktop session has it: a program
# started after this publishes its widgets on that bus (Qt's AT-SPI bridge), and
# press_until_traced presses its buttons there. The accessibility bus, started on demand
# by the session bus, ends with it. Returns 1 when either does not answer within 10 s.
start_accessibility_bus() {
  start_session_bus "$1" || return 1
  if timeout 10 dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
       org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled \
       variant:boolean:true > /dev/null; then
    return 0
  fi
  stop_pid "$session_bus"
  return 1
}

# accessible TOOL_ARGS...: scripts/accessible_window.py, through Debian's interpreter
# (whose AT-SPI bindings it needs), bounded in time.
accessible() {
  timeout 10 /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/accessible_window.py" "$@"
}

# press_until_traced TRACE_FILE LINE BUTTON: presses the downloader's button named BUTTON
# through the accessibility bus (the press an assistive tool makes, which Qt turns into
# the button's click) until TRACE_FILE holds LINE, giving each press two seconds to show.
# A press is only made while the button is shown and enabled. Returns 1, saying why on
# stderr, when the program ends or 40 tries (a press, or a look at a button not yet
# enabled) go unanswered.
press_until_traced() {
  local trace=$1 line=$2 button=$3 i
  for (( i = 0; i < 40; i++ )); do
    if process_ended "$downloader"; then
      echo "the downloader ended before it traced: $line" >&2
      return 1
    fi
    if accessible press kestrin-downloader "$button"; then
      wait_for -q 2 grep -q -F "$line" "$trace" && return 0
    else
      sleep 0.25  # not there yet, or still disabled
    fi
  done
  echo "never traced after 40 tries to press $button: $line" >&2
  return 1
}

# find_window SECONDS: sets window to the downloader's window once it is shown (its title
# begins "Drovana"); returns 1 when it is not shown within SECONDS.
find_window() {
  window=""
  wait_for "$1" window_shown
}
window_shown() {
  window=$(xdotool search --name 'Drovana' 2>/dev/null | head -n1)
  [ -n "$window" ]
}

# click_start_button WINDOW: one mouse click on the Start button, at the bottom right of
# the window (318 x 238 dialog units; the button spans 273-316 x 199-238). A click while
# the button is still disabled (the version check under way) is lost, as it is for a
# player. An Enter press would not do: while Start is disabled, the focused "保存到"
# button takes it and opens the folder picker.
click_start_button() {
  local WIDTH=0 HEIGHT=0
  eval "$(xdotool getwindowgeometry --shell "$1" 2>/dev/null | grep -E '^(WIDTH|HEIGHT)=')"
  [ "$WIDTH" -gt 0 ] || return 1
  xdotool mousemove --window "$1" $(( WIDTH * 2945 / 3180 )) $(( HEIGHT * 2185 / 2380 )) \
    click 1 2>/dev/null
}

# click_until_traced TRACE_FILE LINE: clicks the window's one button (Start, Pause,
# Resume) until TRACE_FILE holds LINE, giving each click two seconds to show, so that a
# slow window never gets a second click it did not need (a second click on Start would
# pause the download). Uses window (find_window) and downloader, the program's process
# id. Returns 1, saying why on stderr, when the program ends or 40 clicks go unanswered.
click_until_traced() {
  local trace=$1 line=$2 i
  for (( i = 0; i < 40; i++ )); do
    if process_ended "$downloader"; then
      echo "the downloader ended before it traced: $line" >&2
      return 1
    fi
    click_start_button "$window"
    wait_for -q 2 grep -q -F "$line" "$trace" && return 0
  done
  echo "never traced after 40 clicks: $line" >&2
  return 1
}
