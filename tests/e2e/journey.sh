#!/usr/bin/env bash
# A new player's journey in the real window: an empty client folder, START runs a patch run
# that brings the client, and START again really starts the game client, in its system folder.
#   tests/e2e/journey.sh BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
e2e_start_display
e2e_start_demo_host

# Server 3's own small client: a game program that records where it was started.
started="$E2E_TMP/started"
release="$E2E_TMP/release"
mkdir -p "$release/system" "$release/data"
printf '#!/bin/sh\npwd -P > "%s.part" && mv "%s.part" "%s"\n' "$started" "$started" "$started" \
  > "$release/system/ravel.exe"
chmod 0755 "$release/system/ravel.exe"
printf 'realm=journey\r\n' > "$release/data/realm.txt"

e2e_journey "$release" "$started" 20
[ "$(cat "$started")" = "$(cd "$E2E_CLIENT/system" && pwd -P)" ] ||
  e2e_fail "the game client ran in $(cat "$started"), not in its system folder"
echo "1 passed, 0 failed"
