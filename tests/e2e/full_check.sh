#!/usr/bin/env bash
# A full check in the real window repairs a damaged client folder: a changed file, a missing
# file and a missing folder come back as published, and the player's own settings file stays.
#   tests/e2e/full_check.sh BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
e2e_start_display
e2e_start_demo_host

# Server 3 is selected on a first start, and its client folder is the folder the launcher
# starts in.
client="$E2E_TMP/client"
published="$E2E_CLIENTS/3"
cp -a "$published" "$client"
echo "damaged" > "$client/data/realm.txt"
rm "$client/system/ravel.exe"
rm -r "$client/data/sound"
printf '[Video]\r\nwidth=1920\r\n' > "$client/Option.ini"

e2e_start_launcher "$E2E_LAUNCHER" "$client"
# The start-up version check must be over before the buttons act.
e2e_wait_for 20 grep -q 'GET /Version.txt' "$E2E_HOST_RUNTIME/access.log" ||
  e2e_fail "the launcher never asked for Version.txt"
sleep 1

e2e_click $((435 + 45)) $((390 + 9))

repaired() {
  for f in system/ravel.exe data/realm.txt data/sound/ambient1.pak data/sound/ambient3.pak \
           data/maps/world.map; do
    cmp -s "$published/$f" "$client/$f" || return 1
  done
}
e2e_wait_for 60 repaired || {
  e2e_screenshot "$E2E_BUILD/e2e-full-check.png"
  e2e_fail "the client folder was not repaired (see e2e-full-check.png)"
}
grep -q 'width=1920' "$client/Option.ini" || e2e_fail "the player's Option.ini was replaced"
[ -z "$(find "$client" -name '*.zip' -o -name '*.part')" ] || e2e_fail "temporary files were left behind"
echo "1 passed, 0 failed"
