#!/usr/bin/env bash
# The launcher over https: with the demo host's CA trusted, a full check repairs the client
# folder from signed lists served over https and the news view shows the host's page, trusting
# the same CA; with a certificate of another CA trusted in its place, the launcher reaches
# nothing on that host and changes nothing. With the lists over http and the news over https,
# the news view refuses the host's certificate under another CA or with no CA file.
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
# The news view takes the host's certificate, which the engine's own store does not know, since
# it chains to the CA file for that host.
news_shown() {
  e2e_screenshot "$E2E_TMP/news.png"
  [ "$(e2e_read_text "$E2E_TMP/news.png" 20 50 205 40)" = "CINDERHOLD" ]
}
e2e_wait_for 30 news_shown || {
  cp "$E2E_TMP/news.png" "$E2E_BUILD/e2e-https-news.png"
  e2e_fail "the news page did not show over https (see e2e-https-news.png)"
}
grep -q 'GET /news/' "$E2E_HOST_RUNTIME/access.log" || e2e_fail "the news page was not asked for"
stop_launcher() {
  kill "$E2E_LAUNCHER_PID"
  wait "$E2E_LAUNCHER_PID" 2>/dev/null || true
}
stop_launcher

# Like a page from someone in the middle with a certificate of their own, a news page whose
# certificate does not chain to the trusted CA is refused at the handshake, never asked for,
# and the view says it cannot reach the site.
news_refused() {
  e2e_screenshot "$E2E_TMP/news.png"
  e2e_read_text "$E2E_TMP/news.png" 20 170 320 34 | grep -qi "site can"
}
expect_news_refused() {
  e2e_wait_for 30 news_refused || {
    cp "$E2E_TMP/news.png" "$E2E_BUILD/e2e-https-$1.png"
    e2e_fail "the news view does not show its refusal (see e2e-https-$1.png)"
  }
}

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
stop_launcher

# Cases 3 and 4: the lists over http, so that the launcher starts connected and loads its news,
# and the news alone over https; under a CA file of another CA, and with none (the system's
# store does not know the host's CA either), the news page is refused and never asked for.
export CORVANE_E2E_HOST="http://127.0.0.1:$E2E_PORT/"
export CORVANE_E2E_NEWS_HOST="https://127.0.0.1:$((E2E_PORT + 1))/"
for ca in other-ca no-ca; do
  [ "$ca" = other-ca ] || export CORVANE_E2E_CA_FILE=
  : >"$E2E_HOST_RUNTIME/access.log"
  e2e_start_launcher "$E2E_BUILD/corvane-e2e-v11" "$E2E_TMP/client-news-$ca"
  e2e_wait_for 20 grep -q 'GET /Version.txt.sig' "$E2E_HOST_RUNTIME/access.log" ||
    e2e_fail "the launcher did not reach the host over http ($ca)"
  expect_news_refused "news-$ca"
  ! grep -q 'GET /news/' "$E2E_HOST_RUNTIME/access.log" ||
    e2e_fail "the news view took a certificate of an untrusted CA ($ca)"
  stop_launcher
done
echo "https: passed"
