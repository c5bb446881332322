#!/usr/bin/env bash
# Time from the launcher's start to its window on screen, with the demo host reachable, under
# Xvfb; the news page's own load is not counted. Best and median of five starts.
#   bench/window_start.sh BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/../tests/e2e/lib.sh"
e2e_init "$1"
e2e_start_display
e2e_start_demo_host 8478

times=()
for run in 1 2 3 4 5; do
  client="$E2E_TMP/client-$run"
  mkdir -p "$client"
  start=$(date +%s.%N)
  (cd "$client" && exec "$E2E_BUILD/corvane") >"$E2E_TMP/launcher-$run.log" 2>&1 &
  pid=$!
  timeout 30 xdotool search --sync --onlyvisible --name '^Corvane$' >/dev/null
  end=$(date +%s.%N)
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  times+=("$(echo "$end - $start" | bc -l)")
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
printf 'window: best %.3f s, median %.3f s to the window on screen (target 1 s)\n' \
  "${sorted[0]}" "${sorted[2]}"
