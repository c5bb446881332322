#!/usr/bin/env bash
# A player on a slow link whose machine is busy: three 4 MB files from a host that sends each at
# 1 MB/s, both cores kept busy by two other programs all along. Frames of the real window taken
# through a full check show each file's download text in turn with the file bar part-way, the
# speed line, a total bar that grows from file to file, and the run's success text at its end.
# corvane-patch --json then brings the same tree, with progress events for every file up to its
# size and a total that grows.
#   tests/e2e/slow_link.sh BUILD_DIR [SCREENSHOT_DIR]
# With SCREENSHOT_DIR, two frames taken during the downloads are kept there as slow1.png and
# slow2.png.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
screenshot_dir="${2:-}"
[ -x "$E2E_BUILD/corvane-patch-e2e" ] || e2e_fail "corvane-patch-e2e is not built in $E2E_BUILD"
e2e_start_display
CORVANE_HOST_LIMIT_RATE=1m
export CORVANE_HOST_LIMIT_RATE
e2e_start_demo_host

# Server 3's release: three packs of random bytes, so that their archives are as large.
release="$E2E_TMP/release"
mkdir -p "$release/data"
for n in 1 2 3; do
  head -c $((3900000 + 100000 * n)) /dev/urandom >"$release/data/pack$n.dat"
done
rm -rf "$E2E_WWW/patchlist_3" "$E2E_WWW/patchlist_3.releases"
"$E2E_BUILD/corvane-publish" "$release" "$E2E_WWW/patchlist_3" --key "$E2E_KEY" >/dev/null 2>&1 ||
  e2e_fail "the release was not published"
# The host's chunk store would bring the files over many connections at once: this test is about
# the window over slow downloads of archives, so the release offers only its archives.
rm -f "$E2E_WWW/patchlist_3/patchlist.chunks" "$E2E_WWW/patchlist_3/patchlist.chunks.sig"

updated() {
  local n
  for n in 1 2 3; do
    cmp -s "$release/data/pack$n.dat" "$1/data/pack$n.dat" || return 1
  done
}

client="$E2E_TMP/client"
e2e_start_launcher "$E2E_LAUNCHER" "$client"
# The start-up version check must be over before the buttons act.
e2e_wait_for 20 grep -q 'GET /Version.txt' "$E2E_HOST_RUNTIME/access.log" ||
  e2e_fail "the launcher never asked for Version.txt"
sleep 1

# The two other programs, at the launcher's priority, until the end of the test.
busy=()
for _ in 1 2; do
  sh -c 'while :; do :; done' &
  busy+=($!)
  E2E_PIDS+=($!)
done

# Frames of the window, as often as the machine lets, until told to stop.
frames="$E2E_TMP/frames"
mkdir -p "$frames"
(
  n=1000
  while [ ! -e "$frames/stop" ]; do
    xwd -silent -id "$E2E_WINDOW" -out "$frames/$n.xwd" 2>/dev/null || true
    n=$((n + 1))
    sleep 0.1
  done
) &
sampler=$!
E2E_PIDS+=($sampler)

# Full check on an empty client folder: every pack is downloaded.
e2e_click $((435 + 45)) $((390 + 9))
e2e_wait_for 120 updated "$client" || {
  e2e_screenshot "$E2E_BUILD/e2e-slow-link.png"
  e2e_fail "the full check did not bring the packs (see e2e-slow-link.png)"
}
last="$E2E_TMP/last.xwd"
status_done() {
  xwd -silent -id "$E2E_WINDOW" -out "$last"
  e2e_read_bar_text "$last" 24 392 | grep -q 'All files were successfully updated!'
}
e2e_wait_for 60 status_done || {
  convert "xwd:$last" "$E2E_BUILD/e2e-slow-link.png"
  e2e_fail "the run did not end on its success text (see e2e-slow-link.png)"
}
touch "$frames/stop"
wait "$sampler" || true

# The same tree through the headless patcher, the cores still busy.
cli_client="$E2E_TMP/cli-client"
events="$E2E_TMP/patch.json"
timeout 180 "$E2E_BUILD/corvane-patch-e2e" --server 3 --dir "$cli_client" --full --json \
  >"$events" 2>"$E2E_TMP/patch.err" ||
  e2e_fail "corvane-patch failed: $(tail -n 5 "$E2E_TMP/patch.err")"
kill "${busy[@]}" 2>/dev/null || true
updated "$cli_client" || e2e_fail "corvane-patch did not bring the packs"

