#!/usr/bin/env bash
# The real launcher under Xvfb against nginx on a free port, a full check of an up-to-date
# copy of the benchmark tree and an update of it into an empty folder, against the worker with a
# window that does nothing on the same tree and host, at the launcher's priority for its worker.
# Paired rounds in which the sides take turns at going first; medians. The launcher's time runs
# from its patch worker's thread appearing to its end, watched by the helper's compiled loop (a
# shell loop reading /proc took a quarter of a core from the launcher it timed). Also the
# launcher's peak memory during the update above its size before the click, and how soon the
# worker ends after a click on Cancel in the check, in the first downloads and in the decode of
# a large file.
#   bench/launcher.sh BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/../tests/e2e/lib.sh"
e2e_init "$1"
helper="$E2E_BUILD/bench/corvane-bench-helper"
rounds="${CORVANE_BENCH_ROUNDS:-5}"
[ "$rounds" -ge 5 ] || rounds=5
[ $((rounds % 2)) -eq 1 ] || rounds=$((rounds + 1))

e2e_start_display
e2e_start_demo_host
"$helper" publish "$E2E_TMP/tree"
rm -rf "$E2E_WWW/patchlist_3"
mv "$E2E_TMP/tree/www/patchlist_3" "$E2E_WWW/patchlist_3"
checked="$E2E_TMP/tree/source"
updated="$E2E_TMP/updated"

kib() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"; }

version_requests() { grep -c 'GET /Version.txt' "$E2E_HOST_RUNTIME/access.log" || true; }
asked_for_version() { [ "$(version_requests)" -gt "$1" ]; }

# The launcher in the client folder, its start-up version check over.
start_idle_launcher() {
  local versions
  versions="$(version_requests)"
  e2e_start_launcher "$E2E_LAUNCHER" "$1"
  e2e_wait_for 30 asked_for_version "$versions" ||
    e2e_fail "the launcher never asked for Version.txt"
  # The start-up version check must be over before the buttons act.
  sleep 1
}

stop_launcher() {
  kill "$E2E_LAUNCHER_PID"
  wait "$E2E_LAUNCHER_PID" 2>/dev/null || true
}

# The helper watches the patch worker thread of process PID; WORKER_START and WORKER_END are
# the moments it appeared and ended, once watch_worker_end has returned. Both sides are timed
# so, over the same span: the worker thread's life.
start_watch() {
  "$helper" watch "$1" >"$E2E_TMP/span" &
  WATCHER_PID=$!
}

watch_worker_end() {
  wait "$WATCHER_PID" || e2e_fail "the patch run was not seen"
  read -r WORKER_START WORKER_END <"$E2E_TMP/span"
}

click_full_check_watched() {
  start_watch "$E2E_LAUNCHER_PID"
  e2e_click $((435 + 45)) $((390 + 9)) >/dev/null
}

# One patch run of the real launcher in the client folder: LAST_SECONDS is its time,
# LAST_GROWTH_MIB its peak resident size during the run above its size before the click.
launcher_run() {
  local idle
  start_idle_launcher "$1"
  idle="$(kib "$E2E_LAUNCHER_PID" VmRSS)"
  echo 5 >"/proc/$E2E_LAUNCHER_PID/clear_refs"
  click_full_check_watched
  watch_worker_end
  LAST_GROWTH_MIB=$(( ($(kib "$E2E_LAUNCHER_PID" VmHWM) - idle) / 1024 ))
  stop_launcher
  LAST_SECONDS="$(echo "$WORKER_END - $WORKER_START" | bc -l)"
}

# Waits without a process a poll: a read that times out on a pipe nobody writes to.
mkfifo "$E2E_TMP/nap"
exec {nap}<>"$E2E_TMP/nap"
wait_until() {
  local deadline=$((SECONDS + 60))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || e2e_fail "timed out waiting for: $*"
    read -rt 0.005 -u "$nap" || true
  done
}

# True once the start of the full check lies MICROSECONDS back.
clicked_before() {
  local now="${EPOCHREALTIME/./}"
  [ $((now - CLICKED_AT)) -ge "$1" ]
}

# A full check in the client folder cancelled once `wait_until "$@"` returns: LAST_LATENCY is
# the time from the click on Cancel (xdotool's start included) to the worker's end, empty when
# the run had ended before. The run is started from the keyboard with the pointer resting where
# Cancel takes the full-check button's place: a click soon after a click there would be the
# second half of a double click, which clicks nothing.
cancelled_run() {
  local client="$1" clicked
  shift
  start_idle_launcher "$client"
  e2e_window_position
  xdotool mousemove $((E2E_WINDOW_X + 435 + 45)) $((E2E_WINDOW_Y + 390 + 9))
  start_watch "$E2E_LAUNCHER_PID"
  # Full check is the tenth control in the window's focus order.
  xdotool key --delay 20 Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Return
  CLICKED_AT="${EPOCHREALTIME/./}"
  wait_until "$@"
  clicked="$EPOCHREALTIME"
  xdotool click 1
  watch_worker_end
  stop_launcher
  LAST_LATENCY=""
  if [ "$(echo "$WORKER_END > $clicked" | bc -l)" = 1 ]; then
    LAST_LATENCY="$(echo "$WORKER_END - $clicked" | bc -l)"
  fi
}

fresh_client() {
  rm -rf "$updated"
  mkdir -p "$updated"
  echo "$updated"
}

worker_run() {
  local pid
  "$helper" "$1" "$2" "$E2E_TMP/worker.reg" >/dev/null &
  pid=$!
  start_watch "$pid"
  watch_worker_end
  wait "$pid" || e2e_fail "the worker's $1 run failed"
  echo "$WORKER_END - $WORKER_START" | bc -l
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
      [ "$mode" = check ] || client="$(fresh_client)"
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
  [ "$mode" = check ] && check_median="$ours" || update_median="$ours"
  theirs="$(median "${worker_times[@]}")"
  what=$([ "$mode" = check ] && echo "full check" || echo update)
  printf 'launcher: %.2fx vs worker (%s; medians %.3f s and %.3f s)\n' \
    "$(echo "$theirs / $ours" | bc -l)" "$what" "$ours" "$theirs"
done
printf 'memory: the launcher grew by %s MiB at most during an update (median %s MiB)\n' \
  "$(printf '%s\n' "${growth[@]}" | sort -g | tail -n 1)" "$(median "${growth[@]}")"

# Three moments: a third into the check (by the time measured above); the first file of the
# update being fetched; the second large file's archive on the disk, so large files decode.
# A check too short to be cancelled in (a small tree) is said so.
cancel_medians=()
for phase in check downloads decode; do
  latencies=()
  for round in $(seq 1 "$rounds"); do
    case "$phase" in
      check) cancelled_run "$checked" clicked_before "$(echo "$check_median * 300000 / 1" | bc)" ;;
      downloads) cancelled_run "$(fresh_client)" test -d "$updated/data" ;;
      decode) cancelled_run "$(fresh_client)" test -e "$updated/packs/pack1.pak.zip" ;;
    esac
    [ -z "$LAST_LATENCY" ] || latencies+=("$LAST_LATENCY")
  done
  if [ "${#latencies[@]}" -gt 0 ]; then
    cancel_medians+=("$(printf '%.3f s' "$(median "${latencies[@]}")")")
  else
    cancel_medians+=("(every run ended before the click)")
  fi
done
printf 'cancel: the worker ended %s after the click in the check, %s in the first downloads, %s in the decode of a large file (medians)\n' \
  "${cancel_medians[@]}"
