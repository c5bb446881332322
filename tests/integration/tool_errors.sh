#!/usr/bin/env bash
# Every operator tool given a path no file system takes (70,000 characters) ends with exit
# status 1 and one line on stderr naming the tool, never with an abort.
#   tests/integration/tool_errors.sh BUILD_DIR
set -uo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
long="$work/$(printf 'd%.0s' $(seq 1 70000))"
failures=0
checks=0

check() {  # check TOOL ARGUMENTS...: TOOL is run from the build folder
  local tool="$1"
  shift
  [ -x "$build/$tool" ] || return 0
  HOME="$work/home" XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen \
    timeout 60 "$build/$tool" "$@" >"$work/out" 2>"$work/err" </dev/null
  local status=$?
  checks=$((checks + 1))
  if [ "$status" -ne 1 ] || [ "$(wc -l <"$work/err")" -ne 1 ] ||
    ! grep -q "^$tool: " "$work/err"; then
    echo "FAILED: $tool: status $status; stderr: $(head -c 300 "$work/err")" >&2
    failures=$((failures + 1))
  fi
}

mkdir -p "$work/home"
mkdir -m 0700 "$work/run"
check corvane-host check "$long"
check corvane-host check "$long" --deep
check corvane-publish "$long" "$work/www"
check corvane-publish "$work" "$long"
check corvane-sign keygen "$long"
check corvane-patch --server 1 --dir "$long"
check corvane-scripthost "$long"
check corvane-skin-preview "$long"
[ "$failures" -eq 0 ] && echo "$checks passed" || exit 1
