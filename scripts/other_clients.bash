# The other clients the downloader is measured against, as both the benchmark
# (bench/compare.bash) and the lab's anchor players (lab/clients.bash) run them:
# encryption required, TCP only (no uTP), each with a private configuration folder.
# Peer discovery (DHT, local peer discovery, peer exchange) and port mapping (UPnP,
# NAT-PMP): off by default, as the benchmark runs them; on where the caller passes "on",
# as the lab runs them, beside the engine that has them on. Source it; do not run it.

# aria2c over BitTorrent: RC4 required, and it leaves as soon as the file is complete
# (--seed-time=0), as the engine does with the publisher's default document.
aria2_bt_options=(--no-conf --summary-interval=0 --console-log-level=warn --enable-dht=false
  --enable-dht6=false --bt-enable-lpd=false --enable-peer-exchange=false
  --bt-require-crypto=true --bt-min-crypto-level=arc4 --seed-time=0)
# What turns aria2c's peer discovery on when it follows aria2_bt_options (the later of two
# values wins). aria2c has no port mapping.
aria2_discovery_options=(--enable-dht=true --bt-enable-lpd=true --enable-peer-exchange=true)

# finish_marker SCRIPT MARK: SCRIPT, a hook for a client to run when its download is
# complete, writes the time it ran (seconds since the epoch) to MARK; it ignores its
# arguments.
finish_marker() {
  printf '#!/bin/sh\ndate +%%s.%%N > "%s"\n' "$2" > "$1" && chmod +x "$1"
}

# on_or_off [on]: "true" when the argument is "on", else "false".
on_or_off() { [ "${1:-}" = on ] && echo true || echo false; }

# transmission_config DIR DESTINATION [on]: DIR/settings.json, and DIR/finished.sh, the
# finish script that marks DIR/finished. transmission-cli seeds on after finishing until
# it is stopped: the mark tells when it had the whole file.
transmission_config() {
  local config=$1 dest=$2 found
  found=$(on_or_off "${3:-}")
  mkdir -p "$config" || return 1
  cat > "$config/settings.json" <<JSON
{ "dht-enabled": $found, "lpd-enabled": $found, "pex-enabled": $found, "utp-enabled": false,
  "port-forwarding-enabled": $found, "blocklist-enabled": false, "encryption": 2,
  "rename-partial-files": false, "speed-limit-down-enabled": false, "speed-limit-up-enabled": false,
  "download-dir": "$dest" }
JSON
  finish_marker "$config/finished.sh" "$config/finished"
}

# transmission_argv DIR DESTINATION TORRENT [on]: transmission-cli's command line, one
# word a line (-er: encryption required; -M no port mapping, or -m with "on").
transmission_argv() {
  local mapping=-M
  [ "${4:-}" = on ] && mapping=-m
  printf '%s\n' transmission-cli -er "$mapping" -g "$1" -w "$2" -f "$1/finished.sh" "$3"
}

# transmission_run DIR DESTINATION TORRENT: replaces the calling (sub)shell with
# transmission-cli; run it with "&".
transmission_run() {
  local argv
  mapfile -t argv < <(transmission_argv "$@")
  exec "${argv[@]}"
}

# qbittorrent_config PROFILE DESTINATION WEBUI_PORT [on [FINISHED]]: a private profile for
# qbittorrent-nox (encryption forced, TCP only), its Web API on 127.0.0.1:WEBUI_PORT without
# a login from that address; FINISHED: a program it runs when the torrent is complete.
qbittorrent_config() {
  local profile=$1 dest=$2 port=$3 found autorun=false
  found=$(on_or_off "${4:-}")
  [ -n "${5:-}" ] && autorun=true
  mkdir -p "$profile/qBittorrent/config" || return 1
  cat > "$profile/qBittorrent/config/qBittorrent.conf" <<CONF
[LegalNotice]
Accepted=true

[AutoRun]
enabled=$autorun
program=${5:-}

[BitTorrent]
Session\\Encryption=1
Session\\DHTEnabled=$found
Session\\PeXEnabled=$found
Session\\LSDEnabled=$found
Session\\BTProtocol=TCP
Session\\QueueingSystemEnabled=false
Session\\DefaultSavePath=$dest
Session\\Port=18881

[Network]
PortForwardingEnabled=$found

[Preferences]
WebUI\\Enabled=true
WebUI\\Address=127.0.0.1
WebUI\\Port=$port
WebUI\\LocalHostAuth=false
WebUI\\UseUPnP=false
Connection\\UPnP=$found
CONF
}

# qbittorrent_argv PROFILE DESTINATION WEBUI_PORT TORRENT: qbittorrent-nox's command line
# on that profile, one word a line.
qbittorrent_argv() {
  printf '%s\n' qbittorrent-nox --profile="$1" --webui-port="$3" --save-path="$2" --skip-dialog=true "$4"
}

# qbittorrent_run PROFILE DESTINATION WEBUI_PORT TORRENT: replaces the calling (sub)shell
# with qbittorrent-nox; run it with "&".
qbittorrent_run() {
  local argv
  mapfile -t argv < <(qbittorrent_argv "$@")
  exec "${argv[@]}"
}

# qbittorrent_complete WEBUI_PORT: whether the Web API reports the torrent complete.
qbittorrent_complete() {
  curl -s --max-time 2 "http://127.0.0.1:$1/api/v2/torrents/info" 2>/dev/null |
    grep -q '"progress":1[,}]'
}

# qbittorrent_shutdown WEBUI_PORT: asks qbittorrent-nox to end through its Web API.
qbittorrent_shutdown() {
  curl -s --max-time 5 -X POST "http://127.0.0.1:$1/api/v2/app/shutdown" > /dev/null 2>&1
}

# proc_figures PID: "cpu_s peak_rss_mib" of a running process, from /proc (for the clients
# that run until stopped: read just before the stop).
proc_figures() {
  local cpu rss
  cpu=$(awk -v t="$(getconf CLK_TCK)" '{ sub(/.*\) /, ""); printf "%.2f", ($12 + $13) / t }' "/proc/$1/stat" 2>/dev/null)
  rss=$(awk '/^VmHWM:/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status" 2>/dev/null)
  echo "${cpu:-0} ${rss:-0}"
}

# time_figures FILE: "cpu_s peak_rss_mib" from GNU time's "%U %S %M" line (for the clients
# that end by themselves, run under /usr/bin/time -f '%U %S %M' -o FILE).
time_figures() { awk '{ printf "%.2f %.1f", $1 + $2, $3 / 1024 }' "$1"; }
