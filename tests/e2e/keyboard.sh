#!/usr/bin/env bash
# The launcher driven by keyboard alone under Xvfb: Tab to the settings button and Return shows
# the settings window, Escape closes it; Tab on to Full check and Return runs a check that
# repairs the client folder.
#   tests/e2e/keyboard.sh BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
e2e_start_display
e2e_start_demo_host

client="$E2E_TMP/client"
cp -a "$E2E_CLIENTS/3" "$client"
echo "damaged" > "$client/data/realm.txt"

e2e_start_launcher "$E2E_LAUNCHER" "$client"
# The start-up version check must be over before the buttons act.
e2e_wait_for 20 grep -q 'GET /Version.txt' "$E2E_HOST_RUNTIME/access.log" ||
  e2e_fail "the launcher never asked for Version.txt"
sleep 1

settings_shown() { xdotool search --onlyvisible --name '^Corvane settings$'; }
settings_hidden() { ! settings_shown; }
keys() {
  xdotool windowfocus --sync "$E2E_WINDOW"
  xdotool key --delay 60 "$@"
}

# Reading order: four servers, two flags, settings, minimise, close, full check.
keys Tab Tab Tab Tab Tab Tab Tab Return
e2e_wait_for 10 settings_shown || e2e_fail "Return on the settings button did not show the settings window"
sleep 0.5
xdotool windowfocus --sync "$(settings_shown | head -n 1)"
xdotool key Escape
e2e_wait_for 10 settings_hidden || e2e_fail "Escape did not close the settings window"

keys Tab Tab Tab Return
repaired() { cmp -s "$E2E_CLIENTS/3/data/realm.txt" "$client/data/realm.txt"; }
e2e_wait_for 60 repaired || {
  e2e_screenshot "$E2E_BUILD/e2e-keyboard.png"
  e2e_fail "Return on Full check did not repair the client (see e2e-keyboard.png)"
}
grep -q 'GET /patchlist_3\(\.releases/[0-9]*\)\?//patchlist.patchl' "$E2E_HOST_RUNTIME/access.log" ||
  e2e_fail "no full check asked for the patch list"
echo "1 passed, 0 failed"
