# Shared steps of the end-to-end tests: a private home, an installer, the loopback swarm,
# a virtual display and the real kestrin-downloader. Source it; every wait is bounded
# (wait_for, scripts/harness.bash).
set -u
# A script that mounts small file systems sets E2E_OWN_MOUNTS=1 before sourcing this: it
# then runs again in a mount namespace of its own, so its mounts vanish with it.
if [ "${E2E_OWN_MOUNTS:-0}" = 1 ] && [ -z "${KESTRIN_E2E_MOUNT_NS:-}" ]; then
  exec env KESTRIN_E2E_MOUNT_NS=1 unshare --mount --propagation private bash "$0" "$@"
fi
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../scripts/harness.bash"
work=$(mktemp -d /tmp/kestrin-e2e.XXXXXX)
pids=()

cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  [ -n "${downloader:-}" ] && kill "$downloader" 2>/dev/null
  wait 2>/dev/null
  mountpoint -q "$work/dest" 2>/dev/null && umount -l "$work/dest"
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/trace.log" ] && tail -n 30 "$work/trace.log" >&2
  describe_downloader >&2
  exit 1
}

# What a failed test leaves for whoever looks into it: the threads of a downloader still
# running, and a picture of the display, kept under the build folder.
describe_downloader() {
  local kept="$build/e2e-failures" name
  name="$(basename "$0" .sh)-$(date +%H%M%S)"
  if [ -n "${downloader:-}" ] && kill -0 "$downloader" 2>/dev/null && command -v gdb > /dev/null; then
    echo "--- threads of the downloader"
    timeout 60 gdb -p "$downloader" -batch -ex "thread apply all bt 12" 2>/dev/null | grep -E '^(Thread|#)'
  fi
  if [ -s "$work/xvfb.log" ]; then
    echo "--- the virtual display's log"
    tail -n 20 "$work/xvfb.log"
  fi
  if [ -s "$work/wayland/weston.log" ]; then
    echo "--- the compositor's log"
    tail -n 20 "$work/wayland/weston.log"
  fi
  if [ -n "${DISPLAY:-}" ] && command -v xwd > /dev/null && command -v xwdtopnm > /dev/null; then
    mkdir -p "$kept"
    xwd -root -display "$DISPLAY" 2>/dev/null | xwdtopnm 2>/dev/null | pnmtopng > "$kept/$name.png" 2>/dev/null &&
      echo "--- the display: $kept/$name.png"
  fi
}

# A private home with its XDG folders and data folder, and an empty destination.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export LOCALAPPDATA="" APPDATA=""
unset USERPROFILE
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$work/dest" "$work/payload"

# make_installer SIZE_MB: a shell script named Setup.exe that writes next to itself the
# signals it started with ignored and blocked (its own lines of /proc/PID/status) and then a
# marker, padded to SIZE_MB after its exit line.
make_installer() {
  local file="$work/payload/Setup.exe"
  # The signal state is read by the shell itself: dash blocks every signal while it starts
  # a child (vfork), so a child that read the shell's status could see them all blocked.
  printf '#!/bin/sh\nwhile IFS= read -r line; do case $line in SigIgn:*|SigBlk:*) printf "%%s\\n" "$line" ;; esac; done < /proc/$$/status > "${0%%/*}/signals.state"\necho installed > "${0%%/*}/installed.marker"\nexit 0\n' > "$file"
  head -c "$(( $1 * 1048576 ))" /dev/urandom >> "$file"
}

# start_swarm [local_swarm options...]: the installer's swarm, its figures in swarm.state;
# exports KESTRIN_CONTENT_SERVER.
start_swarm() {
  start_local_swarm "$build" "$work" "$work/payload/Setup.exe" --state "$work/swarm.state" "$@" ||
    fail "the loopback swarm did not start"
  pids+=("$swarm_pid")
}

swarm_figure() {  # swarm_figure NAME: reports, uploaded or webseed
  sed -n "s/.*$1=\([0-9]*\).*/\1/p" "$work/swarm.state" 2>/dev/null
}
# swarm_figure_reaches NAME N: the swarm's figure NAME is N or more.
swarm_figure_reaches() { [ "$(swarm_figure "$1")" -ge "$2" ] 2>/dev/null; }

