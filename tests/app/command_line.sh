#!/usr/bin/env bash
# The launcher's command line answered on the terminal with no display at all: --help and
# --version on stdout with exit 0, a wrong option with the usage on stderr and exit 2.
#   tests/app/command_line.sh LAUNCHER VERSION
set -uo pipefail
launcher="$1" version="$2"
out="$(mktemp)" err="$(mktemp)"
trap 'rm -f "$out" "$err"' EXIT
failures=0

matches() {  # matches FILE PATTERN: an empty pattern asks for an empty file
  if [ -z "$2" ]; then [ ! -s "$1" ]; else grep -Eq "$2" "$1"; fi
}

check() {  # check NAME EXPECTED_STATUS STDOUT_PATTERN STDERR_PATTERN ARGS...
  local name="$1" status="$2" out_pattern="$3" err_pattern="$4"
  shift 4
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= timeout 10 "$launcher" "$@" >"$out" 2>"$err"
  local got=$?
  if [ "$got" -ne "$status" ] || ! matches "$out" "$out_pattern" || ! matches "$err" "$err_pattern"; then
    echo "FAILED: $name: status $got; stdout: $(cat "$out"); stderr: $(cat "$err")" >&2
    failures=$((failures + 1))
  fi
}

check help 0 '^Usage: corvane ' '' --help
check short-help 0 '^Usage: corvane ' '' -h
check version 0 "^corvane ${version//./\\.}\$" '' --version
check unknown 2 '' "^Usage: corvane " --no-such-option
[ "$failures" -eq 0 ] && echo "4 passed" || exit 1
