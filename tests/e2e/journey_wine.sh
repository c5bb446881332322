#!/usr/bin/env bash
# The player's journey with a Windows game client: START brings it to an empty client folder,
# START again runs it through Wine, in the client's system folder, with the environment passed
# through. The game client is a few lines of C built by the MinGW-w64 cross compiler; Wine runs
# in a prefix of its own, which its first start creates (that start takes its time).
#   tests/e2e/journey_wine.sh BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

compiler="$(command -v x86_64-w64-mingw32-gcc)" || e2e_fail "x86_64-w64-mingw32-gcc is not installed"
wine="$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)"
[ -x "$wine" ] || e2e_fail "Wine is not installed"
export CORVANE_WINE="$wine"
export WINEPREFIX="$E2E_TMP/wine" WINEDEBUG=-all
# No prompts to install Wine's .NET and HTML engines into the new prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
stop_wine() {
  "$(dirname "$(readlink -f "$wine")")/wineserver" -k 2>/dev/null || true
  e2e_cleanup
}
trap stop_wine EXIT

release="$E2E_TMP/release"
mkdir -p "$release/system" "$release/data"
"$compiler" -O2 -s -o "$release/system/ravel.exe" "$E2E_SOURCE/tests/e2e/journey_windows_client.c"
printf 'realm=journey\r\n' > "$release/data/realm.txt"
started="$E2E_TMP/started"
# Wine shows the whole file system as drive Z:.
export JOURNEY_RECORD="Z:${started//\//\\}"

e2e_start_display
e2e_start_demo_host
e2e_journey "$release" "$started" 200
ran_in="$(tr -d '\r' < "$started" | sed -e 's/^[Zz]://' -e 's|\\|/|g')"
[ "$ran_in" = "$(cd "$E2E_CLIENT/system" && pwd -P)" ] ||
  e2e_fail "the game client ran in $(cat "$started"), not in its system folder"
echo "1 passed, 0 failed"
