# How lab/run starts a player, for every client the lab runs: what the crowd's waiter
# (lab/crowd.py) is to run in the player's namespace, how it learns that the player has
# the whole installer, and how the player is ended after that. Source it (lab_lib.bash
# does); do not run it.
#
# Every client runs with peer discovery (DHT, local peer discovery, peer exchange) and
# port mapping (UPnP, NAT-PMP) on where it has them, as the engine has them, and over TCP
# only, as the engine runs; the other settings are the benchmark's
# (scripts/other_clients.bash).
source "$lab_top/scripts/other_clients.bash"

# lab_client_start CLIENT NS STATE DEST FILE ID MARKS TIMEOUT TORRENT URL BASE SEEDS
# Prepares the client's state in STATE (its home, configuration and completion hook) and
# prints one line for crowd.py's plan: MARK, STOP and the command, tab-separated.
#   NS: the player's namespace; DEST: its download folder, FILE the installer's name in
#   it; ID: the player's number, which the hook writes into the fifo MARKS; TIMEOUT: s;
#   TORRENT: the lab's torrent; URL: the installer on the web seed (http); BASE: the
#   content server's base address (engine); SEEDS: 1 when the engine's player seeds on
#   after its download (its document's seedingDuration).
lab_client_start() {
  local client=$1 ns=$2 state=$3 dest=$4 file=$5 id=$6 marks=$7 timeout=$8 torrent=$9
  local url=${10} base=${11} seeds=${12}
  local hook=$state/finished.sh mark=hook stop=- argv
  mkdir -p "$state/home" "$dest" || return 1
  # The completion hook: the player's number into the waiter's fifo.
  printf '#!/bin/sh\necho %s >%s\n' "$id" "$marks" >"$hook" && chmod +x "$hook" || return 1
  case $client in
    engine)
      # The window's workflow reaches its hand-off after finish (report, any seeding): for
      # a player that seeds on, the download's end is the poll that saw it complete.
      mark=line:handoff
      (( seeds )) && mark=line:complete
      argv=("$lab_bin/lab_player" "$base" "$dest" --timeout "$timeout") ;;
    http)
      mark=exit
      argv=(curl -sS --fail -o "$dest/$file" "$url") ;;
    aria2c)
      argv=(aria2c "${aria2_bt_options[@]}" "${aria2_discovery_options[@]}" --dir="$dest"
            --on-bt-download-complete="$hook" "$torrent") ;;
    transmission)
      transmission_config "$state/transmission" "$dest" on || return 1
      cp "$hook" "$state/transmission/finished.sh"
      mapfile -t argv < <(transmission_argv "$state/transmission" "$dest" "$torrent" on)
      stop=INT ;;
    qbittorrent)
      qbittorrent_config "$state/qbittorrent" "$dest" 18080 on "$hook" || return 1
      mapfile -t argv < <(qbittorrent_argv "$state/qbittorrent" "$dest" 18080 "$torrent")
      stop=TERM ;;
    *) return 1 ;;
  esac
  local words=(ip netns exec "$ns" env "HOME=$state/home" "XDG_DATA_HOME=$state/home/.local/share" "${argv[@]}")
  local IFS=$'\t'
  printf '%s\t%s\t%s\n' "$mark" "$stop" "${words[*]}"
}

# lab_client_programs CLIENT: the programs the client needs besides the lab's own.
lab_client_programs() {
  case $1 in
    engine) ;;
    http) echo curl ;;
    aria2c) echo aria2c ;;
    transmission) echo transmission-cli ;;
    qbittorrent) echo qbittorrent-nox ;;
    *) return 1 ;;
  esac
}

# lab_client_result RESULT_LINE: the engine's player's own fields (ok, step, code,
# redundant_bytes, file_errors) from its last line; empty for the other clients.
lab_client_result() {
  grep '^ok=' "$1" 2>/dev/null | tail -n1
}
