# Shared helpers for the scripts. Source it; do not run it.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${KESTRIN_JOBS:-$(nproc)}

# build_preset NAME [TARGET...]: configures build/NAME with the flags of CMakePresets.json's
# preset NAME (release, asan, tsan or fuzz), then builds it: everything, or the targets named.
build_preset() {
  local name=$1; shift
  local targets=()
  [ $# -eq 0 ] || targets=(--target "$@")
  local launcher=()
  command -v ccache >/dev/null 2>&1 &&
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  (cd "$top" && cmake --preset "$name" "${launcher[@]}" >/dev/null &&
     cmake --build --preset "$name" -j "$jobs" "${targets[@]}")
}
# ccache, where it is installed, keys objects on paths relative to the checkout, so a
# second clone of the same sources (a CI run after a local one) compiles only what changed.
# The debug line tables of a cached object may then name the first clone's folder.
export CCACHE_BASEDIR=$top CCACHE_NOHASHDIR=true CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
# The targets build with precompiled headers, which ccache takes only when told to.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime

# in_private_net CMD...: runs CMD in a network namespace where only loopback is up, so
# that no packet of an engine session (UPnP, NAT-PMP, DHT, LSD) leaves the machine.
in_private_net() {
  local unshare=(unshare --net)
  [ "$(id -u)" -eq 0 ] || unshare+=(--map-root-user)
  "${unshare[@]}" bash -c 'ip link set lo up && exec "$@"' private-net "$@"
}
