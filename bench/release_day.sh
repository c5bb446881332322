#!/usr/bin/env bash
# Release day on loopback: an origin nginx (scripts/host) with two cache edges of
# deploy/nginx-edge.conf in front of it (tests/tools/loopback_edge.sh), and N headless patchers
# (corvane-patch-e2e) bringing empty client folders up to date at once, each with a home of its
# own: odd players ask edge 1 first with edge 2 as mirror, even ones the other way round. Once the
# edges have sent about half of what the runs need, a new release is published and switched (some
# small files and a pack changed, a file added), and then edge 1 is killed (its master and
# workers, SIGKILL), as a machine that fails.
#
# A run that fails is run again once, as a player presses the button again; the player counts as
# up to date when that second run ends so. It prints one line:
#   release day: <N> runs, <ok> up to date, <corrupt> corrupt, origin served <x>x the release's bytes, p50 <s> s, p99 <s> s
#   - ok: players whose last run exited 0 and whose client folder matches, by MD5, the list of
#     the release it ended on (the first or the second);
#   - corrupt: files of the client folders at a listed path whose content matches neither
#     release's entry;
#   - origin: the body bytes of the origin's access log over the unique bytes of the two
#     releases' archives (an archive that both releases share counts once);
#   - p50, p99: the time from a player's first press to the end of their last run.
# N defaults to 200, the most that a shared 2-core machine held: every patcher decodes its own
# bzip2 archives (about 1.2 s of a core each), and at 300 that work on two cores outlasted every
# first run's cut-off; the hosts were never the limit. Each run is cut off after 300 s (counted as
# failed, and run again). The lists are not signed: the build must have no publisher key (the
# default). RELEASE_DAY_DETAILS=FILE writes each player's runs, release and time there;
# RELEASE_DAY_KEEP=1 keeps the work folder (the hosts' logs, each player's output and log).
#   bench/release_day.sh BUILD_DIR [N]
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
players="${2:-200}"
patcher="$build/corvane-patch-e2e"
[ -x "$patcher" ] || { echo "release_day: $patcher is not built" >&2; exit 1; }
if grep -q '^CORVANE_PUBLISHER_KEY:STRING=.' "$build/CMakeCache.txt" 2>/dev/null; then
  echo "release_day: $build has a publisher key; this load test needs a build without one" >&2
  exit 1
