#!/usr/bin/env bash
# The cache edge of deploy/nginx-edge.conf on loopback: plain http to an origin on this machine,
# its cache, logs and pid file in a folder of its own.
#   tests/tools/loopback_edge.sh start ORIGIN_PORT EDGE_PORT RUN_DIR [CONNECTIONS]
#                                       serve on 127.0.0.1:EDGE_PORT in front of the origin on
#                                       127.0.0.1:ORIGIN_PORT; CONNECTIONS is nginx's
#                                       worker_connections (default 256)
#   tests/tools/loopback_edge.sh stop RUN_DIR
# The edge runs in the background until stopped; RUN_DIR/access.log is its log and
# RUN_DIR/nginx.pid its master's pid.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"

start() {
  local origin_port="$1" edge_port="$2" connections="${4:-256}" run
  mkdir -p "$3/cache"
  run="$(cd "$3" && pwd)"
  local user_line=""
  [ "$(id -u)" -ne 0 ] || user_line="user root;"
  sed -e "s|^user www-data;|$user_line|" \
    -e "s|/run/nginx.pid|$run/nginx.pid|" \
    -e "s|/var/log/nginx/|$run/|g" \
    -e "s|/var/cache/nginx/corvane|$run/cache|" \
    -e "s|max_size=50g|max_size=1g|" \
    -e "s|server UPDATES.EXAMPLE.NET:443;|server 127.0.0.1:$origin_port;|" \
    -e "s|https://corvane_origin|http://corvane_origin|" \
    -e "s|listen 80;|listen 127.0.0.1:$edge_port;|" \
    -e "/listen 443/d" -e "/ssl_/d" -e "/proxy_ssl_/d" \
    -e "s|worker_processes auto;|worker_processes 1;\ndaemon off;|" \
    -e "s|worker_connections 4096;|worker_connections $connections;|" \
    "$source_dir/deploy/nginx-edge.conf" >"$run/nginx.conf"
  printf 'client_body_temp_path %s/body;\nproxy_temp_path %s/proxy;\n' "$run" "$run" >"$run/temp.conf"
  sed -i "s|^http {|http {\n    include $run/temp.conf;|" "$run/nginx.conf"
  nginx -t -q -c "$run/nginx.conf" -p "$run" -e "$run/error.log"
  # Another server answering on the port would pass for this one.
  if curl -s -o /dev/null "http://127.0.0.1:$edge_port/"; then
    echo "loopback_edge: port $edge_port is already in use" >&2
    return 1
  fi
  # Its output goes to files, so that it holds no pipe of the caller open.
  nginx -c "$run/nginx.conf" -p "$run" -e "$run/error.log" >"$run/nginx.out" 2>&1 &
  local pid=$!
  for _ in $(seq 1 100); do
    if curl -s -o /dev/null "http://127.0.0.1:$edge_port/"; then
      return 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "loopback_edge: nginx ended at its start (its port taken?); see $run/error.log" >&2
      return 1
    fi
    sleep 0.05
  done
  echo "loopback_edge: nginx did not come up on port $edge_port; see $run/error.log" >&2
  return 1
}

stop() {
  local run="$1"
  if [ -f "$run/nginx.pid" ]; then
    kill "$(cat "$run/nginx.pid")" 2>/dev/null || true
  fi
}

case "${1:-}" in
  start) shift; start "$@" ;;
  stop) shift; stop "$@" ;;
  *) echo "usage: loopback_edge.sh start ORIGIN_PORT EDGE_PORT RUN_DIR [CONNECTIONS] | stop RUN_DIR" >&2; exit 2 ;;
esac
