#!/usr/bin/env bash
# What a publisher does with only the installer and three addresses: kestrin-publish make,
# the servers, kestrin-publish seed, kestrin-publish check, and then a player's download
# with the real engine (lab_player) from what make wrote. The web seed is emptied before
# the download, so the seeder serves all of it. SIGTERM ends the seeder cleanly.
source "$(dirname "$0")/publish_lib.bash"

base=http://$host:$content_port
player=$build/tools/lab_player
[ -x "$player" ] || fail "$player is missing: scripts/build release"
mkdir -p "$work/www/files" "$work/seeder" "$work/home" "$work/dest"
installer=$work/www/files/arvik_setup.exe
head -c $((3 * 1024 * 1024 + 12345)) /dev/urandom >"$installer"
cp "$installer" "$work/seeder/"

publish_site site "$installer" --tracker "http://$host:$tracker_port/announce" \
  --web-seed "$base/files/arvik_setup.exe" \
  --set "config.reportHost=http://$host:$report_port/report" --set "config.reportPort=$report_port"
sed 's/^/  make | /' "$work/site.make"
grep -q "^info-hash: $(cat "$work/site/info-hash")" "$work/site.make" || fail "make did not print the info-hash"
chmod -R a+rX "$work"
make_throwaway_ca || fail "openssl"
start_nginx
start_tracker "$work/site/info-hash"

"$publish" seed "$work/site/arvik_setup.exe.torrent" "$work/seeder" --listen "$host:6881" \
  --status-every 1 --status-file "$work/seed.status" >"$work/seed.out" 2>"$work/seed.err" &
seeder=$!
pids+=("$seeder")
wait_for 30 grep -qs " seeding \"arvik_setup.exe\"" "$work/seed.out" || fail "the seeder did not start"
grep -q "RC4 forced, TCP" "$work/seed.out" || fail "the seeder does not say it forces RC4"

# check sees the whole set-up right, the seeder at the tracker included.
seeder_known() {
  "$publish" check "$base/site" >"$work/check.out" 2>&1 &&
    grep -q "tracker http://$host:$tracker_port/announce: answers for the info-hash (1 seed)" "$work/check.out"
}
wait_for --every 1 20 seeder_known || { sed 's/^/  check | /' "$work/check.out"; fail "check of the good set-up"; }
sed 's/^/  check | /' "$work/check.out"

# The web seed goes: the player's bytes must come from the seeder.
rm "$installer"
HOME=$work/home XDG_DATA_HOME=$work/home/.local/share "$player" "$base/site" "$work/dest" --timeout 60 \
  >"$work/player.out" 2>"$work/player.err" || { cat "$work/player.out"; fail "the download failed"; }
cat "$work/player.out"
cmp -s "$work/seeder/arvik_setup.exe" "$work/dest/arvik_setup.exe" || fail "the download differs"

wait_for 5 grep -q "copies served 1\.[0-9][0-9]" "$work/seed.out" || { cat "$work/seed.out"; fail "no status line with a copy served"; }
kill -TERM "$seeder"
wait_for 15 process_ended "$seeder" || fail "the seeder did not end on SIGTERM"
wait "$seeder"
code=$?
[ "$code" -eq 0 ] || fail "the seeder ended with $code"
tail -n 2 "$work/seed.out" | sed 's/^/  seed | /'
tail -n 2 "$work/seed.out" | head -n1 | grep -q ", stopping$" || fail "no last status line"
tail -n 1 "$work/seed.out" | grep -q " stopped$" || fail "the seeder did not say it stopped"
uploaded=$(sed -n 's/^uploaded=//p' "$work/seed.status")
[ "${uploaded:-0}" -ge $((3 * 1024 * 1024 + 12345)) ] || fail "status file: uploaded=$uploaded"
echo "publish_make_seed_download: ok"
