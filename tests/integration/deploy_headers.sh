#!/usr/bin/env bash
# The cache headers of the deploy configurations, served by nginx on loopback: the origin of
# deploy/nginx.conf.in (through scripts/host), then deploy/nginx-edge.conf in front of it, which
# serves an archive of a release folder from its cache.
#   tests/integration/deploy_headers.sh SOURCE_DIR
set -euo pipefail
source_dir="$(cd "$1" && pwd)"
work="$(mktemp -d)"
agent=CORVANE_LAUNCHER_PATCHER_
cleanup() {
  "$source_dir/scripts/host" stop "$work/origin" || true
  "$source_dir/tests/tools/loopback_edge.sh" stop "$work/edge" || true
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

free_port() { "$source_dir/tests/tools/free_port.sh"; }

# A published host as corvane-publish lays it out, with the publisher's own files beside.
www="$work/www"
release="$www/patchlist_1.releases/7"
chunk="chunks/ab/ab$(printf '%062d' 0).zst"
mkdir -p "$release/data" "$www/patchlist_1.releases/8.partial" "$www/chunks/ab" "$www/news"
printf '[CRITICAL]\r\n[NORMAL]\r\n' >"$release/patchlist.patchl"
head -c 3000000 /dev/urandom >"$release/data/big.bin.zip"
printf 'patchlist_1.releases/7/\n' >"$release/release.txt"
printf 'state\n' >"$release/publish-state.txt"
printf 'partial\n' >"$www/patchlist_1.releases/8.partial/patchlist.patchl"
: >"$www/patchlist_1.releases/.lock"
ln -s patchlist_1.releases/7 "$www/patchlist_1"
printf '1.1' >"$www/Version.txt"
printf 'chunk' >"$www/$chunk"
printf '<p>news</p>' >"$www/news/missing.html"

origin_port="$(free_port)"
"$source_dir/scripts/host" start "$www" "$origin_port" "$work/origin" >/dev/null

# "<status> <Cache-Control>" of a GET through `base`.
answer() {
  local base="$1" target="$2" who="${3:-$agent}"
  curl -s -o /dev/null -D "$work/head" -A "$who" -w '%{http_code}' "$base$target" >"$work/code"
  printf '%s %s' "$(cat "$work/code")" \
    "$(tr -d '\r' <"$work/head" | sed -n 's/^[Cc]ache-[Cc]ontrol: //p' | head -n 1)"
}
expect() {
  local base="$1" target="$2" wanted="$3" who="${4:-$agent}" got
  got="$(answer "$base" "$target" "$who")"
  [ "$got" = "$wanted" ] || fail "$base$target as $who: '$got', wanted '$wanted'"
}

immutable="public, max-age=31536000, immutable"
origin="http://127.0.0.1:$origin_port"
expect "$origin" /patchlist_1.releases/7/release.txt "200 $immutable"
expect "$origin" /patchlist_1.releases/7//data/big.bin.zip "200 $immutable"
expect "$origin" /patchlist_1.releases/7/patchlist.patchl "200 $immutable"
expect "$origin" "/$chunk" "200 $immutable"
expect "$origin" /patchlist_1//patchlist.patchl "200 no-cache"
expect "$origin" /patchlist_1/release.txt "200 no-cache"
expect "$origin" /patchlist_1//data/big.bin.zip "200 no-cache"
expect "$origin" /Version.txt "200 no-cache"
expect "$origin" /patchlist_1/publish-state.txt "404 "
expect "$origin" /patchlist_1.releases/7/publish-state.txt "404 "
expect "$origin" /patchlist_1.releases/.lock "404 "
expect "$origin" /patchlist_1.releases/8.partial/patchlist.patchl "404 "
expect "$origin" /patchlist_1.releases/7/release.txt "403 " Mozilla/5.0
expect "$origin" /news/missing.html "200 " Mozilla/5.0
curl -s -o /dev/null -D - -A "$agent" "$origin/patchlist_1//patchlist.patchl" | grep -qi '^ETag: ' ||
  fail "the list is sent without an ETag"

# The edge of deploy/nginx-edge.conf on loopback.
edge_port="$(free_port)"
"$source_dir/tests/tools/loopback_edge.sh" start "$origin_port" "$edge_port" "$work/edge"

edge="http://127.0.0.1:$edge_port"
origin_log="$work/origin/access.log"
big=/patchlist_1.releases/7/data/big.bin.zip
for round in 1 2 3; do
  curl -s -A "$agent" -o "$work/got" "$edge/$big"
  cmp -s "$work/got" "$release/data/big.bin.zip" || fail "the edge's archive differs (round $round)"
done
expect "$edge" "$big" "200 $immutable"
curl -s -A "$agent" -r 2500000-2500009 -o "$work/range" "$edge/$big"
cmp -s "$work/range" <(tail -c +2500001 "$release/data/big.bin.zip" | head -c 10) ||
  fail "the edge's range differs"
# Three slices of 1 MB, each fetched from the origin once.
asked="$(grep -c 'big.bin.zip HTTP/1.1" 206 ' "$origin_log" || true)"
[ "$asked" = 3 ] || fail "the origin was asked $asked times for the archive's slices, wanted 3"
# A no-cache list is not kept: every request through the edge reaches the origin.
before="$(wc -l <"$origin_log")"
expect "$edge" /patchlist_1//patchlist.patchl "200 no-cache"
curl -s -A "$agent" -o /dev/null "$edge/patchlist_1//patchlist.patchl"
lists="$(tail -n +$((before + 1)) "$origin_log" | grep -c "patchlist.patchl" || true)"
[ "$lists" = 2 ] || fail "$lists of 2 requests for a no-cache list reached the origin"
expect "$edge" "$big" "403 " Mozilla/5.0

[ "$failures" -eq 0 ] || exit 1
echo "deploy headers: passed"