fi
work="$(mktemp -d /tmp/corvane-release-day.XXXXXX)"
player_pids=()
cleanup() {
  local pid
  # A run still going when the bench ends early: its timeout passes the signal on to the patcher.
  for pid in "${player_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  if [ "${#player_pids[@]}" -gt 0 ]; then
    for pid in "$work"/players/*/run.pid; do
      [ ! -f "$pid" ] || kill "$(cat "$pid")" 2>/dev/null || true
    done
  fi
  "$source_dir/tests/tools/loopback_edge.sh" stop "$work/edge1" || true
  "$source_dir/tests/tools/loopback_edge.sh" stop "$work/edge2" || true
  "$source_dir/scripts/host" stop "$work/origin" || true
  if [ -n "${RELEASE_DAY_KEEP:-}" ]; then
    echo "release_day: kept $work" >&2
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

free_port() { "$source_dir/tests/tools/free_port.sh"; }

# The client tree: 320 small files (half text, half random bytes) and three packs of random
# bytes, 8 MB in all. bzip2 decodes random bytes at a few MB/s, so this is what a few minutes
# of two cores decode for a few hundred players.
tree="$work/tree"
for i in $(seq 1 320); do
  folder="$tree/data/area$((i % 16))"
  mkdir -p "$folder"
  size=$((1000 + i * 97 % 24000))
  if ((i % 2)); then
    head -c "$size" /dev/urandom >"$folder/item$i.dat"
  else
    { yes "item $i of the release" || true; } | head -c "$size" >"$folder/item$i.dat"
  fi
done
mkdir -p "$tree/data/packs"
for k in 1 2 3; do
  head -c $((500000 + k * 500000)) /dev/urandom >"$tree/data/packs/pack$k.pak"
done

www="$work/www"
mkdir -p "$www"
printf '1\r\nAldoria\r\nBrightvale\r\nCinderhold\r\nDuskmere\r\n' >"$www/Settings.txt"
printf '1.1' >"$www/Version.txt"
"$build/corvane-publish" "$tree" "$www/patchlist_1" >/dev/null 2>&1
first_release="$(readlink -f "$www/patchlist_1")"

# Each request of a patcher through an edge may take one connection to the origin.
origin_port="$(free_port)"
CORVANE_HOST_CONNECTIONS=$((4 * players + 256)) \
  "$source_dir/scripts/host" start "$www" "$origin_port" "$work/origin" >/dev/null
connections=$((20 * players + 256))
edge1_port="$(free_port)"
"$source_dir/tests/tools/loopback_edge.sh" start "$origin_port" "$edge1_port" "$work/edge1" "$connections"
edge2_port="$(free_port)"
"$source_dir/tests/tools/loopback_edge.sh" start "$origin_port" "$edge2_port" "$work/edge2" "$connections"
edge1="http://127.0.0.1:$edge1_port/"
edge2="http://127.0.0.1:$edge2_port/"

# One run of a player's patcher: its exit status.
run_patcher() {
  local dir="$1" attempt="$2" host="$3" mirror="$4" status=0
  HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" CORVANE_E2E_HOST="$host" \
    CORVANE_E2E_MIRRORS="$mirror" timeout 300 "$patcher" --server 1 --dir "$dir/client" --full \
    >"$dir/run$attempt.out" 2>"$dir/run$attempt.err" &
  echo $! >"$dir/run.pid"
  wait $! || status=$?
  echo "$status"
}

# A player: a run, and a second one when the first fails. Writes "<first> <second> <seconds>".
player() {
  local i="$1" dir="$work/players/$1" host="$edge1" mirror="$edge2" start first second=-
  ((i % 2)) || { host="$edge2" mirror="$edge1"; }
  mkdir -p "$dir/home"
  start="$(date +%s.%N)"
  first="$(run_patcher "$dir" 1 "$host" "$mirror")"
  [ "$first" = 0 ] || second="$(run_patcher "$dir" 2 "$host" "$mirror")"
  echo "$first $second $(echo "$(date +%s.%N) - $start" | bc -l)" >"$dir/outcome"
}

body_bytes() { awk '{ sum += $10 } END { print sum + 0 }' "$@"; }
archive_bytes() {
  find "$@" -name '*.zip' -type f -printf '%i %s\n' | sort -u | awk '{ sum += $2 } END { print sum + 0 }'
}

started="$(date +%s.%N)"
for i in $(seq 1 "$players"); do
  player "$i" &
  player_pids+=($!)
done

# The middle: the edges have sent half of what the runs need, or two minutes have passed.
half=$(($(archive_bytes "$first_release") * players / 2))
for _ in $(seq 1 240); do
  [ "$(body_bytes "$work/edge1/access.log" "$work/edge2/access.log")" -lt "$half" ] || break
  sleep 0.5
done

# The new release: every tenth small file grows, pack 2 is new, and a file is added. It is
# published while edge 1 goes down, so that both happen amid the downloads.
for i in $(seq 10 10 320); do
  echo "changed in the second release" >>"$tree/data/area$((i % 16))/item$i.dat"
done
head -c 1500000 /dev/urandom >"$tree/data/packs/pack2.pak"
head -c 500000 /dev/urandom >"$tree/data/packs/pack4.pak"
"$build/corvane-publish" "$tree" "$www/patchlist_1" >/dev/null 2>&1 &
publisher=$!
edge1_master="$(cat "$work/edge1/nginx.pid")"
edge1_workers="$(pgrep -P "$edge1_master" || true)"
# shellcheck disable=SC2086 # the workers' pids, one word each
kill -KILL "$edge1_master" $edge1_workers
echo "edge 1 killed at $(echo "$(date +%s.%N) - $started" | bc -l) s" >"$work/events.txt"
wait "$publisher"
switched=$(echo "$(date +%s.%N) - $started" | bc -l)
echo "release switched at $switched s" >>"$work/events.txt"
second_release="$(readlink -f "$www/patchlist_1")"
[ "$second_release" != "$first_release" ] || { echo "release_day: the second release did not go live" >&2; exit 1; }

for pid in "${player_pids[@]}"; do
  wait "$pid" || true
done
player_pids=()

# What each release lists: "<path> <md5>", paths as the client folder has them.
list_table() {
  tr -d '\r' <"$1/patchlist.patchl" | awk -F';' 'NF == 2 {
    path = $1; gsub(/\\/, "/", path); sub(/^\//, "", path); print path, tolower($2) }'
}
list_table "$first_release" >"$work/release1.txt"
list_table "$second_release" >"$work/release2.txt"

# "<player> <md5> <path>" of every file in the client folders, two at a time.
# shellcheck disable=SC2016 # the inner shell expands its own arguments
seq 1 "$players" | xargs -P 2 -I{} sh -c 'dir="$0/players/$1"
  cd "$dir/client" 2>/dev/null || exit 0
  find . -type f -printf "%P\0" | xargs -0 -r md5sum | sed "s/^/$1 /" >"$dir/sums"' "$work" {}
for i in $(seq 1 "$players"); do
  [ ! -f "$work/players/$i/sums" ] || cat "$work/players/$i/sums"
done >"$work/sums.txt"
for i in $(seq 1 "$players"); do
  printf '%s %s\n' "$i" "$(cat "$work/players/$i/outcome" 2>/dev/null || echo "lost lost 0")"
done >"$work/outcomes.txt"

# "<player> <first run> <second run> <seconds> <release matched: 1, 2 or 0> <corrupt files>"
awk '
  FILENAME == ARGV[1] { one[$1] = $2; ones++; next }
  FILENAME == ARGV[2] { two[$1] = $2; twos++; next }
  FILENAME == ARGV[3] {
    player = $1; path = $3
    if (!(path in one) && !(path in two)) next
    if (one[path] == $2) same1[player]++
    if (two[path] == $2) same2[player]++
    if (one[path] != $2 && two[path] != $2) bad[player]++
    next
  }
  {
    matched = same1[$1] == ones ? 1 : same2[$1] == twos ? 2 : 0
    print $1, $2, $3, $4, matched, bad[$1] + 0
  }' "$work/release1.txt" "$work/release2.txt" "$work/sums.txt" "$work/outcomes.txt" \
  >"$work/players.txt"
awk -v switched="$switched" '$4 > switched { n++; if ($2 == 0 && $5 == 1) kept++ }
  END { printf "%d runs in flight at the switch, %d of them up to date on the first release without a retry\n", n, kept }' \
  "$work/players.txt" >>"$work/events.txt"
[ -z "${RELEASE_DAY_DETAILS:-}" ] ||
  cat "$work/events.txt" "$work/players.txt" >"$RELEASE_DAY_DETAILS"

ok="$(awk '($3 == "-" ? $2 : $3) == 0 && $5 != 0 { n++ } END { print n + 0 }' "$work/players.txt")"
corrupt="$(awk '{ n += $6 } END { print n + 0 }' "$work/players.txt")"
origin_ratio="$(echo "$(body_bytes "$work/origin/access.log") / \
  $(archive_bytes "$first_release" "$second_release")" | bc -l)"
percentile() {  # percentile P: the nearest-rank P-th percentile of the players' times
  awk '{ print $4 }' "$work/players.txt" | sort -g |
    awk -v p="$1" '{ t[NR] = $1 } END { r = int((p * NR + 99) / 100); print t[r < 1 ? 1 : r] }'
}
printf "release day: %d runs, %d up to date, %d corrupt, origin served %.2fx the release's bytes, p50 %.1f s, p99 %.1f s\n" \
  "$players" "$ok" "$corrupt" "$origin_ratio" "$(percentile 50)" "$(percentile 99)"
