#!/usr/bin/env bash
# Prints a free port of 127.0.0.1 whose successor is free too, below the kernel's range for
# outgoing connections (which could otherwise take it between this look and a server's start).
#   tests/tools/free_port.sh
set -euo pipefail
port_taken() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
for _ in $(seq 1 50); do
  port=$((20000 + RANDOM % 12000))
  if ! port_taken "$port" && ! port_taken $((port + 1)); then
    echo "$port"
    exit 0
  fi
done
echo "free_port: no free port found" >&2
exit 1
