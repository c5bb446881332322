#!/usr/bin/env bash
# The launcher's command line answered on the terminal with no display at all: --help and
# --version on stdout with exit 0, a wrong option with the usage on stderr and exit 2, a start
# with no display told so in one line on stderr with exit 1, and a user with no profile folder
# (no HOME, no password entry) told so on stderr with exit 1.
#   tests/app/command_line.sh LAUNCHER VERSION
set -uo pipefail
launcher="$1" version="$2"
out="$(mktemp)" err="$(mktemp)"
trap 'rm -f "$out" "$err"' EXIT
failures=0

matches() {  # matches FILE PATTERN: an empty pattern asks for an empty file
  if [ -z "$2" ]; then [ ! -s "$1" ]; else grep -Eq "$2" "$1"; fi
}

check() {  # check NAME EXPECTED_STATUS STDOUT_PATTERN STDERR_PATTERN COMMAND...
  local name="$1" status="$2" out_pattern="$3" err_pattern="$4"
  shift 4
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 10 "$@" >"$out" 2>"$err"
  local got=$?
  if [ "$got" -ne "$status" ] || ! matches "$out" "$out_pattern" || ! matches "$err" "$err_pattern"; then
    echo "FAILED: $name: status $got; stdout: $(cat "$out"); stderr: $(cat "$err")" >&2
    failures=$((failures + 1))
  fi
}

check help 0 '^Usage: corvane ' '' "$launcher" --help
check short-help 0 '^Usage: corvane ' '' "$launcher" -h
check version 0 "^corvane ${version//./\\.}\$" '' "$launcher" --version
check unknown 2 '' "^Usage: corvane " "$launcher" --no-such-option
checks=4

# A start that would open the window, in a profile of its own so that no launcher of the user
# answers in its place: one line, nothing of Qt's plugin messages.
profile="$(mktemp -d)"
trap 'rm -f "$out" "$err"; rm -rf "$profile"' EXIT
mkdir -m 0700 "$profile/run"
check no-display 1 '' '^corvane: no display to open the window on \(set DISPLAY or WAYLAND_DISPLAY\)$' \
  env HOME="$profile" XDG_CONFIG_HOME="$profile/.config" XDG_RUNTIME_DIR="$profile/run" \
  XDG_STATE_HOME="$profile/state" "$launcher"
[ "$(wc -l <"$err")" -eq 1 ] || {
  echo "FAILED: no-display: stderr holds more than its one line: $(cat "$err")" >&2
  failures=$((failures + 1))
}
checks=$((checks + 1))

# A user id without a password entry needs root to take; CI runs as root.
if [ "$(id -u)" -eq 0 ]; then
  nobody_id=54321
  if getent passwd "$nobody_id" >/dev/null; then
    echo "FAILED: user id $nobody_id has a password entry here; pick another" >&2
    exit 1
  fi
  runtime="$(mktemp -d)"
  trap 'rm -f "$out" "$err"; rm -rf "$profile" "$runtime"' EXIT
  chown "$nobody_id" "$runtime"
  chmod 700 "$runtime"
  check no-profile-folder 1 '' '^corvane: no profile folder' \
    setpriv --reuid="$nobody_id" --regid="$nobody_id" --clear-groups \
    env -u HOME -u XDG_CONFIG_HOME XDG_RUNTIME_DIR="$runtime" XDG_STATE_HOME="$runtime" "$launcher"
  checks=$((checks + 1))
else
  echo "no-profile-folder: skipped, it needs root to take a user id without a password entry"
fi
[ "$failures" -eq 0 ] && echo "$checks passed" || exit 1
