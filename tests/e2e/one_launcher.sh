#!/usr/bin/env bash
# The launcher as a desktop window under Xvfb: its window class and icon, and a second start
# that brings the first window forward and ends at once, leaving one launcher window.
#   tests/e2e/one_launcher.sh BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
e2e_start_display
e2e_start_demo_host
e2e_start_launcher "$E2E_LAUNCHER" "$E2E_TMP/client"

class="$(xprop -id "$E2E_WINDOW" WM_CLASS)"
[ "$class" = 'WM_CLASS(STRING) = "corvane", "corvane"' ] || e2e_fail "window class: $class"
icon="$(xprop -id "$E2E_WINDOW" _NET_WM_ICON)"
[[ "$icon" == *"Icon ("* ]] || e2e_fail "the window carries no icon"

(cd "$E2E_TMP/client" && timeout 20 "$E2E_LAUNCHER") >"$E2E_TMP/second.log" 2>&1 ||
  e2e_fail "the second start did not end with 0: $(cat "$E2E_TMP/second.log")"
kill -0 "$E2E_LAUNCHER_PID" || e2e_fail "the first launcher ended"
windows="$(xdotool search --onlyvisible --name '^Corvane$' | wc -l)"
[ "$windows" -eq 1 ] || e2e_fail "$windows launcher windows are shown"
echo "1 passed, 0 failed"
