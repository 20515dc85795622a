#!/usr/bin/env bash
# kestrin-publish check against nginx and opentracker: one case per mistake a publisher
# makes, each with its exit code and the line that names it. Every document but the
# faulty ones is written by kestrin-publish make.
source "$(dirname "$0")/publish_lib.bash"

base=http://$host:$content_port
mkdir -p "$work/www/files" "$work/www/other"
installer=$work/www/files/arvik_setup.exe
head -c $((4 * 1024 * 1024)) /dev/urandom >"$installer"
# Another file of the same size, where a web seed serves it.
head -c $((4 * 1024 * 1024)) /dev/urandom >"$work/www/other/arvik_setup.exe"

trackers=(--tracker "http://$host:$tracker_port/announce" --tracker "udp://$host:$tracker_port")
report=(--set "config.reportHost=http://$host:$report_port/report" --set "config.reportPort=$report_port")
publish_site good "$installer" "${trackers[@]}" --web-seed "$base/files/arvik_setup.exe" "${report[@]}"
publish_site otherfile "$installer" "${trackers[@]}" --web-seed "$base/other/arvik_setup.exe" "${report[@]}"
publish_site noranges "$installer" "${trackers[@]}" --web-seed "http://$host:$no_ranges_port/files/arvik_setup.exe" "${report[@]}"
# Another piece size, another info-hash: one the tracker does not list.
publish_site unlisted "$installer" "${trackers[@]}" --web-seed "$base/files/arvik_setup.exe" "${report[@]}" --piece-size 16
for name in unknownkey wrongtype outofrange; do
  mkdir -p "$work/www/$name" && cp -r "$work/good/games" "$work/www/$name/"
done
edit_document unknownkey 'd["configuration"]["settings"]["num_wnat"] = "50"'
edit_document wrongtype 'd["configuration"]["settings"]["num_want"] = "50x"'
edit_document outofrange 'd["configuration"]["config"]["reportPort"] = "70000"'
mkdir -p "$work/www/large/games/arvik/seed"
head -c $((65 * 1024 * 1024)) /dev/zero | tr '\0' ' ' >"$work/www/large/games/arvik/seed/arvik.php"
cat "$work/good/info-hash" "$work/otherfile/info-hash" "$work/noranges/info-hash" >"$work/whitelist"
chmod -R a+rX "$work"

make_throwaway_ca || fail "openssl could not make the throwaway CA"
start_nginx
start_tracker "$work/whitelist"
# A server that takes the connection and never answers.
python3 -c 'import socket
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 8099))
s.listen(8)
held = []
while True:
    held.append(s.accept()[0])' >"$work/stall.out" 2>"$work/stall.err" &
pids+=($!)
wait_for 10 bash -c "exec 3<>/dev/tcp/$host/8099" 2>/dev/null || fail "the stalling server did not come up"

# name | base address | check's options | exit code | the line that names the fault (grep -E)
cases=(
  "good set-up|$base/good||0|^0 errors, 0 warnings: exit code 0$"
  "another file of the same size|$base/otherfile||2|^error: +web seed $base/other/arvik_setup.exe: piece 0 \(bytes 0-65535\) differs from the torrent"
  "web seed without Range|$base/noranges||2|^error: +web seed http://$host:$no_ranges_port/files/arvik_setup.exe: answers a Range request with the whole file \(HTTP 200\)"
  "torrent not whitelisted|$base/unlisted||2|^error: +tracker http://$host:$tracker_port/announce: refuses the torrent: \"Requested download is not authorized for use with this tracker.\""
  "unknown key|$base/unknownkey||1|^warning: settings.num_wnat: is not a key the downloader knows: it ignores it \(did you mean num_want\?\)"
  "wrong type|$base/wrongtype||2|^error: +settings.num_want: \"50x\" is not a whole number: players' downloaders ignore it and use 200"
  "value out of range|$base/outofrange||2|^error: +config.reportPort: \"70000\" is out of range \(a port is 0 to 65535\)"
  "unknown certificate authority|https://$host:$https_port/good||2|^error: +document: from https://$host:$https_port/good/games/arvik/seed/arvik.php\?x=[0-9]+: the server's certificate is not trusted"
  "document too large|$base/large||2|^error: +document: from .*: the document is larger than the downloader's limit of 64.0 MiB"
  "server that stalls|http://$host:8099|--timeout 3|2|^error: +document: from .*: no whole document within 3 s"
)
failed=0
for c in "${cases[@]}"; do
  IFS='|' read -r name url options want pattern <<<"$c"
  # shellcheck disable=SC2086
  "$publish" check "$url" $options >"$work/check.out" 2>&1
  got=$?
  line=$(grep -E -m1 -- "$pattern" "$work/check.out")
  printf '%-30s exit %d (want %d): %s\n' "$name" "$got" "$want" "${line:-(no line names it)}"
  if [ "$got" != "$want" ] || [ -z "$line" ]; then
    sed 's/^/    | /' "$work/check.out"
    failed=1
  fi
done
[ "$failed" -eq 0 ] || fail "check missed a fault"

# The same set-up for a script: one JSON object with the exit code.
"$publish" check "$base/wrongtype" --json >"$work/check.json"
[ $? -eq 2 ] || fail "--json: exit code"
python3 -c 'import json, sys
d = json.load(open(sys.argv[1]))
assert d["exit_code"] == 2 and d["errors"] >= 1, d
assert any(f["topic"] == "settings.num_want" and f["severity"] == "error" for f in d["findings"]), d' \
  "$work/check.json" || fail "--json: not the object expected"
echo "publish_check_faults: ok"
