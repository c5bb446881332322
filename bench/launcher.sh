#!/usr/bin/env bash
# The real launcher under Xvfb against nginx on the demo port, a full check of an up-to-date
# copy of the benchmark tree and an update of it into an empty folder, against the worker with a
# window that does nothing on the same tree and host. Paired rounds in which the sides take
# turns at going first; medians. The launcher's time runs from its patch worker's thread
# appearing to its end, watched in /proc every few milliseconds. Also the launcher's peak memory
# during the update above its size before the click.
#   bench/launcher.sh BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/../tests/e2e/lib.sh"
e2e_init "$1"
helper="$E2E_BUILD/bench/corvane-bench-helper"
rounds="${CORVANE_BENCH_ROUNDS:-5}"
[ "$rounds" -ge 5 ] || rounds=5
[ $((rounds % 2)) -eq 1 ] || rounds=$((rounds + 1))

e2e_start_display
e2e_start_demo_host 8478
"$helper" publish "$E2E_TMP/tree"
rm -rf "$E2E_WWW/patchlist_3"
mv "$E2E_TMP/tree/www/patchlist_3" "$E2E_WWW/patchlist_3"
checked="$E2E_TMP/tree/source"
updated="$E2E_TMP/updated"

worker_running() {
  local comm name
  for comm in /proc/"$1"/task/*/comm; do
    { read -r name <"$comm"; } 2>/dev/null || continue
    [ "$name" = "patch worker" ] && return 0
  done
  return 1
}

kib() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"; }

version_requests() { grep -c 'GET /Version.txt' "$E2E_HOST_RUNTIME/access.log" || true; }
asked_for_version() { [ "$(version_requests)" -gt "$1" ]; }

# One patch run of the real launcher in the client folder: LAST_SECONDS is its time,
# LAST_GROWTH_MIB its peak resident size during the run above its size before the click.
launcher_run() {
  local client="$1" versions start end idle deadline
  versions="$(version_requests)"
  e2e_start_launcher "$E2E_BUILD/corvane" "$client"
  e2e_wait_for 30 asked_for_version "$versions" ||
    e2e_fail "the launcher never asked for Version.txt"
  # The start-up version check must be over before the buttons act.
  sleep 1
  idle="$(kib "$E2E_LAUNCHER_PID" VmRSS)"
  echo 5 >"/proc/$E2E_LAUNCHER_PID/clear_refs"
  e2e_click $((435 + 45)) $((390 + 9)) >/dev/null
  deadline=$((SECONDS + 30))
  until worker_running "$E2E_LAUNCHER_PID"; do
    [ "$SECONDS" -lt "$deadline" ] || e2e_fail "the launcher's patch run did not start"
    sleep 0.002
  done
  start="$EPOCHREALTIME"
  while worker_running "$E2E_LAUNCHER_PID"; do sleep 0.005; done
  end="$EPOCHREALTIME"
  LAST_GROWTH_MIB=$(( ($(kib "$E2E_LAUNCHER_PID" VmHWM) - idle) / 1024 ))
  kill "$E2E_LAUNCHER_PID"
  wait "$E2E_LAUNCHER_PID" 2>/dev/null || true
  LAST_SECONDS="$(echo "$end - $start" | bc -l)"
}

worker_run() {
  "$helper" "$1" "$2" "$E2E_TMP/worker.reg"
}

median() { printf '%s\n' "$@" | sort -g | sed -n "$(($# / 2 + 1))p"; }

for mode in check update; do
  launcher_times=()
  worker_times=()
  growth=()
  for round in $(seq 1 "$rounds"); do
    for side in launcher worker; do
      [ $((round % 2)) -eq 1 ] || side=$([ "$side" = launcher ] && echo worker || echo launcher)
      client="$checked"
      if [ "$mode" = update ]; then
        rm -rf "$updated"
        mkdir -p "$updated"
        client="$updated"
      fi
      if [ "$side" = launcher ]; then
        launcher_run "$client"
        launcher_times+=("$LAST_SECONDS")
        [ "$mode" = check ] || growth+=("$LAST_GROWTH_MIB")
      else
        worker_times+=("$(worker_run "$mode" "$client")")
      fi
    done
    printf 'round %d (%s): launcher %.3f s; worker %.3f s\n' "$round" "$mode" \
      "${launcher_times[-1]}" "${worker_times[-1]}"
  done
  ours="$(median "${launcher_times[@]}")"
  theirs="$(median "${worker_times[@]}")"
  what=$([ "$mode" = check ] && echo "full check" || echo update)
  printf 'launcher: %.2fx vs worker (%s; medians %.3f s and %.3f s)\n' \
    "$(echo "$theirs / $ours" | bc -l)" "$what" "$ours" "$theirs"
done
printf 'memory: the launcher grew by %s MiB at most during an update (median %s MiB)\n' \
  "$(printf '%s\n' "${growth[@]}" | sort -g | tail -n 1)" "$(median "${growth[@]}")"
