#!/usr/bin/env bash
# corvane-patch killed with SIGKILL during a large file's download from a throttled nginx, once
# 90% of the archive reached the client, then run again: the second run asks only for the rest
# (206 in the host's log, at most a tenth of the archive and 1 MiB sent), the file ends with the
# list's content, and nothing stays kept or beside the target. The host sends in bursts of 2 MiB
# (sendfile), so the file is large enough that 90% falls between two of them.
#   tests/e2e/resume_after_kill.sh BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
[ -x "$E2E_BUILD/corvane-patch-e2e" ] || e2e_fail "corvane-patch-e2e is not built in $E2E_BUILD"
CORVANE_HOST_LIMIT_RATE=4m
export CORVANE_HOST_LIMIT_RATE
e2e_start_demo_host

release="$E2E_TMP/release"
mkdir -p "$release/data"
head -c $((32 << 20)) /dev/urandom >"$release/data/big.dat"
rm -rf "$E2E_WWW/patchlist_3" "$E2E_WWW/patchlist_3.releases"
"$E2E_BUILD/corvane-publish" "$release" "$E2E_WWW/patchlist_3" --key "$E2E_KEY" >/dev/null 2>&1 ||
  e2e_fail "the release was not published"
# The host's chunk store would bring the files over many connections at once: this test is about
# the archive route's resume, so the release offers only its archives.
rm -f "$E2E_WWW/patchlist_3/patchlist.chunks" "$E2E_WWW/patchlist_3/patchlist.chunks.sig"
size="$(stat -L -c %s "$E2E_WWW/patchlist_3/data/big.dat.zip")"
client="$E2E_TMP/client"
kept="$client/.corvane;kept"

# The first run, killed once the bytes that reached the client are 90% of the archive.
"$E2E_BUILD/corvane-patch-e2e" --server 3 --dir "$client" --full >"$E2E_TMP/patch.out" 2>&1 &
run=$!
kept_bytes() { stat -c %s "$kept"/*.part 2>/dev/null | head -n 1; }
deadline=$((SECONDS + 60))
until [ "$(kept_bytes || echo 0)" -ge $((size * 9 / 10)) ]; do
  kill -0 "$run" 2>/dev/null || e2e_fail "the run ended before 90%: $(cat "$E2E_TMP/patch.out")"
  [ "$SECONDS" -lt "$deadline" ] || e2e_fail "the download never reached 90%"
  sleep 0.02
done
kill -KILL "$run"
wait "$run" 2>/dev/null || true
at_kill="$(kept_bytes)"
[ "$at_kill" -lt "$size" ] || e2e_fail "the whole archive came before the kill"

timeout 120 "$E2E_BUILD/corvane-patch-e2e" --server 3 --dir "$client" --full \
  >"$E2E_TMP/second.out" 2>&1 || e2e_fail "the second run failed: $(cat "$E2E_TMP/second.out")"
cmp -s "$release/data/big.dat" "$client/data/big.dat" ||
  e2e_fail "big.dat does not hold the release's content"

# The host's log: the second request for the archive got 206 with the rest alone.
last="$(grep 'big.dat.zip HTTP' "$E2E_HOST_RUNTIME/access.log" | tail -n 1)"
status="$(awk '{ print $9 }' <<<"$last")"
sent="$(awk '{ print $10 }' <<<"$last")"
[ "$status" = 206 ] || e2e_fail "the second run's request was answered $status: $last"
[ "$sent" -eq $((size - at_kill)) ] ||
  e2e_fail "the host sent $sent bytes, not the $((size - at_kill)) after the kept ones"
[ "$sent" -le $((size / 10 + (1 << 20))) ] || e2e_fail "the second run fetched $sent bytes"
[ -z "$(ls -A "$kept" 2>/dev/null)" ] || e2e_fail "kept bytes stayed: $(ls -A "$kept")"
[ ! -e "$client/data/big.dat.zip" ] || e2e_fail "the archive stayed beside its target"
echo "resume after kill: $((sent >> 10)) KiB of $((size >> 10)) KiB fetched again"
echo "1 passed, 0 failed"
