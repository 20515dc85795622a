# Shared by the publisher's end-to-end tests: kestrin-publish against the servers a
# publisher runs (nginx as content server, web seeds and report server, opentracker), all
# on loopback in the test's private network namespace (scripts/test runs each script in
# one). Source it with the build folder as the script's argument; every wait is bounded.
set -u
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../scripts/harness.bash"
publish=$build/src/publish/kestrin-publish
work=$(mktemp -d /tmp/kestrin-publish-e2e.XXXXXX)
chmod 755 "$work"  # nginx's workers and opentracker run as nobody
pids=()

host=127.0.0.1
content_port=8080    # the content server and a web seed with byte ranges
no_ranges_port=8082  # the same files, byte ranges refused
https_port=8443      # the content server over HTTPS, with a certificate of a throwaway CA
report_port=8081     # the report server: takes a connection, answers 204
tracker_port=6969    # opentracker, TCP and UDP

cleanup() {
  local pid
  for pid in "${pids[@]}"; do stop_pid "$pid"; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  local log
  for log in "$work"/nginx/error.log "$work"/*.err; do
    [ -s "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
  done
  exit 1
}

[ -x "$publish" ] || fail "$publish is missing: scripts/build release"

# http_status PORT TARGET: the status code of one GET on loopback, within 3 s.
http_status() {
  timeout 3 bash -c '
    exec 3<>"/dev/tcp/$0/$1" || exit 1
    printf "GET %s HTTP/1.0\r\nHost: %s\r\n\r\n" "$2" "$0" >&3
    head -n1 <&3' "$host" "$1" "$2" 2>/dev/null | awk '{ print $2 }'
}
serves() { [ "$(http_status "$1" "$2")" = "${3:-200}" ]; }

# make_throwaway_ca: a CA of its own and a certificate for 127.0.0.1 signed by it, which
# no system trusts (work/tls).
make_throwaway_ca() {
  local tls=$work/tls
  mkdir -p "$tls"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 \
    -subj "/CN=Throwaway test CA" -keyout "$tls/ca.key" -out "$tls/ca.crt" 2>/dev/null &&
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=$host" \
      -keyout "$tls/server.key" -out "$tls/server.csr" 2>/dev/null &&
    printf 'subjectAltName=IP:%s\n' "$host" >"$tls/san.ext" &&
    openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.crt" -CAkey "$tls/ca.key" -CAcreateserial \
      -days 1 -extfile "$tls/san.ext" -out "$tls/server.crt" 2>/dev/null &&
    chmod a+r "$tls"/*
}

# start_nginx: one nginx for work/www on the four ports above.
start_nginx() {
  mkdir -p "$work/nginx"
  cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  default_type application/octet-stream;
  server {
    listen $host:$content_port;
    root $work/www;
    location ~ \.php\$ { default_type application/json; }
  }
  server {
    listen $host:$no_ranges_port;
    root $work/www;
    max_ranges 0;
  }
  server {
    listen $host:$https_port ssl;
    ssl_certificate $work/tls/server.crt;
    ssl_certificate_key $work/tls/server.key;
    root $work/www;
    location ~ \.php\$ { default_type application/json; }
  }
  server {
    listen $host:$report_port;
    return 204;
  }
}
CONF
  nginx -c "$work/nginx/nginx.conf" >"$work/nginx.out" 2>"$work/nginx.err" &
  pids+=($!)
  wait_for 10 serves "$report_port" / 204 || fail "nginx did not come up"
}

# start_tracker WHITELIST: opentracker, tracking only the info-hashes listed.
start_tracker() {
  chmod a+r "$1"
  opentracker -i "$host" -p "$tracker_port" -P "$tracker_port" -d / -u nobody -w "$1" \
    >"$work/tracker.out" 2>"$work/tracker.err" &
  pids+=($!)
  wait_for 10 serves "$tracker_port" /scrape || fail "opentracker did not come up"
}

# publish_site NAME INSTALLER [make options...]: kestrin-publish make into work/NAME, its
# document served under the base address http://HOST:CONTENT_PORT/NAME.
publish_site() {
  local name=$1 installer=$2; shift 2
  "$publish" make "$installer" --out "$work/$name" "$@" >"$work/$name.make" 2>&1 ||
    { cat "$work/$name.make" >&2; fail "make $name"; }
  mkdir -p "$work/www/$name"
  cp -r "$work/$name/games" "$work/www/$name/"
}

# edit_document NAME PYTHON: changes work/www/NAME's document with a line of Python on
# `d`, the document's JSON object.
edit_document() {
  local file=$work/www/$1/games/arvik/seed/arvik.php
  python3 -c 'import json, sys
d = json.load(open(sys.argv[1]))
exec(sys.argv[2])
json.dump(d, open(sys.argv[1], "w"))' "$file" "$2" || fail "cannot edit $file"
}
