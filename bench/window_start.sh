#!/usr/bin/env bash
# Time from the launcher's start to its first paint on screen, with the demo host reachable,
# under Xvfb; the news page's own load is not counted. The window is looked for every 10 ms and
# its pixels read until the skin shows (each read takes some tens of milliseconds). Best and
# median of five starts.
#   bench/window_start.sh BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/../tests/e2e/lib.sh"
e2e_init "$1"
e2e_start_display
e2e_start_demo_host

# More than a few hundred non-black bytes: the skin's background is drawn.
painted() {
  [ "$(import -window "$1" -depth 8 rgb:- 2>/dev/null | tr -d '\0' | head -c 1000 | wc -c)" -ge 1000 ]
}

times=()
for run in 1 2 3 4 5; do
  client="$E2E_TMP/client-$run"
  mkdir -p "$client"
  start="$EPOCHREALTIME"
  (cd "$client" && exec "$E2E_LAUNCHER") >"$E2E_TMP/launcher-$run.log" 2>&1 &
  pid=$!
  deadline=$((SECONDS + 30))
  window=""
  until [ -n "$window" ] && painted "$window"; do
    [ "$SECONDS" -lt "$deadline" ] || e2e_fail "no painted window within 30 s"
    # No window yet is no error: the search fails until it appears.
    [ -n "$window" ] || window="$(xdotool search --onlyvisible --name '^Corvane$' 2>/dev/null | head -n 1)" || true
    [ -n "$window" ] || sleep 0.01
  done
  end="$EPOCHREALTIME"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  times+=("$(echo "$end - $start" | bc -l)")
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
printf 'window: best %.3f s, median %.3f s from start to the first paint (target 1 s)\n' \
  "${sorted[0]}" "${sorted[2]}"
