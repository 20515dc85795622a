# The checks that lab/run makes of its internet-like conditions: before the crowd starts,
# that each one holds (lab_check_conditions), and after it, what they did
# (lab_conditions_after). Sourced by lab/run inside its namespaces; it reads lab/run's
# variables (the players' lines, home routers and delays, the options).

# lab_connects NS ADDRESS PORT SECONDS: whether a TCP connection from NS gets through.
# On a lossy line a lost SYN or SYN-ACK is sent again after 1 s, then 3 s: the checks give
# a connection CHECK_SECONDS, whether they expect it to get through or not.
check_seconds=6
lab_connects() {
  lab_in "$1" timeout "$4" bash -c 'exec 3<>"/dev/tcp/$0/$1"' "$2" "$3" 2>/dev/null
}

# lab_natpmp_address NS GATEWAY: the public address that GATEWAY's NAT-PMP gives, or
# nothing (result code other than 0, or no answer in 2 s).
lab_natpmp_address() {
  lab_in "$1" timeout 2 bash -c '
    exec 3<>"/dev/udp/$0/5351" || exit 1
    printf "\x00\x00" >&3
    head -c 12 <&3 | od -An -tu1' "$2" 2>/dev/null |
    awk 'NF == 12 && $2 == 128 && $3 == 0 && $4 == 0 { printf "%d.%d.%d.%d\n", $9, $10, $11, $12 }'
}

