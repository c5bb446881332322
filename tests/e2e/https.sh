#!/usr/bin/env bash
# The launcher over https: with the demo host's CA trusted, a full check repairs the client
# folder from signed lists served over https, while the news view, which does not trust that CA,
# shows no page; with a certificate of another CA trusted in its place, the launcher reaches
# nothing on that host and changes nothing.
#   tests/e2e/https.sh BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

trusted_ca="$E2E_TMP/trusted-ca.pem"
for tool in corvane-e2e-v11 corvane-sign corvane-publish; do
  [ -x "$E2E_BUILD/$tool" ] || e2e_fail "$tool is not built in $E2E_BUILD"
done
e2e_start_display
e2e_start_demo_host
# A keyed launcher over the host's https listener, trusting the CA that is in trusted_ca.
export CORVANE_E2E_HOST="https://127.0.0.1:$((E2E_PORT + 1))/" CORVANE_E2E_CA_FILE="$trusted_ca"
published="$E2E_CLIENTS/3"

damaged_client() {
  local client="$1"
  cp -a "$published" "$client"
  echo "damaged" >"$client/data/realm.txt"
  rm "$client/system/ravel.exe"
}

# Case 1: the host's own CA; the full check goes over https and repairs the folder.
cp "$E2E_HOST_RUNTIME/tls/ca.pem" "$trusted_ca"
client="$E2E_TMP/client"
damaged_client "$client"
e2e_start_launcher "$E2E_BUILD/corvane-e2e-v11" "$client"
e2e_wait_for 20 grep -q 'GET /Version.txt.sig' "$E2E_HOST_RUNTIME/access.log" ||
  e2e_fail "the launcher never asked for Version.txt over https; log: $(cat "$E2E_TMP/launcher.log")"
sleep 1
e2e_click $((435 + 45)) $((390 + 9))
repaired() {
  cmp -s "$published/system/ravel.exe" "$client/system/ravel.exe" &&
    cmp -s "$published/data/realm.txt" "$client/data/realm.txt"
}
e2e_wait_for 60 repaired || {
  e2e_screenshot "$E2E_BUILD/e2e-https.png"
  e2e_fail "the client folder was not repaired over https (see e2e-https.png)"
}
grep -q 'GET /patchlist_3\(\.releases/[0-9]*\)\?//patchlist.patchl.sig' "$E2E_HOST_RUNTIME/access.log" ||
  e2e_fail "the patch list's signature was not fetched"
# The news view trusts the system's store only, where the host's CA is not: like a page from
# someone in the middle with a certificate of their own, the news page is refused at the
# handshake, never asked for, and the view says it cannot reach the site.
news_refused() {
  e2e_screenshot "$E2E_TMP/news.png"
  e2e_read_text "$E2E_TMP/news.png" 20 170 320 34 | grep -qi "site can"
}
e2e_wait_for 20 news_refused || {
  cp "$E2E_TMP/news.png" "$E2E_BUILD/e2e-https-news.png"
  e2e_fail "the news view does not show its refusal (see e2e-https-news.png)"
}
! grep -q 'GET /news/' "$E2E_HOST_RUNTIME/access.log" || e2e_fail "the news view took an untrusted certificate"
kill "$E2E_LAUNCHER_PID"
wait "$E2E_LAUNCHER_PID" 2>/dev/null || true

# Case 2: a CA of its own that did not sign the host's certificate; every fetch fails at the
# handshake, so no request reaches the host and the folder stays as it was.
(
  cd "$E2E_TMP"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 \
    -subj "/CN=Another CA" -keyout other-ca.key -out "$trusted_ca" 2>/dev/null
)
client="$E2E_TMP/client-other-ca"
damaged_client "$client"
: >"$E2E_HOST_RUNTIME/access.log"
e2e_start_launcher "$E2E_BUILD/corvane-e2e-v11" "$client"
e2e_wait_for_error_text 30 e2e-https-other-ca "the failed version check is not shown"
e2e_click $((435 + 45)) $((390 + 9))
sleep 2
[ ! -s "$E2E_HOST_RUNTIME/access.log" ] || e2e_fail "a request got through: $(cat "$E2E_HOST_RUNTIME/access.log")"
[ "$(cat "$client/data/realm.txt")" = "damaged" ] || e2e_fail "the client folder was changed"
echo "https: passed"
