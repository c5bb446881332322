#!/usr/bin/env bash
# The real launcher against the demo host under Xvfb: the server names from the host's settings
# file are drawn on the server buttons and the selected server's news page shows in the view.
#   tests/e2e/launcher_window.sh BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
e2e_start_display
e2e_start_demo_host
e2e_start_launcher "$E2E_LAUNCHER" "$E2E_TMP/client"

shot="$E2E_TMP/window.png"
news_title() {
  e2e_screenshot "$shot"
  [ "$(e2e_read_text "$shot" 20 50 205 40)" = "CINDERHOLD" ]
}
e2e_wait_for 40 news_title || {
  cp "$shot" "$E2E_BUILD/e2e-launcher-window.png"
  e2e_fail "the news page of server 3 did not show (see e2e-launcher-window.png)"
}

expected=(Aldoria Brightvale Cinderhold Duskmere)
for i in 0 1 2 3; do
  read_name="$(e2e_read_text "$shot" $((10 + 120 * i)) 10 100 20)"
  [ "$read_name" = "${expected[$i]}" ] || {
    cp "$shot" "$E2E_BUILD/e2e-launcher-window.png"
    e2e_fail "server button $((i + 1)) shows '$read_name', not '${expected[$i]}'"
  }
done
cp "$shot" "$E2E_BUILD/e2e-launcher-window.png"
echo "1 passed, 0 failed"