# The platform the downloader runs on: X11 on the virtual display unless start_wayland
# has run.
platform=xcb
start_display() {
  start_virtual_display "$work/xvfb.log" || fail "no virtual display"
  pids+=("$display_server")
}

# start_wayland: the downloader started after this runs under a Wayland compositor, its
# button pressed through the accessibility bus (a Wayland compositor takes no input from
# other clients, and the headless one has no input devices to drive).
start_wayland() {
  start_wayland_compositor "$work/wayland" || fail "no Wayland compositor"
  pids+=("$compositor")
  start_accessibility_bus "$work/wayland" || fail "no accessibility bus"
  pids+=("$session_bus")
  platform=wayland
}

# start_downloader: runs kestrin-downloader from the destination folder, trace to a file.
# Every signal at its default, as a desktop session starts it: a background job of a
# script would otherwise start with SIGINT ignored. Signals named in downloader_ignores
# (env's list: PIPE,HUP) are ignored instead.
downloader_ignores=""
start_downloader() {
  local ignore=()
  [ -z "$downloader_ignores" ] || ignore=(--ignore-signal="$downloader_ignores")
  (cd "$work/dest" &&
     exec env --default-signal "${ignore[@]}" QT_QPA_PLATFORM="$platform" \
       "$build/src/app/kestrin-downloader") \
    2> "$work/trace.log" &
  downloader=$!
  if [ "$platform" = wayland ]; then
    wait_for 20 while_running accessible shown kestrin-downloader Drovana ||
      fail "the window did not appear"
  else
    find_window 10 || fail "the window did not appear"
  fi
}

# expect_centred: the window (find_window) lies in the middle of the virtual display,
# which has no window manager to place it: the program placed it there.
expect_centred() {
  local X=0 Y=0 WIDTH=0 HEIGHT=0 SCREEN_WIDTH SCREEN_HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$window" 2>/dev/null | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
  read -r SCREEN_WIDTH SCREEN_HEIGHT < <(xdotool getdisplaygeometry)
  [ "$WIDTH" -gt 0 ] || fail "no geometry of the window"
  # Twice the distance of the window's centre from the screen's, in pixels (rounding).
  local dx=$(( X * 2 + WIDTH - SCREEN_WIDTH )) dy=$(( Y * 2 + HEIGHT - SCREEN_HEIGHT ))
  (( dx >= -2 && dx <= 2 && dy >= -2 && dy <= 2 )) ||
    fail "window at $X,$Y ($WIDTH x $HEIGHT), not centred on $SCREEN_WIDTH x $SCREEN_HEIGHT"
}

traced() { grep -q -F "$1" "$work/trace.log"; }

# while_running CMD...: CMD's result, for wait_for; fails the test once the downloader has
# ended and CMD still does not hold.
while_running() {
  "$@" && return 0
  process_ended "$downloader" && fail "the downloader ended while waiting for: $*"
  return 1
}

# click_until TRACE_LINE: clicks the button until the line is traced.
click_until() { click_until_traced "$work/trace.log" "$1" || fail "no click took: $1"; }

# press_start: Start ("开始") is clicked on X11, pressed through the accessibility bus on
# Wayland, until the window traces it.
press_start() {
  if [ "$platform" = wayland ]; then
    press_until_traced "$work/trace.log" "Start is clicked" "开始" || fail "no press took: Start"
  else
    click_until "Start is clicked"
  fi
}

