#!/usr/bin/env bash
# Self-update through the real launcher: a "1.1" launcher finds "1.2" published with a launcher
# signed by its publisher as "1.2", replaces itself in the client folder through the replacement
# scripts, and the new one starts. A copy started from a folder of its own, under a name of its
# own, replaces that file and leaves the client folder's launcher alone. A "1.2" signed by
# another key, or the publisher's launcher signed as another version, is refused and leaves
# everything as it was. The host's lists are signed, since these launchers trust a publisher
# key.
#   tests/e2e/selfupdate.sh BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

key="$E2E_BUILD/e2e-selfupdate-publisher.pem"
for tool in corvane-e2e-v11 corvane-e2e-v12 corvane-scripthost corvane-sign corvane-publish; do
  [ -x "$E2E_BUILD/$tool" ] || e2e_fail "$tool is not built in $E2E_BUILD"
done
[ -f "$key" ] || e2e_fail "no publisher key in $E2E_BUILD"

e2e_start_display
e2e_start_demo_host 1.2
published="$E2E_WWW/Corvane.exe"
cp "$E2E_BUILD/corvane-e2e-v12" "$published"
"$E2E_BUILD/corvane-sign" sign "$key" "$published" 1.2

# A client folder of server 3 (the first start's server) with the old launcher and, beside it,
# the script host that stands in for the system's.
make_client() {
  local client="$1"
  cp -a "$E2E_CLIENTS/3" "$client"
  cp "$E2E_BUILD/corvane-e2e-v11" "$client/Corvane.exe"
  cp "$E2E_BUILD/corvane-scripthost" "$client/corvane-scripthost"
}

# Starts a launcher without waiting for its window: the old one may close within moments.
start_launcher() {
  local client="$1"
  (cd "$client" && exec ./Corvane.exe) >>"$E2E_TMP/launcher.log" 2>&1 &
  E2E_LAUNCHER_PID=$!
  E2E_PIDS+=($E2E_LAUNCHER_PID)
}

# Processes whose program is exactly this file (a replaced file shows as "(deleted)").
pids_running() {
  local file="$1" exe pid
  for exe in /proc/[0-9]*/exe; do
    pid="${exe#/proc/}"
    pid="${pid%/exe}"
    [ "$(readlink "$exe" 2>/dev/null)" = "$file" ] && echo "$pid"
  done
  return 0
}

new_launcher_runs() {
  cmp -s "$published" "$client/Corvane.exe" || return 1
  [ -n "$(pids_running "$client/Corvane.exe")" ] || return 1
  xdotool search --onlyvisible --name '^Corvane$' >/dev/null
}

# Case 1: the signed launcher replaces the old one and starts.
client="$E2E_TMP/client"
make_client "$client"
start_launcher "$client"
old_pid=$E2E_LAUNCHER_PID
if ! e2e_wait_for 60 new_launcher_runs; then
  e2e_screenshot "$E2E_BUILD/e2e-selfupdate.png"
  e2e_fail "the new launcher did not replace the old one and start; log: $(cat "$E2E_TMP/launcher.log")"
fi
for pid in $(pids_running "$client/Corvane.exe"); do
  E2E_PIDS+=("$pid")
done
kill -0 "$old_pid" 2>/dev/null && e2e_fail "the old launcher did not close"
[ -f "$HOME/Installer.cmd" ] && [ -f "$HOME/Installer.vbs" ] || e2e_fail "the scripts were not written"
[ -e "$HOME/Corvane.exe" ] && e2e_fail "the downloaded launcher was left in the profile folder"
# A process that is ending has no program to read in /proc any more but may still hold the
# one-launcher lock: the next case starts once each has ended (a zombie holds nothing).
ended() {
  local pid state
  for pid in "$@"; do
    state="$(awk '/^State:/ { print $2 }' "/proc/$pid/status" 2>/dev/null)" || true
    [ -z "$state" ] || [ "$state" = Z ] || return 1
  done
}
new_pids=($(pids_running "$client/Corvane.exe"))
kill "${new_pids[@]}"
e2e_wait_for 10 ended "${new_pids[@]}" || e2e_fail "the new launcher did not end"
rm -f "$HOME/Installer.cmd" "$HOME/Installer.vbs"

