#!/usr/bin/env bash
# README's demo command: scripts/run opens the launcher against the demo host; closing the
# window stops the host and the command succeeds. The demo host has its fixed port, so the test
# runs in a network of its own, beside any demo of the machine, with its demo folders in its own
# temporary folder.
#   tests/e2e/run_command.sh BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_private_network "$@"
e2e_init "$1"
e2e_start_display
# Whatever happens, the host that the command starts is stopped at the end.
E2E_HOST_RUNTIME="$E2E_TMP/demo/demo-host/run"

CORVANE_BUILD_DIR="$E2E_BUILD" CORVANE_DEMO_DIR="$E2E_TMP/demo" "$E2E_SOURCE/scripts/run" \
  >"$E2E_TMP/run.log" 2>&1 &
run_pid=$!
E2E_PIDS+=($run_pid)
E2E_WINDOW="$(e2e_find_window 120 Corvane)" ||
  e2e_fail "the launcher's window did not appear; log: $(cat "$E2E_TMP/run.log")"
curl -sf -o /dev/null -A CORVANE_LAUNCHER_PATCHER_ http://127.0.0.1:8478/Version.txt ||
  e2e_fail "the demo host does not serve while the launcher runs"

e2e_click $((673 + 7)) $((12 + 7))

e2e_wait_for 30 bash -c "! kill -0 $run_pid" || e2e_fail "scripts/run did not end when the window closed"
status=0
wait "$run_pid" || status=$?
[ "$status" -eq 0 ] || e2e_fail "scripts/run exited $status; log: $(tail -n 5 "$E2E_TMP/run.log")"
! curl -s -o /dev/null http://127.0.0.1:8478/ || e2e_fail "the demo host still runs on 8478"
[ ! -e "$E2E_HOST_RUNTIME/host.pid" ] || e2e_fail "the demo host's pid file is left"
echo "1 passed, 0 failed"
