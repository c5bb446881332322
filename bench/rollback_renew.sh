#!/usr/bin/env bash
# Rollback and renewal on a 3,000-file release, against the public tools that do the same work
# by hand: `cp -al` of the release (the hard links a rollback makes) and `openssl pkeyutl`
# signing each list (what a renewal signs). One run each, wall time.
#   bench/rollback_renew.sh BUILD_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

seconds() {  # seconds COMMAND...: the wall time of one run
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

mkdir -p "$work/client" "$work/www"
for i in $(seq 1 3000); do
  folder="$work/client/data/d$((i % 50))"
  mkdir -p "$folder"
  head -c $((1000 + i)) /dev/urandom >"$folder/f$i.bin"
done
printf '%s' 1.1 >"$work/www/Version.txt"
printf '1\r\nAldoria\r\nB\r\nC\r\nD\r\n' >"$work/www/Settings.txt"
"$build/corvane-sign" keygen "$work/publisher.pem" >/dev/null
"$build/corvane-publish" "$work/client" "$work/www/patchlist_1" --key "$work/publisher.pem" >/dev/null 2>&1
echo changed >>"$work/client/data/d1/f1.bin"
"$build/corvane-publish" "$work/client" "$work/www/patchlist_1" --key "$work/publisher.pem" >/dev/null 2>&1
"$build/corvane-sign" lists "$work/publisher.pem" "$work/www" --days 5 >/dev/null

ours=$(seconds "$build/corvane-publish" rollback "$work/www/patchlist_1" --key "$work/publisher.pem")
theirs=$(seconds cp -al "$work/www/patchlist_1.releases/1" "$work/copy")
printf 'rollback of a 3000-file release: %.2f s; cp -al of it: %.2f s; ratio %.1f\n' \
  "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)"

ours=$(seconds "$build/corvane-sign" renew "$work/publisher.pem" "$work/www")
sign_each() {
  local list
  for list in "$work/www/Settings.txt" "$work/www/Version.txt" "$work/www/patchlist_1/patchlist.patchl"; do
    openssl pkeyutl -sign -rawin -inkey "$work/publisher.pem" -in "$list" -out "$list.raw"
  done
}
theirs=$(seconds sign_each)
printf 'renew of the host lists: %.2f s; openssl pkeyutl over them: %.2f s; ratio %.1f\n' \
  "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)"
