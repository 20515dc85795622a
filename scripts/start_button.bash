# Pressing the window's Start button from a script, on an X display. Source it.
#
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
