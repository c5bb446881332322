#!/usr/bin/env bash
# The five operator tools read their command lines by the same rules: --help and --version on
# stdout with exit 0, an unknown option or a missing value refused in one line on stderr
# ("TOOL: PROBLEM (see TOOL --help)") with exit 2, "--opt=value" read as "--opt value".
#   tests/integration/tool_arguments.sh BUILD_DIR
set -uo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
checks=0

check() {  # check NAME STATUS STDOUT_PATTERN STDERR_PATTERN TOOL ARGUMENTS...
  local name="$1" status="$2" out_pattern="$3" err_pattern="$4" tool="$5"
  shift 5
  HOME="$work/home" XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/run" \
    timeout 60 "$build/$tool" "$@" >"$work/out" 2>"$work/err" </dev/null
  local got=$?
  checks=$((checks + 1))
  local ok=1
  [ "$got" -eq "$status" ] || ok=0
  if [ -n "$out_pattern" ]; then grep -Eq "$out_pattern" "$work/out" || ok=0; fi
  if [ -n "$err_pattern" ]; then
    [ "$(wc -l <"$work/err")" -eq 1 ] && grep -Eq "$err_pattern" "$work/err" || ok=0
  else
    [ ! -s "$work/err" ] || ok=0
  fi
  if [ "$ok" -eq 0 ]; then
    echo "FAILED: $tool $name: status $got; stdout: $(head -c 300 "$work/out"); stderr: $(head -c 300 "$work/err")" >&2
    failures=$((failures + 1))
  fi
}

mkdir -p "$work/home" "$work/client/system" "$work/www"
mkdir -m 0700 "$work/run"
echo game >"$work/client/system/ravel.exe"

# tool and the command words in front of its options
for entry in "corvane-publish" "corvane-sign lists" "corvane-host check" "corvane-patch" \
  "corvane-scripthost"; do
  read -r tool command <<<"$entry"
  check help 0 '^usage: |^Usage: ' '' "$tool" $command --help
  check version 0 "^$tool [0-9]" '' "$tool" --version
  check unknown 2 '' "^$tool: unknown option --no-such-option \(see $tool --help\)\$" \
    "$tool" $command --no-such-option
  check unknown-short 2 '' "^$tool: unknown option -q " "$tool" $command -q
done

# a missing value, in either form, names the option
check key-missing 2 '' '^corvane-publish: --key needs KEYFILE ' corvane-publish "$work/client" "$work/www/p" --key
check key-empty 2 '' '^corvane-publish: --key needs KEYFILE ' corvane-publish "$work/client" "$work/www/p" --key=
check key-empty 2 '' '^corvane-host: --key needs HEXKEY ' corvane-host check "$work/www" --key=
check dir-empty 2 '' '^corvane-patch: --dir needs DIR ' corvane-patch --dir=
check days-bad 2 '' '^corvane-sign: --days takes a whole number' corvane-sign lists k.pem "$work/www" --days=x
check key-malformed 2 '' '^corvane-host: --key takes the publisher.s public key' corvane-host check "$work/www" --key=abc
check flag-value 2 '' '^corvane-host: --deep takes no value ' corvane-host check "$work/www" --deep=1
check extra 2 '' '^corvane-scripthost: unexpected argument b ' corvane-scripthost a b
check no-command 2 '' '^corvane-sign: needs a command ' corvane-sign
check no-command 2 '' '^corvane-host: unknown command chek ' corvane-host chek "$work/www"

# a check that finds one problem counts it in the singular
check one-error 1 '^1 error$' '' corvane-host check "$work/nothing"

# the equals form does what the separate form does
check equals 0 '^add +\\system\\ravel.exe' '' corvane-publish "$work/client" "$work/www/patchlist_1" \
  --critical=system/ravel.exe --dry-run
check separate 0 '^add +\\system\\ravel.exe' '' corvane-publish --critical system/ravel.exe \
  "$work/client" "$work/www/patchlist_1" --dry-run

[ "$failures" -eq 0 ] && echo "$checks passed" || exit 1
