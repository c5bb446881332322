#!/usr/bin/env bash
# Someone between the host and the player swaps the game program's archive for their own and
# lists its MD5 in the patch list. A launcher that trusts the publisher's key refuses the
# changed list (its signature no longer holds), fetches no archive, changes nothing, and START
# runs the genuine game program.
#   tests/e2e/tampered_archive.sh BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
[ -x "$E2E_BUILD/corvane-e2e-v11" ] || e2e_fail "corvane-e2e-v11 is not built in $E2E_BUILD"
e2e_start_display
e2e_start_demo_host

# Server 3's client: a game program that records which program it is and where it runs.
started="$E2E_TMP/started"
game_program() {
  printf '#!/bin/sh\necho "%s $(pwd -P)" > "%s.part" && mv "%s.part" "%s"\n' \
    "$1" "$started" "$started" "$started"
}
release="$E2E_TMP/release"
mkdir -p "$release/system" "$release/data"
game_program genuine > "$release/system/ravel.exe"
chmod 0755 "$release/system/ravel.exe"
printf 'realm=genuine\r\n' > "$release/data/realm.txt"
rm -rf "$E2E_WWW/patchlist_3"
"$E2E_BUILD/corvane-publish" "$release" "$E2E_WWW/patchlist_3" --critical system/ravel.exe \
  --key "$E2E_KEY" >/dev/null 2>&1

# The attack: another program in the archive, its MD5 in the list, the signature left as it is.
area="$E2E_WWW/patchlist_3"
game_program tampered > "$E2E_TMP/tampered.exe"
bzip2 -c "$E2E_TMP/tampered.exe" > "$area/system/ravel.exe.zip"
tampered_md5="$(md5sum < "$E2E_TMP/tampered.exe" | cut -c1-32 | tr a-f A-F)"
sed -i "s/^\\\\system\\\\ravel.exe;[0-9A-F]*/\\\\system\\\\ravel.exe;$tampered_md5/" \
  "$area/patchlist.patchl"
grep -q "$tampered_md5" "$area/patchlist.patchl" || e2e_fail "the list was not re-listed"

client="$E2E_TMP/client"
cp -a "$release" "$client"
e2e_start_launcher "$E2E_BUILD/corvane-e2e-v11" "$client"
e2e_wait_for 20 grep -q 'GET /Version.txt.sig' "$E2E_HOST_RUNTIME/access.log" ||
  e2e_fail "the launcher never asked for Version.txt's signature"
sleep 1

# A full check: the list is refused on the list error text.
e2e_click $((435 + 45)) $((390 + 9))
e2e_wait_for_error_text 30 e2e-tampered-archive "the tampered list is not refused"
grep -q 'GET /patchlist_3\(\.releases/[0-9]*\)\?//\?patchlist.patchl.sig' "$E2E_HOST_RUNTIME/access.log" ||
  e2e_fail "the list's signature was not fetched"
! grep -q 'ravel.exe.zip' "$E2E_HOST_RUNTIME/access.log" || e2e_fail "the tampered archive was fetched"
cmp -s "$release/system/ravel.exe" "$client/system/ravel.exe" ||
  e2e_fail "the game program was replaced"
grep -qi 'patchlist_3/patchlist.patchl' "$HOME/.local/state/corvane/corvane.log" ||
  e2e_fail "the refusal is not in the log: $(cat "$HOME/.local/state/corvane/corvane.log" 2>/dev/null)"
sleep 2  # the run's last hand-offs open the buttons again

# START runs the program that was there all along.
e2e_click 600 410
e2e_wait_for 20 test -s "$started" || {
  e2e_screenshot "$E2E_BUILD/e2e-tampered-archive.png"
  e2e_fail "the game client did not start (see e2e-tampered-archive.png)"
}
[ "$(cat "$started")" = "genuine $(cd "$client/system" && pwd -P)" ] ||
  e2e_fail "START ran: $(cat "$started")"
echo "1 passed, 0 failed"