# Case 2: a copy outside the client folder, started with the client folder as its current
# folder, is the file replaced and started; the client folder's launcher stays as it was.
client="$E2E_TMP/client-of-copy"
make_client "$client"
copy_dir="$E2E_TMP/my tools"
mkdir -p "$copy_dir"
cp "$E2E_BUILD/corvane-e2e-v11" "$copy_dir/my-corvane"
cp "$E2E_BUILD/corvane-scripthost" "$copy_dir/corvane-scripthost"
(cd "$client" && exec "$copy_dir/my-corvane") >>"$E2E_TMP/launcher.log" 2>&1 &
E2E_PIDS+=($!)
copy_updated() {
  cmp -s "$published" "$copy_dir/my-corvane" && [ -n "$(pids_running "$copy_dir/my-corvane")" ]
}
e2e_wait_for 60 copy_updated ||
  e2e_fail "the copy outside the client folder was not replaced and started; log: $(cat "$E2E_TMP/launcher.log")"
cmp -s "$E2E_BUILD/corvane-e2e-v11" "$client/Corvane.exe" ||
  e2e_fail "the client folder's launcher was changed by the copy's update"
new_pids=($(pids_running "$copy_dir/my-corvane"))
E2E_PIDS+=("${new_pids[@]}")
kill "${new_pids[@]}"
e2e_wait_for 10 ended "${new_pids[@]}" || e2e_fail "the new launcher did not end"
rm -f "$HOME/Installer.cmd" "$HOME/Installer.vbs"

# Cases 3 and 4: a launcher signed by another key, and the publisher's launcher signed as
# another version than the published one, are refused and deleted; nothing is replaced.
"$E2E_BUILD/corvane-sign" keygen "$E2E_TMP/other.pem" >/dev/null
refused_case() {
  local signer="$1" version="$2" name="$3"
  cp "$E2E_BUILD/corvane-e2e-v${version//./}" "$published"
  "$E2E_BUILD/corvane-sign" sign "$signer" "$published" "$version"
  client="$E2E_TMP/client-refused-$name"
  make_client "$client"
  : >"$E2E_HOST_RUNTIME/access.log"
  start_launcher "$client"

  downloaded_and_gone() {
    grep -q 'GET /Corvane.exe HTTP/[0-9.]*" 200' "$E2E_HOST_RUNTIME/access.log" &&
      [ ! -e "$HOME/Corvane.exe" ]
  }
  e2e_wait_for 60 downloaded_and_gone || e2e_fail "the refused launcher was not fetched and deleted"
  E2E_WINDOW="$(e2e_find_window 30 Corvane)" ||
    e2e_fail "the launcher's window is not shown"
  e2e_window_position
  e2e_wait_for_error_text 20 "e2e-selfupdate-refused-$name" "the error text is not shown"
  kill -0 "$E2E_LAUNCHER_PID" 2>/dev/null || e2e_fail "the launcher closed"
  cmp -s "$E2E_BUILD/corvane-e2e-v11" "$client/Corvane.exe" || e2e_fail "the launcher file was changed"
  [ ! -e "$HOME/Installer.cmd" ] && [ ! -e "$HOME/Installer.vbs" ] || e2e_fail "a script was written"
  kill "$E2E_LAUNCHER_PID"
  wait "$E2E_LAUNCHER_PID" 2>/dev/null || true
}
refused_case "$E2E_TMP/other.pem" 1.2 other-key
# The publisher's own "1.1" launcher (signing tools refuse to sign a launcher as another
# version than it was built as) offered while "1.2" is published.
refused_case "$key" 1.1 other-version
echo "selfupdate: passed"
