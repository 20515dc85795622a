# Shared helpers for the scripts. Source it; do not run it.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${KESTRIN_JOBS:-$(nproc)}

# build DIR [cmake options...]: configures (once) and builds one tree.
build_tree() {
  local dir=$1; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$top" -B "$dir" -G Ninja "$@" >/dev/null
  fi
  cmake --build "$dir" -j "$jobs"
}

# in_private_net CMD...: runs CMD in a network namespace where only loopback is up, so
# that no packet of an engine session (UPnP, NAT-PMP, DHT, LSD) leaves the machine.
in_private_net() {
  local unshare=(unshare --net)
  [ "$(id -u)" -eq 0 ] || unshare+=(--map-root-user)
  "${unshare[@]}" bash -c 'ip link set lo up && exec "$@"' private-net "$@"
}
