#!/usr/bin/env bash
# The destination folder is lost mid-download, in two ways; each time the player gets
# the file-error box, no installer starts and nothing crashes.
#   read-only: the folder's file system turns read-only while the download is paused
#     (files open for writing keep a remount from happening); Resume meets it. The window
#     stays usable and closes normally.
#   removed: the folder is removed while the download runs. What was downloaded is gone,
#     so nothing is reported complete; Resume downloads it all again, byte-exact.
#   removed-late: the same at about 90 % of a 128 MiB installer, and a measurement: the
#     peak of the downloader's file-backed resident memory (RssFile) in the download
#     before the loss and in the download again after it. The pages written are released
#     every few MiB both times; were they released again only past the old 90 %, the
#     second peak would hold most of the installer.
#   destination_lost.sh BUILD_DIR [CASE]: without CASE, all three.
if [ $# -lt 2 ]; then
  for c in read-only removed removed-late; do bash "$0" "$1" "$c" || exit 1; done
  exit 0
fi
E2E_OWN_MOUNTS=1
source "$(dirname "$0")/e2e_lib.bash"
case_name=$2

# Per case: the installer's size (MiB), the seeder's rate (bytes/s), and how much has
# arrived (512-byte blocks) when the folder is lost.
case $case_name in
  read-only | removed) size_mib=8 seed_rate=1000000 lose_at_blocks=2048 ;;  # 1 MiB
  removed-late) size_mib=128 seed_rate=16000000 lose_at_blocks=$(( 128 * 2048 * 9 / 10 )) ;;
  *) echo "unknown case: $case_name" >&2; exit 2 ;;
esac

prepare_read_only() {
  # A bind mount of the folder onto itself, which can be made read-only later.
  mount --bind "$work/dest" "$work/dest" || fail "cannot bind-mount the destination"
}
prepare_removed() { :; }
prepare_removed_late() { :; }

lose_read_only() {
  click_until "Pause is clicked"
  # The library closes the files shortly after the pause.
  wait_for -q --every 0.2 10 remount_read_only || fail "read-only: the folder could not be remounted read-only"
  touch "$work/dest/probe" 2> /dev/null && fail "read-only: the folder is still writable"
  click_until "Resume is clicked"
}
remount_read_only() { mount -o remount,bind,ro "$work/dest" 2> /dev/null; }
lose_removed() { rm -rf "$work/dest" && [ ! -e "$work/dest" ] || fail "removed: the folder is still there"; }
lose_removed_late() {
  echo "${EPOCHREALTIME/[.,]/}" > "$work/lost.at"
  lose_removed
}

after_read_only() { closes_normally; }
after_removed() {
  click_until "Resume is clicked"
  wait_exit 120
  [ "$exit_code" -eq 0 ] || fail "$case_name: exit code $exit_code"
  cmp -s "$work/payload/Setup.exe" "$work/dest/Setup.exe" || fail "$case_name: the download differs"
}
after_removed_late() {
  after_removed
  report_rss_file
}

# The downloader's RssFile (KiB), with the time, every 0.1 s until it ends.
sample_rss_file() {
  local pid=$1 kib
  while kib=$(sed -n 's/^RssFile:[[:space:]]*\([0-9]*\).*/\1/p' "/proc/$pid/status" 2>/dev/null) && [ -n "$kib" ]; do
    echo "${EPOCHREALTIME/[.,]/} $kib"
    sleep 0.1
  done
}
report_rss_file() {
  local lost before after
  lost=$(cat "$work/lost.at")
  read -r before after < <(awk -v lost="$lost" \
    '$1 < lost { if ($2 > b) b = $2 } $1 >= lost { if ($2 > a) a = $2 } END { print b + 0, a + 0 }' \
    "$work/rss.log")
  echo "destination_lost $case_name: peak RssFile $before KiB before the loss, $after KiB downloading again" \
       "(installer $size_mib MiB; load: $(cut -d' ' -f1-3 /proc/loadavg))"
  [ "$before" -gt 0 ] && [ "$after" -gt 0 ] || fail "$case_name: no RssFile samples"
  # Released every few MiB: the second download holds about what the first did.
  (( after <= before + 32 * 1024 )) || fail "$case_name: the pages written after the loss were kept ($after KiB)"
}

make_installer "$size_mib"
"prepare_${case_name//-/_}"
# The library waits min_reconnect_time before it dials a peer again after a pause; kept short.
# Without rate_limit_ip_overhead false, the document's default upload limit also holds the
# download from the seeder near 3.7 MiB/s, with stalls (docs/recommended-document.md): the
# late case then took 25-35 s to reach its 90 % and up to 100 s to download again, close
# to the waits below on a loaded machine.
start_swarm --no-web-seed --seed-rate "$seed_rate" settings.min_reconnect_time=1 \
  settings.rate_limit_ip_overhead=false
start_display
start_downloader
sample_rss_file "$downloader" > "$work/rss.log" &
pids+=("$!")
press_start
# Under way: the late case needs about 115 MiB at 16 MB/s (about 7 s); the deadline leaves
# room for a loaded machine's start-up, and a download that never gets there fails.
blocks_arrived() { [ "$(stat -c %b "$work/dest/Setup.exe" 2>/dev/null || echo 0)" -ge "$lose_at_blocks" ]; }
wait_for 60 while_running blocks_arrived || fail "$case_name: the download did not get under way"
traced "THREAD UPDATE: call askForInstall" && fail "$case_name: complete before the folder was lost"
"lose_${case_name//-/_}"

wait_traced "showMessage: 下载时发生文件错误" 30
traced "THREAD UPDATE: call askForInstall" && fail "$case_name: the download was reported complete"
close_box
traced "launch:" && fail "$case_name: an installer was started"
"after_${case_name//-/_}"
echo "destination_lost $case_name: ok"
