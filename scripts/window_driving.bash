# Driving the window from a script: a virtual display, and the Start button. Source it.
#
# start_virtual_display LOG [DPI]: starts Xvfb (no key auto-repeat, no reset) on a display number of its
# own choosing (-displayfd: it skips numbers in use and clears locks left by servers that
# died), exports DISPLAY and sets display_server to its process id. Returns 1 when none
# comes up within 10 s. DPI, when given, is the screen's, also published as the Xft.dpi
# resource that Qt takes its scale from (96: a device pixel ratio of 1, 192: of 2); the
# screen is 1024x768 at 96 dpi and as much larger at more. Without it Xvfb's default
# resolution and no Xft.dpi (Qt then takes 96).
start_virtual_display() {
  local number_file i dpi=${2:-96} resolution=()
  [ -z "${2:-}" ] || resolution=(-dpi "$dpi")
  number_file=$(mktemp)
  # -noreset: by default the server resets itself when its last client leaves, and the
  # readiness check below is a client; a program connecting during that reset is refused.
  Xvfb -displayfd 3 -screen 0 "$(( 1024 * dpi / 96 ))x$(( 768 * dpi / 96 ))x24" "${resolution[@]}" \
    -nolisten tcp -r -noreset 3> "$number_file" > "$1" 2>&1 &
  display_server=$!
  for i in $(seq 1 100); do
    kill -0 "$display_server" 2>/dev/null || break
    if [ -s "$number_file" ]; then
      export DISPLAY=":$(tr -dc '0-9' < "$number_file")"
      if xdpyinfo > /dev/null 2>&1; then
        rm -f "$number_file"
        [ -z "${2:-}" ] || xprop -root -f RESOURCE_MANAGER 8s \
          -set RESOURCE_MANAGER "$(printf 'Xft.dpi:\t%s\n' "$dpi")"
        return 0
      fi
    fi
    sleep 0.1
  done
  kill "$display_server" 2>/dev/null
  rm -f "$number_file"
  return 1
}

# find_window SECONDS: sets window to the downloader's window once it is shown (its title
# begins "Drovana"); returns 1 when it is not shown within SECONDS.
find_window() {
  local i
  window=""
  for i in $(seq 1 $(( $1 * 10 ))); do
    window=$(xdotool search --name 'Drovana' 2>/dev/null | head -n1)
    [ -n "$window" ] && return 0
    sleep 0.1
  done
  return 1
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