# lab_check_home I: player I behind its home router: a client listening on the player's
# port is reached from the LAN, not from outside; the player's own connections go out;
# for a UPnP router, miniupnpd maps ports (its STUN check passed) and NAT-PMP answers
# with the line's address. Prints "ok" or what failed.
lab_check_home() {
  local i=$1 index lan wan failed=()
  index=$(player_line "$i")
  lan=$(lab_lan_address "$index" 2) wan=$(lab_link_address "$index" 2)
  lab_spawn "p$i" "$work/checks/$i.listener" /dev/null "$lab_bin/lab_report_receiver" "$lan" \
    "$lab_player_port" "$work/checks/$i.state" 30
  local listener=$lab_spawned
  if ! lab_wait 10 "player $i's listener" grep -q LISTENING "$work/checks/$i.listener"; then
    failed+=("no listener")
  elif ! lab_connects "g$i" "$lan" "$lab_player_port" "$check_seconds"; then
    failed+=("not reached from its own LAN")
  elif lab_connects web "$wan" "$lab_player_port" "$check_seconds"; then
    failed+=("reached from outside")
  fi
  lab_stop "$listener"
  LAB_HTTP_SECONDS=$check_seconds lab_http_ok "p$i" "$web_address" "$lab_web_port" /games/arvik/seed/arvik.php ||
    failed+=("no connection out")
  if [ "${player_access[i]}" = upnp ]; then
    if ! lab_wait 15 "miniupnpd of player $i" grep -q "Port forwarding is now enabled" \
        "$work/players/$i/router/miniupnpd.log"; then
      failed+=("miniupnpd maps no port: $(grep -m1 -i 'reserved\|STUN' "$work/players/$i/router/miniupnpd.log")")
    elif [ "$(lab_natpmp_address "p$i" "$(lab_lan_address "$index" 1)")" != "$wan" ]; then
      failed+=("NAT-PMP does not give $wan")
    fi
  fi
  if (( ${#failed[@]} )); then
    local IFS=,
    echo "player $i (${player_access[i]}): ${failed[*]}"
  else
    echo ok
  fi
}

# lab_check_open I: an open player is reached from outside (what lab_check_home expects
# not to happen, so that its check means something).
lab_check_open() {
  local i=$1 index address ok=0
  index=$(player_line "$i")
  address=$(lab_link_address "$index" 2)
  lab_spawn "p$i" "$work/checks/$i.listener" /dev/null "$lab_bin/lab_report_receiver" "$address" \
    "$lab_player_port" "$work/checks/$i.state" 30
  lab_wait 10 "player $i's listener" grep -q LISTENING "$work/checks/$i.listener" &&
    lab_connects web "$address" "$lab_player_port" "$check_seconds" && ok=1
  lab_stop "$lab_spawned"
  (( ok ))
}

# lab_player_address I: where a probe from outside reaches player I's line: the player,
# or its home router.
lab_player_address() { lab_link_address "$(player_line "$1")" 2; }

# lab_fastest_player: the player whose slower direction is the fastest (the loss probe
# takes the least time there).
lab_fastest_player() {
  local i best=0 best_rate=0 rate
  for (( i = 0; i < players; i++ )); do
    rate=$(( player_down[i] < player_up[i] ? player_down[i] : player_up[i] ))
    (( rate > best_rate )) && best=$i best_rate=$rate
  done
  echo "$best"
}

# lab_check_loss: datagrams from the fastest player to the web host and back: each way
# some are lost, and not many more than the rate gives. Enough of them (at least 25
# expected losses each way) that a working rule loses none with a chance of e^-25.
lab_check_loss() {
  local i p count rate port=9999 got sent echoed
  i=$(lab_fastest_player)
  p=$(awk -v l="$loss" 'BEGIN { print l / 100 }')
  count=$(awk -v p="$p" 'BEGIN { n = int(25 / p + 0.5); print (n < 4000) ? 4000 : n }')
  rate=$(( player_up[i] < player_down[i] ? player_up[i] / 2 : player_down[i] / 2 ))
  lab_spawn web "$work/checks/udp.echo" /dev/null "$lab_python" "$lab_dir/udp_probe.py" echo \
    "$web_address" "$port" 120
  local echo_pid=$lab_spawned
  lab_wait 10 "the loss probe's echo" grep -q LISTENING "$work/checks/udp.echo" || return 1
  read -r sent echoed < <(lab_in "p$i" "$lab_python" "$lab_dir/udp_probe.py" send "$web_address" "$port" \
    "$count" "$rate" | sed 's/[a-z]*=//g')
  wait_for -q 5 grep -q got= "$work/checks/udp.echo"
  lab_stop "$echo_pid"
  got=$(sed -n 's/^got=//p' "$work/checks/udp.echo")
  awk -v s="${sent:-0}" -v g="${got:-0}" -v e="${echoed:-0}" -v p="$p" -v i="$i" '
    BEGIN {
      up = s - g; down = g - e; most = 3 * s * p + 10
      printf "loss: %.3g %% a line each way; player %d: %d of %d datagrams lost on the way up (%.2f %%), %d of %d on the way back (%.2f %%)", \
        100 * p, i, up, s, (s ? 100 * up / s : 0), down, g, (g ? 100 * down / g : 0)
      if (s == 0 || up < 1 || down < 1 || up > most || down > most) { print ": does not hold"; exit 1 }
      print ""
    }'
}

# lab_check_delay: the round trip from the web host to one player of each line profile
# is what the lines' delays give (twice the server's and the line's one-way delay), within
# a few milliseconds.
lab_check_delay() {
  local i profile failed=0 expected measured
  declare -A seen
  if (( ${#realtime[@]} )); then
    echo "delay line: at real-time priority (${realtime[*]})"
  else
    echo "delay line: at normal priority (no real-time priority here)"
  fi
  for (( i = 0; i < players; i++ )); do
    profile=${player_profile[i]}
    [ -n "${seen[$profile]:-}" ] && continue
    seen[$profile]=1
    expected=$(awk -v s="$server_delay" -v d="${player_delay[i]}" 'BEGIN { print 2 * (s + d) }')
    measured=$(lab_in web ping -n -q -c 3 -i 0.2 -W 2 "$(lab_player_address "$i")" |
      awk -F'[/ ]' '/^rtt/ { print $7 }')
    if awk -v m="${measured:-0}" -v e="$expected" 'BEGIN { exit !(m != 0 && m >= e - 1 && m <= e + 15) }'; then
      echo "delay: $profile line ${player_delay[i]} ms one way: round trip from the web host $measured ms (min of 3; expected $expected)"
    else
      echo "delay: $profile line ${player_delay[i]} ms one way: round trip from the web host ${measured:-none} ms, expected $expected: does not hold"
      failed=1
    fi
  done
  (( ! failed ))
}

# lab_check_cubic: a connection from player 0 runs CUBIC.
lab_check_cubic() {
  local algorithm
  algorithm=$(lab_in p0 bash -c 'exec 3<>"/dev/tcp/$0/$1" && ss -tin dst "$0" | grep -o -m1 "cubic\|bbr\|reno"' \
    "$web_address" "$lab_web_port" 2>/dev/null)
  echo "congestion control: the players' connections run ${algorithm:-nothing known} (route congctl; the kernel's default $(cat /proc/sys/net/ipv4/tcp_congestion_control))"
  [ "$algorithm" = cubic ]
}

lab_check_conditions() {
  local i failed=0 nat=0 upnp=0 open=-1 checks=()
  # Lines by profile.
  awk -F'\t' 'NR > 1 { n[$2]++; d[$2] = $3; u[$2] = $4; ms[$2] = $5 }
    END { printf "lines:"; for (p in n) printf " %s %d (%g/%g Mbit/s, %g ms)", p, n[p], d[p] / 1000, u[p] / 1000, ms[p]; print "" }' \
    "$work/plan.tsv"
  case $arrival in
    flash) echo "arrivals: flash crowd, every player within 3 s" ;;
    *) echo "arrivals: $arrival, the last player at ${player_arrival[players - 1]} s" ;;
  esac
  # What the run serves on top of the document (--up-rate, --document), so that the
  # run's record names every value the engine was given.
  local extra
  extra=$(lab_served_policy 1 "$up_rate" "${document[@]}" | paste -sd' ')
  if (( document_defaults )); then
    echo "document: the document's defaults${extra:+; on top: $extra}"
  else
    echo "document: docs/recommended-config.json ($(recommended_document_overrides | paste -sd' '))${extra:+; on top: $extra}"
  fi
  echo "peer discovery: DHT, PEX and LSD on for every client that has them; UPnP and NAT-PMP too; TCP only"
  # Home routers, checked side by side.
  for (( i = 0; i < players; i++ )); do
    case ${player_access[i]} in
      nat) nat=$(( nat + 1 )) ;;
      upnp) upnp=$(( upnp + 1 )) ;;
      open) (( open < 0 )) && open=$i ;;
    esac
    [ "${player_access[i]}" = open ] && continue
    lab_check_home "$i" >"$work/checks/$i.home" &
    checks+=($!)
  done
  (( ${#checks[@]} )) && wait "${checks[@]}"
  if (( nat + upnp )); then
    local bad
    bad=$(cat "$work"/checks/*.home | grep -v '^ok$')
    echo "home routers: $nat with NAT and no port mapping, $upnp with miniupnpd (STUN from the web host); each: unreachable from outside, reachable from its LAN, connections out work${bad:+: $bad}"
    [ -z "$bad" ] || failed=1
    if (( open >= 0 )); then
      lab_check_open "$open" && echo "open player $open: reachable from outside" ||
        { echo "open player $open: not reachable from outside: does not hold"; failed=1; }
    fi
  fi
  if nonzero "$loss"; then lab_check_loss || failed=1; fi
  if (( delays )); then lab_check_delay || failed=1; fi
  if [ "$cc" = cubic ]; then lab_check_cubic || failed=1; fi
  (( lab_packets )) && echo "packets: every host sends whole packets (gso_max_segs 1 on its line)"
  (( ! failed ))
}

# lab_conditions_after: the mappings miniupnpd made, the packets the loss rules dropped,
# and the delay line's work, one line each (for the summary).
lab_conditions_after() {
  local i mappings=0 mapped=0
  if (( upnp_routers )); then
    {
      printf 'player\tby\tprotocol\texternal_port\tinternal\tfor\n'
      for (( i = 0; i < players; i++ )); do
        [ "${player_access[i]}" = upnp ] || continue
        # UPnP IGD: "AddPortMapping: ext port 10010 to 198.19.128.10:10010 protocol TCP for:
        # kestrin_downloader1.0.0 ..."; NAT-PMP's successor PCP (libtorrent asks with it
        # first): "PCP MAP: added mapping TCP 10010->198.19.128.10:10010 '...'"; NAT-PMP
        # (transmission): "NAT-PMP port mapping request : 51413->198.19.128.22:51413 tcp
        # lifetime=3600s" (lifetime 0 removes one).
        sed -n -e "s/.*AddPortMapping: ext port \([0-9]*\) to \([0-9.:]*\) protocol \([A-Z]*\) for: \([^ ]*\).*/$i\tUPnP\t\3\t\1\t\2\t\4/p" \
          -e "s/.*PCP MAP: added mapping \([A-Z]*\) \([0-9]*\)->\([0-9.:]*\) .*/$i\tPCP\t\1\t\2\t\3\t/p" \
          -e "s/.*NAT-PMP port mapping request : \([0-9]*\)->\([0-9.:]*\) \([a-z]*\) lifetime=[1-9][0-9]*s.*/$i\tNAT-PMP\t\U\3\E\t\1\t\2\t/p" \
          "$work/players/$i/router/miniupnpd.log"
      done
    } >"$out/mappings.tsv"
    mappings=$(( $(wc -l <"$out/mappings.tsv") - 1 ))
    mapped=$(awk -F'\t' 'NR > 1 { seen[$1] = 1 } END { print length(seen) }' "$out/mappings.tsv")
    local by
    by=$(awk -F'\t' 'NR > 1 { n[$2 " " $3]++ } END { for (k in n) printf "%s%s %d", (s++ ? ", " : ""), k, n[k] }' "$out/mappings.tsv")
    echo "port mappings: $mappings made${by:+ ($by)}, for $mapped of $upnp_routers players behind UPnP routers (mappings.tsv)"
  fi
  if nonzero "$loss"; then
    # The loss rules' counters ("-i rN": from the player, "-o rN": to it) against the
    # packets the players' lines carried (the router's ends: received from the players
    # before the rules, sent to them after).
    {
      lab_in "$lab_router" iptables -w -L FORWARD -v -x -n
      lab_in "$lab_router" cat /proc/net/dev
    } | awk -v first="$first_player_link" -v probe="$probe_line" '
      $3 == "DROP" && /statistic/ { if ($6 != "*") up += $1; else down += $1 }
      $1 ~ /^r[0-9]+:$/ { n = substr($1, 2) + 0; if (n >= first && n < probe) { rx += $3; tx += $11 } }
      END { printf "loss during the crowd: %.2f %% of the packets from the players (%d of %d), %.2f %% of those to them (%d of %d)\n",
              rx ? 100 * up / rx : 0, up, rx, (tx + down) ? 100 * down / (tx + down) : 0, down, tx + down }'
  fi
  if [ -n "$delayer_pid" ]; then
    # SIGINT: ping ends with its output written out (SIGTERM would lose what it buffers).
    kill -INT "$probe_pid" 2>/dev/null
    wait_for -q 5 process_ended "$probe_pid"
    lab_stop "$probe_pid"
    awk -F'time=' 'NF == 2 { t = $2 + 0; n++; sum += t; sq += t * t; if (!min || t < min) min = t; if (t > max) max = t }
      END { if (n) printf "delay line under the crowd: %d pings between two idle hosts on 10 ms lines (40 ms expected): min %.1f, mean %.1f, max %.1f ms, sd %.1f\n", n, min, sum / n, max, sqrt(sq / n - (sum / n) ^ 2) }' \
      "$work/state/probe.ping"
    local cpu
    cpu=$(awk -v t="$(getconf CLK_TCK)" '{ sub(/.*\) /, ""); printf "%.2f", ($12 + $13) / t }' "/proc/$delayer_pid/stat" 2>/dev/null)
    lab_stop "$delayer_pid"
    echo "delay line: $(tail -n1 "$work/state/delayer.out"), ${cpu:-?} CPU s"
  fi
}
