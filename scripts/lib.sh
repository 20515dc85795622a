# Shared helpers for the scripts. Source it; do not run it.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${KESTRIN_JOBS:-$(nproc)}

# build_preset NAME [TARGET...]: configures build/NAME with the flags of CMakePresets.json's
# preset NAME (release, asan, tsan or fuzz), then builds it: everything, or the targets named.
build_preset() {
  local name=$1; shift
  local targets=()
  [ $# -eq 0 ] || targets=(--target "$@")
  (cd "$top" && cmake --preset "$name" >/dev/null &&
     cmake --build --preset "$name" -j "$jobs" "${targets[@]}")
}

# in_private_net CMD...: runs CMD in a network namespace where only loopback is up, so
# that no packet of an engine session (UPnP, NAT-PMP, DHT, LSD) leaves the machine.
in_private_net() {
  local unshare=(unshare --net)
  [ "$(id -u)" -eq 0 ] || unshare+=(--map-root-user)
  "${unshare[@]}" bash -c 'ip link set lo up && exec "$@"' private-net "$@"
}
