#!/usr/bin/env bash
# A new player's journey in the real window: an empty client folder, START runs a patch run
# that brings the client, and START again really starts the game client, in its system folder.
#   tests/e2e/journey.sh BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
e2e_start_display
e2e_start_demo_host 8478

# Server 3's own small client: a game program that records where it was started.
started="$E2E_TMP/started"
release="$E2E_TMP/release"
mkdir -p "$release/system" "$release/data"
printf '#!/bin/sh\npwd -P > "%s.part" && mv "%s.part" "%s"\n' "$started" "$started" "$started" \
  > "$release/system/ravel.exe"
chmod 0755 "$release/system/ravel.exe"
printf 'realm=journey\r\n' > "$release/data/realm.txt"
rm -rf "$E2E_WWW/patchlist_3"
"$E2E_BUILD/corvane-publish" "$release" "$E2E_WWW/patchlist_3" --critical system/ravel.exe \
  --critical data/realm.txt >/dev/null

client="$E2E_TMP/client"
e2e_start_launcher "$E2E_BUILD/corvane" "$client"
e2e_wait_for 20 grep -q 'GET /Version.txt' "$E2E_HOST_RUNTIME/access.log" ||
  e2e_fail "the launcher never asked for Version.txt"
sleep 1

# START with no client: a patch run brings it.
e2e_click 600 410
updated() {
  cmp -s "$release/system/ravel.exe" "$client/system/ravel.exe" &&
    cmp -s "$release/data/realm.txt" "$client/data/realm.txt" &&
    [ -z "$(find "$client" -name '*.zip' -o -name '*;*')" ]
}
e2e_wait_for 60 updated || {
  e2e_screenshot "$E2E_BUILD/e2e-journey.png"
  e2e_fail "START did not bring the client (see e2e-journey.png)"
}
[ ! -e "$started" ] || e2e_fail "the game started before it was there"
sleep 2  # the run's last hand-offs open the buttons again

# START again: the game client really runs, in its system folder.
e2e_click 600 410
e2e_wait_for 20 test -s "$started" || {
  e2e_screenshot "$E2E_BUILD/e2e-journey.png"
  e2e_fail "the game client did not start (see e2e-journey.png); log: $(cat "$HOME/.local/state/corvane/corvane.log" 2>/dev/null)"
}
[ "$(cat "$started")" = "$(cd "$client/system" && pwd -P)" ] ||
  e2e_fail "the game client ran in $(cat "$started"), not in its system folder"
echo "1 passed, 0 failed"