# close_box [TEXT]: a message box (window title "Message") is shown, with TEXT when given
# (the window traces every box it shows); it is closed from its close box, as the window
# manager would. No key is pressed: a key that arrives after the box has gone reaches the
# window behind it, where Enter opens the folder picker.
close_box() {
  wait_for 10 box_shown || fail "no message box"
  [ $# -eq 0 ] || traced "showMessage: $1" || fail "the box does not say: $1"
  python3 "$here/wm_close.py" "$box" || fail "could not ask the message box to close"
  wait_for 5 no_box_shown || fail "the message box did not close"
}
box_shown() {  # sets box to the shown message box
  box=$(xdotool search --onlyvisible --name '^Message$' 2>/dev/null | head -n1)
  [ -n "$box" ]
}
no_box_shown() { ! xdotool search --onlyvisible --name '^Message$' > /dev/null 2>&1; }

# sanitizer_clean: a downloader built with a sanitizer reported nothing (the program ends
# with _exit, so a report shows only in its output, never in its exit code).
sanitizer_clean() {
  if grep -q -E 'WARNING: ThreadSanitizer|ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:' \
       "$work/trace.log"; then
    grep -m1 -A30 -E 'WARNING: ThreadSanitizer|ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:' \
      "$work/trace.log" >&2
    fail "the sanitizer reported a fault"
  fi
}

# wait_exit SECONDS: waits for the downloader to end; sets exit_code.
wait_exit() {
  if wait_for "$1" process_ended "$downloader"; then
    wait "$downloader"; exit_code=$?
    sanitizer_clean
    return 0
  fi
  kill "$downloader" 2>/dev/null
  fail "the downloader did not end within $1 s"
}

# expect_installed: the program ended with 0, the installer in the destination is
# byte-exact, and it ran.
expect_installed() {
  [ "$exit_code" -eq 0 ] || fail "exit code $exit_code"
  cmp -s "$work/payload/Setup.exe" "$work/dest/Setup.exe" || fail "the download differs from the installer"
  installer_ran
}

# installer_ran [DIR]: the installer started from DIR (the destination unless given)
# leaves its marker there within 5 s, and it started with no signal ignored or blocked.
installer_ran() {
  local dir=${1:-$work/dest} ignored blocked
  wait_for 5 test -f "$dir/installed.marker" || fail "the installer did not run"
  ignored=$(sed -n 's/^SigIgn:[[:space:]]*//p' "$dir/signals.state")
  blocked=$(sed -n 's/^SigBlk:[[:space:]]*//p' "$dir/signals.state")
  [ "$ignored" = 0000000000000000 ] && [ "$blocked" = 0000000000000000 ] ||
    fail "the installer started with signals ignored ($ignored) or blocked ($blocked)"
}

# in_order LINE...: the trace holds the lines in this order.
in_order() {
  local at=0 line n
  for line in "$@"; do
    n=$(grep -n -F "$line" "$work/trace.log" | cut -d: -f1 | awk -v a="$at" '$1 > a {print; exit}')
    [ -n "$n" ] || fail "trace line missing or out of order: $line"
    at=$n
  done
}

# wait_traced LINE SECONDS: waits until the trace holds LINE; fails if the downloader ends.
wait_traced() { wait_for "$2" while_running traced "$1" || fail "not traced within $2 s: $1"; }

# ended_as_by_close_box: the program ended as its close box ends it during a download or
# before one: exit code 0, CloseDialog traced with 2, no installer started, and the
# destination saved for the next run.
ended_as_by_close_box() {
  [ "$exit_code" -eq 0 ] || fail "exit code $exit_code"
  in_order "Enter CMainDlg:CloseDialog" "CMainDlg::quit with nVal=2"
  traced "launch:" && fail "an installer was started"
  [ -f "$work/dest/installed.marker" ] && fail "the installer ran"
  local saved="$XDG_DATA_HOME/Kestrin/downloader/Drovana/.data"
  [ "$(cat "$saved" 2>/dev/null)" = "$work/dest" ] || fail "destination not saved: $(cat "$saved" 2>/dev/null)"
}

# closes_normally: the window is still there and usable, and closes when asked, with 0.
closes_normally() {
  kill -0 "$downloader" 2>/dev/null || fail "the downloader ended"
  # By its id: the caption shows the progress once a download has started.
  xdotool getwindowname "$window" > /dev/null 2>&1 || fail "the window is gone"
  python3 "$here/wm_close.py" "$window" || fail "could not ask the window to close"
  wait_exit 30
  [ "$exit_code" -eq 0 ] || fail "exit code $exit_code"
}
