# Shared helpers of the launch-day lab. Source it; do not run it.
#
# Every function that touches the network expects to run inside the lab's own private
# network namespace (lab/run puts itself there): the namespaces made here are children of
# that one and vanish with it.
lab_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
lab_top=$(cd "$lab_dir/.." && pwd)
lab_build=${LAB_BUILD:-$lab_top/build/release}
lab_bin=$lab_build/tools
source "$lab_top/scripts/harness.bash"
source "$lab_dir/clients.bash"
# Debian's python3 (the lab's helpers use only its standard library; lab/compare's plot
# needs Debian's matplotlib).
lab_python=/usr/bin/python3

# The publisher's web host (nginx, opentracker, report receiver) is link 0; seeders and
# players follow. Each link is a /30 out of 198.18.0.0/15 (router .1, host .2), at the
# start of a /24 of its own (lab_link_address).
lab_router=lab-router
lab_web_port=8080
lab_webseed_port=8082
lab_tracker_port=6969
lab_report_port=8081
# The document's upRate when it does not say (bytes/s); the engine's default.
lab_document_up_rate=102400
# Download cap of the publisher's hosts: their uploads are what the lab shapes.
lab_publisher_down_mbit=1000
# Upload of the web host's other servers (the document, the tracker, the report receiver),
# apart from the web seed's.
lab_publisher_services_mbit=1000
# The home side of the home routers: link INDEX's LAN is lab_link_address of INDEX plus
# this, from 198.19.128.0 on (so at most lab_max_links links, clear of the STUN server's
# second address).
lab_lan_offset=384
lab_max_links=127
# The STUN server's second address (on the web host): miniupnpd asks it from both.
lab_stun_alternate=198.19.255.254
# The port every player's client listens on, and the one the checks try from outside.
lab_player_port=10010

lab_pids=()
# The publisher's own command: its seeder is the lab's.
lab_publish_command=$lab_build/src/publish/kestrin-publish

lab_log() { printf 'lab: %s\n' "$*" >&2; }
lab_die() { lab_log "$*"; exit 1; }

# lab_installed_libtorrent: the file of the libtorrent the lab's programs load.
lab_installed_libtorrent() {
  realpath "$(ldconfig -p | awk '/libtorrent-rasterbar\.so\.2\.0 / { print $NF; exit }')"
}