# What each frame showed: the file bar's and the total bar's filled width (their purple, counted
# on a row above the text) and the status text; equal status pixels are read once. OCR may take
# the 1 of pack1 for an l.
bar_width() {
  awk -v row="$2" -F'[(),]' 'NR > 1 && $2 + 0 == row && $3 + $4 + $5 > 150 && $5 - $4 > 40 { n++ }
    END { print n + 0 }' "$1"
}
seen="$E2E_TMP/seen"
declare -A read_before
for frame in "$frames"/*.xwd; do
  rows="${frame%.xwd}.txt"
  convert "xwd:$frame" \( -clone 0 -crop 399x1+21+394 +repage \) \
    \( -clone 0 -crop 399x1+21+423 +repage \) -delete 0 -append -depth 8 txt:- >"$rows"
  key="$(convert "xwd:$frame" -crop 393x17+24+392 +repage -channel G -separate -threshold 60% \
    -depth 1 gray:- | md5sum | cut -c1-32)"
  [ -n "${read_before[$key]:-}" ] ||
    read_before[$key]="$(e2e_read_bar_text "$frame" 24 392 | sed -E 's/pack[1lI|]+\.dat/pack1.dat/')"
  printf '%s %s %s %s\n' "$frame" "$(bar_width "$rows" 0)" "$(bar_width "$rows" 1)" \
    "${read_before[$key]}"
done >"$seen"
cp "$seen" "$E2E_BUILD/e2e-slow-link-frames.txt"
window_fail() { e2e_fail "$* (frames: e2e-slow-link-frames.txt)"; }
full=398

# Frames (lines of $seen) whose status holds TEXT (OCR may add a stray mark from the bar's
# stripes), and what their bars show.
frames_reading() {
  awk -v text="$1" '{ status = $0; sub(/^[^ ]+ [^ ]+ [^ ]+ /, "", status) } index(status, text)' "$seen"
}
previous=0
for n in 1 2 3; do
  first="$(grep -nF -m 1 " Download : pack$n.dat" "$seen" | cut -d: -f1)"
  [ -n "$first" ] || window_fail "the status never read 'Download : pack$n.dat'"
  [ "$first" -gt "$previous" ] || window_fail "pack$n.dat's download text came before an earlier file's"
  previous="$first"
  frames_reading "Download : pack$n.dat" | awk -v full=$full '$2 > 0 && $2 < full { part = 1 }
    END { exit !part }' || window_fail "the file bar was not seen part-way while pack$n.dat downloaded"
done

# The total bar from the first download on: never shrinking, part-way at two widths at least,
# full at the end.
tail -n +"$(grep -nF -m 1 ' Download : pack1.dat' "$seen" | cut -d: -f1)" "$seen" |
  awk -v full=$full '$3 < last - 2 { shrank = 1 } { last = $3 }
    $3 > 0 && $3 < full && !($3 in widths) { widths[$3] = 1; part++ }
    END { exit !(!shrank && part >= 2 && last >= full - 2) }' ||
  window_fail "the total bar did not grow through the run to full"

# Two frames of downloads with the speed line: pack2.dat half-way and pack3.dat further on.
shot_of() {
  frames_reading "Download : $1" | awk -v low="$2" -v high="$3" '$2 > low && $2 < high { print $1; exit }'
}
shots=("$(shot_of pack2.dat 100 300)" "$(shot_of pack3.dat 200 $full)")
for i in 0 1; do
  [ -n "${shots[$i]}" ] || window_fail "no frame for screenshot $((i + 1))"
  line="$(e2e_read_bar_text "${shots[$i]}" 24 421)"
  # The reading may lose a separator or a blank; the sizes and a rate or a time left stay.
  [[ "$line" =~ [0-9.]+\ of\ [0-9.]+\ MB.*([KM]B/s|left) ]] ||
    window_fail "the speed line read '$line' during a download"
  [ -z "$screenshot_dir" ] || convert "xwd:${shots[$i]}" "$screenshot_dir/slow$((i + 1)).png"
done

# The headless patcher: each pack's download events up to its archive's size, in list order,
# with every field; a total that grows to 1.
previous=0
for n in 1 2 3; do
  size="$(stat -L -c %s "$E2E_WWW/patchlist_3/data/pack$n.dat.zip")"
  first="$(grep -n -m 1 "\"text\":\"Download : pack$n.dat\"" "$events" | cut -d: -f1)"
  [ -n "$first" ] && [ "$first" -gt "$previous" ] ||
    e2e_fail "corvane-patch did not report pack$n.dat's download in turn: $(cat "$events")"
  previous="$first"
  grep '"stage":"download"' "$events" | grep "\"size\":$size," |
    sed -E 's/.*"bytes":([0-9]+),.*/\1/' | awk -v size="$size" '$1 > 0 && $1 < size { part = 1 }
      $1 == size { whole = 1 } END { exit !(part && whole) }' ||
    e2e_fail "corvane-patch's events for pack$n.dat ($size bytes) do not go up to its size: $(cat "$events")"
done
! grep '"event":"progress"' "$events" | grep -v '"done_bytes":[0-9]*,"total_bytes":[0-9a-z]*,"bytes_per_second":[0-9a-z.]*,"seconds_left":[0-9a-z]*,' ||
  e2e_fail "a progress event lacks a field: $(cat "$events")"
# The total from the first download on: the check's steps and the update's reset come before.
sed -n '/"text":"Download : /,$p' "$events" | grep -E '"event":"(progress|total)"' |
  sed -E 's/.*"total":([0-9.]+).*/\1/' |
  awk '$1 < last { shrank = 1 } { last = $1 } $1 > 0 && $1 < 1 { part = 1 }
    END { exit !(!shrank && part && last == 1) }' ||
  e2e_fail "corvane-patch's total did not grow to 1: $(cat "$events")"
echo "1 passed, 0 failed"
