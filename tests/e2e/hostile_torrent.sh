#!/usr/bin/env bash
# The torrent's file paths are hostile: "..", an absolute path, a 300-character name and
# names made only of dots. The download completes, nothing is written outside the
# destination, and the installer started is one inside it.
source "$(dirname "$0")/e2e_lib.bash"

make_installer 1
unique=$$
python3 "$here/hostile_torrent.py" "$work/payload/Setup.exe" "$work/payload" "$work/hostile.torrent" \
  "$work/absolute-$unique.txt" "$unique" || fail "could not make the torrent"
# The peer seeds it from the payload folder, where its files are "<index>".
start_swarm --no-web-seed --torrent "$work/hostile.torrent"
start_display
start_downloader
press_start
wait_exit 60
[ "$exit_code" -eq 0 ] || fail "exit code $exit_code"

# None of the hostile names lies outside the destination (the seed's files are "<index>").
escaped=$(find "$work" /tmp / -maxdepth 2 -name "*-$unique.*" -not -path "$work/dest/*" 2>/dev/null)
[ -z "$escaped" ] || fail "written outside the destination: $escaped"

# The library drops ".." elements, joins an absolute path into one name, cuts a long
# name and keeps "..." as an ordinary name. The installer started is the torrent's first
# ".exe", "../../escape-N.exe", at its place inside the destination.
cmp -s "$work/payload/Setup.exe" "$work/dest/game/Setup.exe" || fail "the download differs"
in_order "launch:$work/dest/game/escape-$unique.exe"
installer_ran "$work/dest/game"
echo "hostile_torrent: ok"