# lab_run_client LAB_RUN_OPTIONS...: lab/run's --client among them (default engine).
lab_run_client() {
  local client=engine a b
  for (( a = 1; a <= $#; a++ )); do
    [ "${!a}" = --client ] && { b=$(( a + 1 )); client=${!b}; }
  done
  printf '%s\n' "$client"
}

# lab_players_comm CLIENT: the name the kernel keeps (at most 15 characters) for the
# client's players' processes; fails for a client the lab does not know.
lab_players_comm() {
  local program
  program=$(lab_client_programs "$1") || return 1
  program=${program:-lab_player}
  printf '%s\n' "${program:0:15}"
}

# lab_link_address INDEX END: END 1 for the router's end, 2 for the host's. Link INDEX is
# the first /30 of the INDEXth /24 of 198.18.0.0/15: on the internet a launch's players
# come from many networks, and libtorrent's DHT admits one node of a /24 into a bucket of
# its routing table and into a search (with every link in one /24 the players' routing
# tables held at most one node, and their lookups never settled).
lab_link_address() {
  local n=$(( $1 * 256 + $2 ))
  printf '198.%d.%d.%d' $(( 18 + n / 65536 )) $(( n / 256 % 256 )) $(( n % 256 ))
}

lab_in() { local ns=$1; shift; ip netns exec "$ns" "$@"; }

# lab_enter_private_net: the mount and network set-up for `ip netns` inside the lab's
# private namespace (see the namespace notes of this lab: a tmpfs on /run/netns keeps
# the names apart from the machine's).
lab_enter_private_net() {
  mount --make-rprivate / || return 1
  mkdir -p /run/netns && mount -t tmpfs none /run/netns || return 1
  ip link set lo up
}

lab_make_router() {
  ip netns add "$lab_router" || return 1
  ip -n "$lab_router" link set lo up
  lab_in "$lab_router" sysctl -qw net.ipv4.ip_forward=1
}

# Whether the hosts hand the links whole packets (1) or segments of up to 64 kB as a veth
# takes them with segmentation offload (0, the default). lab/run sets it for a lossy run:
# a dropped 64 kB segment would be some 45 packets lost at once.
lab_packets=0

# lab_shape NS DEV KBIT [PORT PORT_KBIT]: caps what DEV sends at KBIT with one htb class;
# with PORT, what DEV sends from that TCP port goes through a class of its own capped at
# PORT_KBIT, the rest through the first. Each leaf queue holds about 100 ms at its rate,
# and at least 200 kB (three of the 64 kB segments a veth hands over with segmentation
# offload) or, when the hosts send whole packets, 15 of them; the default pfifo of 1000
# packets held seconds.
lab_shape() {
  local ns=$1 dev=$2 kbit=$3 port=${4:-} port_kbit=${5:-}
  tc -n "$ns" qdisc add dev "$dev" root handle 1: htb default 1 &&
    lab_shape_class "$ns" "$dev" 1 "$kbit" || return 1
  [ -n "$port" ] || return 0
  lab_shape_class "$ns" "$dev" 2 "$port_kbit" &&
    tc -n "$ns" filter add dev "$dev" parent 1: protocol ip u32 match ip sport "$port" 0xffff flowid 1:2
}

# lab_shape_class NS DEV MINOR KBIT: htb class 1:MINOR of DEV at KBIT and its leaf queue.
lab_shape_class() {
  local ns=$1 dev=$2 minor=$3 kbit=$4
  local limit=$(( kbit * 1000 / 8 / 10 )) least=200000
  (( lab_packets )) && least=$(( 15 * 1514 ))
  (( limit < least )) && limit=$least
  tc -n "$ns" class add dev "$dev" parent 1: classid "1:$minor" htb rate "${kbit}kbit" ceil "${kbit}kbit" quantum 60000 &&
    tc -n "$ns" qdisc add dev "$dev" parent "1:$minor" handle "${minor}0:" bfifo limit "$limit"
}

# lab_link NS INDEX: a point-to-point link from namespace NS to the router (NS's end
# "hINDEX" with .2 of the link's /30, the router's "rINDEX" with .1), NS's default route
# through it.
lab_link() {
  local ns=$1 index=$2
  local host_dev="h$index" router_dev="r$index"
  ip link add "$host_dev" netns "$ns" type veth peer name "$router_dev" netns "$lab_router" || return 1
  ip -n "$ns" addr add "$(lab_link_address "$index" 2)/30" dev "$host_dev"
  ip -n "$ns" link set "$host_dev" up
  (( lab_packets )) && ip -n "$ns" link set "$host_dev" gso_max_segs 1
  ip -n "$ns" route add default via "$(lab_link_address "$index" 1)"
  ip -n "$lab_router" addr add "$(lab_link_address "$index" 1)/30" dev "$router_dev"
  ip -n "$lab_router" link set "$router_dev" up
}

# lab_add_host NS INDEX DOWN_KBIT UP_KBIT [PORT PORT_KBIT]: a host namespace on its own
# point-to-point link to the router, shaped both ways: the host's end caps its upload (and
# what it sends from PORT apart, at PORT_KBIT: lab_shape), the router's end its download.
lab_add_host() {
  local ns=$1 index=$2 down=$3 up=$4
  ip netns add "$ns" || return 1
  ip -n "$ns" link set lo up
  lab_link "$ns" "$index" || return 1
  lab_shape "$ns" "h$index" "$up" "${@:5}" && lab_shape "$lab_router" "r$index" "$down"
}

# lab_lan_address INDEX END: the home side of link INDEX's home router, END 1 for the
# router, 2 for the player.
lab_lan_address() { lab_link_address $(( lab_lan_offset + $1 )) "$2"; }

# lab_add_home ROUTER_NS PLAYER_NS INDEX DOWN_KBIT UP_KBIT UPNP: a home router on line
# INDEX (the line shaped as lab_add_host shapes a host's) with the player behind it, on a
# LAN link of its own ("lINDEX" on the router's side, "hINDEX" on the player's). The home
# router masquerades the player's connections and drops every connection from outside
# that no port mapping lets in. UPNP 1: it runs miniupnpd, whose chains the firewall
# jumps to (lab_start_miniupnpd starts it).
lab_add_home() {
  local router=$1 player=$2 index=$3 down=$4 up=$5 upnp=$6
  lab_add_host "$router" "$index" "$down" "$up" || return 1
  lab_in "$router" sysctl -qw net.ipv4.ip_forward=1
  ip netns add "$player" || return 1
  ip -n "$player" link set lo up
  ip link add "l$index" netns "$router" type veth peer name "h$index" netns "$player" || return 1
  ip -n "$router" addr add "$(lab_lan_address "$index" 1)/30" dev "l$index"
  ip -n "$router" link set "l$index" up
  ip -n "$player" addr add "$(lab_lan_address "$index" 2)/30" dev "h$index"
  ip -n "$player" link set "h$index" up
  ip -n "$player" route add default via "$(lab_lan_address "$index" 1)"
  lab_home_firewall "h$index" "l$index" "$upnp" | lab_in "$router" nft -f -
}

# lab_home_firewall WAN LAN UPNP: the home router's nftables rules (on stdout). Forwarded:
# what the LAN started and its replies; from the line, only what a mapping lets in
# (miniupnpd's chains, in table "filter" under its default names). To the router itself
# from the line: no new TCP connection (a silent drop, as home routers do); UDP stays
# open for the replies that miniupnpd's STUN check asks for.
lab_home_firewall() {
  local wan=$1 lan=$2 upnp=$3 jump="" pre="" post=""
  (( upnp )) && jump="jump miniupnpd" pre="jump prerouting_miniupnpd" post="jump postrouting_miniupnpd"
  cat <<EOF
table inet filter {
  chain forward {
    type filter hook forward priority 0; policy drop;
    ct state established,related accept
    iifname "$lan" accept
    $jump
  }
  chain miniupnpd {
  }
  chain input {
    type filter hook input priority 0; policy accept;
    iifname "$wan" ip protocol tcp ct state new drop
  }
  chain prerouting {
    type nat hook prerouting priority -100; policy accept;
    $pre
  }
  chain postrouting {
    type nat hook postrouting priority 100; policy accept;
    $post
    oifname "$wan" masquerade
  }
  chain prerouting_miniupnpd {
  }
  chain postrouting_miniupnpd {
  }
}
EOF
}

# lab_start_miniupnpd ROUTER_NS INDEX WORK STUN: miniupnpd on home router ROUTER_NS (line
# INDEX), UPnP IGD and NAT-PMP for the LAN, its log in WORK/miniupnpd.log. Debian's
# miniupnpd 2.3.1 counts the line's address (198.18.0.0/15) as reserved and then refuses
# every mapping; it has no setting that allows a reserved address (ext_ip= with one is an
# error), but with ext_perform_stun it asks a STUN server for its public address and
# maps ports when the server finds its line unfiltered. STUN: the lab's STUN server
# (stund on the web host, with a second address for the CHANGE-REQUEST tests).
lab_start_miniupnpd() {
  local router=$1 index=$2 work=$3 stun=$4
  mkdir -p "$work" || return 1
  cat >"$work/miniupnpd.conf" <<EOF
ext_ifname=h$index
listening_ip=l$index
enable_upnp=yes
enable_natpmp=yes
ext_perform_stun=yes
ext_stun_host=$stun
ext_stun_port=3478
secure_mode=yes
system_uptime=no
lease_file=$work/leases
uuid=$(printf '00000000-0000-4000-8000-%012d' "$index")
allow 1024-65535 $(lab_lan_address "$index" 2)/32 1024-65535
deny 0-65535 0.0.0.0/0 0-65535
EOF
  lab_spawn "$router" "$work/miniupnpd.out" "$work/miniupnpd.log" miniupnpd -f "$work/miniupnpd.conf" \
    -d -P "$work/miniupnpd.pid"
}

# lab_spawn NS OUT ERR CMD...: starts CMD in NS in the background, keeps its pid for the
# clean-up and leaves it in lab_spawned.
lab_spawn() {
  local ns=$1 out=$2 err=$3; shift 3
  ip netns exec "$ns" "$@" >"$out" 2>"$err" &
  lab_spawned=$!
  lab_pids+=("$lab_spawned")
}

# lab_start_seeder NS TORRENT FOLDER ADDRESS STATE_FILE MAX_SECONDS [SEED_OPTION...]: a
# publisher's seeder, `kestrin-publish seed` with its own defaults (LAB_SEEDER_OPTIONS, when
# set, adds options for a measurement), in NS on ADDRESS:6881; STATE_FILE gets its
# "uploaded=" count. Its output goes to STATE_FILE.out and .err; its pid to lab_spawned.
lab_start_seeder() {
  local ns=$1 torrent=$2 folder=$3 address=$4 state=$5 seconds=$6; shift 6
  # shellcheck disable=SC2086
  lab_spawn "$ns" "$state.out" "$state.err" "$lab_publish_command" seed "$torrent" "$folder" \
    --listen "$address:6881" --status-file "$state" --status-every 10 --max-seconds "$seconds" \
    "$@" ${LAB_SEEDER_OPTIONS:-}
}

# lab_wait SECONDS WHAT CMD...: runs CMD (its output hidden) every 0.2 s until it
# succeeds; fails after SECONDS, naming WHAT in the lab's log.
lab_wait() {
  local seconds=$1 what=$2; shift 2
  wait_for -q --every 0.2 "$seconds" lab_quietly "$@" && return 0
  lab_log "gave up after ${seconds} s waiting for $what"
  return 1
}
lab_quietly() { "$@" >/dev/null 2>&1; }

# lab_stop PID...: SIGTERM, up to 5 s for them to end, then SIGKILL.
lab_stop() {
  local pid
  for pid in "$@"; do kill -TERM "$pid" 2>/dev/null; done
  wait_for -q --every 0.2 5 lab_all_ended "$@"
  for pid in "$@"; do kill -KILL "$pid" 2>/dev/null; done
  for pid in "$@"; do wait "$pid" 2>/dev/null; done
  return 0
}
lab_all_ended() {
  local pid
  for pid in "$@"; do process_ended "$pid" || return 1; done
}

lab_stop_all() {
  (( ${#lab_pids[@]} )) && lab_stop "${lab_pids[@]}"
  lab_pids=()
}

# lab_http_get NS ADDRESS PORT TARGET: the whole reply of one HTTP/1.0 GET, within 3 s
# (LAB_HTTP_SECONDS).
lab_http_get() {
  lab_in "$1" timeout "${LAB_HTTP_SECONDS:-3}" bash -c '
    exec 3<>"/dev/tcp/$0/$1" || exit 1
    printf "GET %s HTTP/1.0\r\nHost: %s\r\n\r\n" "$2" "$0" >&3
    cat <&3' "$2" "$3" "$4"
}

# lab_http_ok NS ADDRESS PORT TARGET: whether the reply's status is 200. The whole reply is
# read: a reader that stopped at the status line would leave the reply's sender to a
# SIGPIPE, which pipefail turns into a failure whenever the reply outruns the reader.
lab_http_ok() { lab_http_get "$@" | awk 'NR == 1 { ok = / 200 / } END { exit !ok }'; }

# lab_tracker_seeds NS ADDRESS PORT INFO_HASH: the number of seeds the tracker's scrape
# names for the torrent.
lab_tracker_seeds() {
  local escaped
  escaped=$(printf '%s' "$4" | sed 's/../%&/g')
  lab_http_get "$1" "$2" "$3" "/scrape?info_hash=$escaped" | grep -ao '8:completei[0-9]*e' |
    sed 's/8:completei\([0-9]*\)e/\1/'
}

# lab_nginx_conf WORK NAME ADDRESS PORT: the configuration of nginx instance NAME serving
# WORK/www, in the foreground, every file of its own under WORK/NAME, and an access log of
# bytes per reply. The lab runs two on the web host: the content server (the document)
# and the web seed (the installer), so that a fault run can stop the web seed alone.
lab_nginx_conf() {
  local work=$1 name=$2 address=$3 port=$4
  cat <<EOF
daemon off;
worker_processes 1;
pid $work/$name/nginx.pid;
error_log $work/$name/error.log warn;
events { worker_connections 4096; }
http {
  log_format lab_bytes '\$request_uri \$status \$body_bytes_sent';
  access_log $work/$name/access.log lab_bytes;
  client_body_temp_path $work/$name/body;
  proxy_temp_path $work/$name/proxy;
  fastcgi_temp_path $work/$name/fastcgi;
  sendfile on;
  keepalive_requests 100000;
  server {
    listen $address:$port;
    root $work/www;
    default_type application/octet-stream;
    location ~ \.php\$ { default_type application/json; }
  }
}
EOF
}

# lab_nginx_bytes ACCESS_LOG PREFIX: body bytes nginx sent for targets under PREFIX.
lab_nginx_bytes() {
  awk -v prefix="$2" 'index($1, prefix) == 1 { sum += $3 } END { printf "%d\n", sum }' "$1"
}

# lab_link_sent NS INDEX: bytes the host of link INDEX has sent on its link (headers
# included), from its own end's htb.
lab_link_sent() {
  lab_in "$1" tc -s qdisc show dev "h$2" | awk '/^qdisc htb/ { getline; print $2; exit }'
}

# lab_link_sampler OUT SECONDS: once a second, what every host has sent and received on its
# link, as the router's ends count it (one process in the router's namespace reading
# sysfs, so that 100 links cost no more than one). OUT's first line names the devices
# ("r<INDEX>", the router's end of link INDEX); then "TIME RX... TX...": RX what the host
# sent (its upload), TX what it got.
lab_link_sampler() {
  lab_in "$lab_router" bash -c '
    out=$1 seconds=$2
    devices=(/sys/class/net/r*)
    echo "${devices[*]##*/}" >"$out"
    for (( i = 0; i < seconds; i++ )); do
      line=$EPOCHREALTIME
      for d in "${devices[@]}"; do read -r v <"$d/statistics/rx_bytes"; line+=" $v"; done
      for d in "${devices[@]}"; do read -r v <"$d/statistics/tx_bytes"; line+=" $v"; done
      echo "$line" >>"$out"
      sleep 1
    done' lab_link_sampler "$1" "$2"
}

# lab_confine_cpus LIST: this shell and every process it starts from now on run on the
# CPUs of LIST only (taskset's form: 0,1 or 0-3), as on a machine that has no others;
# exports LAB_CPUS, their numbers, for the samples below. Fails on a list this machine
# cannot take.
lab_confine_cpus() {
  local allowed
  taskset -pc "$1" $$ >/dev/null 2>&1 || return 1
  allowed=$(awk '/^Cpus_allowed_list:/ { print $2 }' /proc/$$/status)
  LAB_CPUS=$(echo "$allowed" | tr ',' '\n' |
    awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); c++) printf "%s%d", (n++ ? " " : ""), c }')
  export LAB_CPUS
}

# lab_cpu_count: the CPUs the lab runs on (LAB_CPUS, else the machine's).
lab_cpu_count() {
  if [ -n "${LAB_CPUS:-}" ]; then set -- $LAB_CPUS; echo $#; else nproc; fi
}

# lab_cpu_sample [all]: "busy total" jiffies from /proc/stat, of the CPUs the lab is
# confined to (LAB_CPUS), or of the whole machine when it is not, or with "all".
lab_cpu_sample() {
  local cpus=${LAB_CPUS:-}
  [ "${1:-}" = all ] && cpus=""
  awk -v cpus="$cpus" '
    BEGIN { n = split(cpus, c, " "); if (n == 0) want["cpu"] = 1; for (i = 1; i <= n; i++) want["cpu" c[i]] = 1 }
    $1 in want { busy += $2 + $3 + $4 + $7 + $8 + $9; total += $2 + $3 + $4 + $5 + $6 + $7 + $8 + $9 }
    END { print busy, total }' /proc/stat
}

# lab_cpu_sampler OUT SECONDS: one sample a second into OUT, at most SECONDS of them: the
# lab's CPUs, and after them the whole machine's when the lab is confined to some.
lab_cpu_sampler() {
  local out=$1 seconds=$2 i
  for (( i = 0; i < seconds; i++ )); do
    if [ -n "${LAB_CPUS:-}" ]; then
      echo "$(date +%s.%N) $(lab_cpu_sample) $(lab_cpu_sample all)"
    else
      echo "$(date +%s.%N) $(lab_cpu_sample)"
    fi >>"$out"
    sleep 1
  done
}

# lab_cpu_mean FILE [all]: the mean CPU % between the first and the last sample of the
# lab's CPUs, or with "all" of the whole machine (the same when the lab is not confined).
lab_cpu_mean() {
  local column=2
  [ "${2:-}" = all ] && column=4
  awk -v c="$column" '
    NF < c + 1 { c = 2 }  # samples of one pair only
    NR == 1 { b0 = $c; t0 = $(c + 1) } { b = $c; t = $(c + 1) }
    END { if (t > t0) printf "%.1f\n", 100 * (b - b0) / (t - t0); else print "n/a" }' "$1"
}

# lab_players_cpu PLAYERS_TSV SAMPLES: the players' own CPU seconds, and as % of the
# lab's cores over the sampled time (the machine is shared; this part is the crowd's).
lab_players_cpu() {
  awk -F'\t' -v cores="$(lab_cpu_count)" '
    FILENAME ~ /players/ { if (FNR > 1) cpu += $13; next }
    { split($0, f, " "); if (!t0) t0 = f[1]; t = f[1] }
    END { if (t > t0) printf "%.1f CPU s, %.1f %%\n", cpu, 100 * cpu / ((t - t0) * cores); else printf "%.1f CPU s\n", cpu }
  ' "$1" "$2"
}

# lab_served_policy DEFAULTS UP_RATE [GROUP.KEY=VALUE...]: the settings lab/run serves the
# engine beyond its report address, GROUP.KEY=VALUE one a line, in the order lab_publish
# applies them (the last one of a key wins): the recommended document's values (none, the
# document's own defaults, when DEFAULTS is 1), then config.upRate=UP_RATE when UP_RATE is
# not empty, then the --document values.
lab_served_policy() {
  local defaults=$1 given=$2; shift 2
  [ "$defaults" = 1 ] || recommended_document_overrides
  [ -n "$given" ] && echo "config.upRate=$given"
  (( $# )) && printf '%s\n' "$@"
  return 0
}

# lab_policy_up_rate [GROUP.KEY=VALUE...]: the upRate of a document written with these
# settings: the last config.upRate given, else the document's default.
lab_policy_up_rate() {
  local rate=$lab_document_up_rate line
  for line in "$@"; do [[ $line == config.upRate=* ]] && rate=${line#config.upRate=}; done
  echo "$rate"
}
