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

# The publisher's web host (nginx, opentracker, report receiver) is link 0; seeders and
# players follow. Each link is a /30 out of 198.18.0.0/15: router .1, host .2.
lab_router=lab-router
lab_web_port=8080
lab_webseed_port=8082
lab_tracker_port=6969
lab_report_port=8081
# The document's upRate when it does not say (bytes/s); the engine's default.
lab_document_up_rate=102400
# Download cap of the publisher's hosts: their uploads are what the lab shapes.
lab_publisher_down_mbit=1000

lab_pids=()
# The publisher's own command: its seeder is the lab's.
lab_publish_command=$lab_build/src/publish/kestrin-publish

lab_log() { printf 'lab: %s\n' "$*" >&2; }
lab_die() { lab_log "$*"; exit 1; }

# lab_link_address INDEX END: END 1 for the router's end, 2 for the host's.
lab_link_address() {
  local n=$(( $1 * 4 + $2 ))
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
  lab_in "$lab_router" ip link set lo up
  lab_in "$lab_router" sysctl -qw net.ipv4.ip_forward=1
}

# lab_shape NS DEV MBIT: caps what DEV sends at MBIT with one htb class. The leaf queue
# holds about 100 ms at that rate (at least 200 kB, three of the 64 kB segments a veth
# hands over with segmentation offload); the default pfifo of 1000 packets held seconds.
lab_shape() {
  local ns=$1 dev=$2 mbit=$3
  local limit=$(( mbit * 1000000 / 8 / 10 ))
  (( limit < 200000 )) && limit=200000
  lab_in "$ns" tc qdisc add dev "$dev" root handle 1: htb default 1 &&
    lab_in "$ns" tc class add dev "$dev" parent 1: classid 1:1 htb rate "${mbit}mbit" ceil "${mbit}mbit" quantum 60000 &&
    lab_in "$ns" tc qdisc add dev "$dev" parent 1:1 handle 10: bfifo limit "$limit"
}

# lab_add_host NS INDEX DOWN_MBIT UP_MBIT: a host namespace on its own point-to-point link
# to the router, shaped both ways: the host's end caps its upload, the router's end its
# download.
lab_add_host() {
  local ns=$1 index=$2 down=$3 up=$4
  local host_dev="h$index" router_dev="r$index"
  ip netns add "$ns" || return 1
  ip link add "$host_dev" netns "$ns" type veth peer name "$router_dev" netns "$lab_router" || return 1
  lab_in "$ns" ip link set lo up
  lab_in "$ns" ip addr add "$(lab_link_address "$index" 2)/30" dev "$host_dev"
  lab_in "$ns" ip link set "$host_dev" up
  lab_in "$ns" ip route add default via "$(lab_link_address "$index" 1)"
  lab_in "$lab_router" ip addr add "$(lab_link_address "$index" 1)/30" dev "$router_dev"
  lab_in "$lab_router" ip link set "$router_dev" up
  lab_shape "$ns" "$host_dev" "$up" && lab_shape "$lab_router" "$router_dev" "$down"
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

# lab_http_get NS ADDRESS PORT TARGET: the whole reply of one HTTP/1.0 GET, within 3 s.
lab_http_get() {
  lab_in "$1" timeout 3 bash -c '
    exec 3<>"/dev/tcp/$0/$1" || exit 1
    printf "GET %s HTTP/1.0\r\nHost: %s\r\n\r\n" "$2" "$0" >&3
    cat <&3' "$2" "$3" "$4"
}

# lab_http_ok NS ADDRESS PORT TARGET: whether the reply's status is 200.
lab_http_ok() { lab_http_get "$@" | head -n1 | grep -q ' 200 '; }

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

# lab_cpu_sample: "busy total" jiffies of the whole machine from /proc/stat.
lab_cpu_sample() {
  local _ user nice system idle iowait irq softirq steal
  read -r _ user nice system idle iowait irq softirq steal _ </proc/stat
  echo "$(( user + nice + system + irq + softirq + steal )) $(( user + nice + system + idle + iowait + irq + softirq + steal ))"
}

# lab_cpu_sampler OUT SECONDS: one sample a second into OUT, at most SECONDS of them.
lab_cpu_sampler() {
  local out=$1 seconds=$2 i
  for (( i = 0; i < seconds; i++ )); do
    echo "$(date +%s.%N) $(lab_cpu_sample)" >>"$out"
    sleep 1
  done
}

# lab_cpu_mean FILE: the machine's mean CPU % between the first and the last sample.
lab_cpu_mean() {
  awk 'NR == 1 { b0 = $2; t0 = $3 } { b = $2; t = $3 }
       END { if (t > t0) printf "%.1f\n", 100 * (b - b0) / (t - t0); else print "n/a" }' "$1"
}

# lab_players_cpu PLAYERS_TSV SAMPLES: the players' own CPU seconds, and as % of the
# machine's cores over the sampled time (the machine is shared; this part is the crowd's).
lab_players_cpu() {
  awk -F'\t' -v cores="$(nproc)" '
    FILENAME ~ /players/ { if (FNR > 1) cpu += $13; next }
    { split($0, f, " "); if (!t0) t0 = f[1]; t = f[1] }
    END { if (t > t0) printf "%.1f CPU s, %.1f %%\n", cpu, 100 * cpu / ((t - t0) * cores); else printf "%.1f CPU s\n", cpu }
  ' "$1" "$2"
}

# lab_profile NAME: "DOWN_MBIT UP_MBIT" of a player profile from lab/profiles.tsv.
lab_profile() {
  awk -v name="$1" '$1 == name && !/^#/ { print $2, $3; found = 1 } END { exit !found }' \
    "$lab_dir/profiles.tsv"
}

# lab_profile_list MIX COUNT: COUNT profile names, one a line, from MIX, "home" or a mix
# by weights "home:3,fiber:1" (dealt in turn: home home home fiber home ...).
lab_profile_list() {
  local mix=$1 count=$2
  awk -v mix="$mix" -v count="$count" 'BEGIN {
    n = split(mix, parts, ",")
    for (i = 1; i <= n; i++) {
      m = split(parts[i], pair, ":")
      w = (m > 1) ? pair[2] + 0 : 1
      for (j = 0; j < w; j++) deck[cards++] = pair[1]
    }
    for (i = 0; i < count; i++) print deck[i % cards]
  }'
}

# lab_arrivals ARRIVAL COUNT SEED: COUNT start offsets in seconds, one a line, ascending.
# "flash": spread evenly over the first 3 s; "poisson:RATE": exponential gaps at RATE
# players a second, from a fixed seed so that runs repeat.
lab_arrivals() {
  local arrival=$1 count=$2 seed=$3
  case $arrival in
    flash) awk -v n="$count" 'BEGIN { for (i = 0; i < n; i++) printf "%.3f\n", 3.0 * i / n }' ;;
    poisson:*)
      awk -v n="$count" -v rate="${arrival#poisson:}" -v seed="$seed" 'BEGIN {
        if (rate <= 0) exit 1
        srand(seed); t = 0
        for (i = 0; i < n; i++) { printf "%.3f\n", t; t += -log(1 - rand()) / rate }
      }' ;;
    *) return 1 ;;
  esac
}
