#!/usr/bin/env bash
# docs/operating.md as a new operator runs it: every command of its `sh` blocks, in order, in
# one shell, from a work folder that holds only the source checkout and the game clients. The
# guide's trial host runs on a free port of this test's own instead of 8478, and its runtime
# folder is the test's. The build is the one under test: `cmake --build` builds nothing, and a
# configure is checked, not run: the guide's first one names every setting of the build.
#   tests/e2e/guide.sh BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1"

work="$E2E_TMP/work"
mkdir -p "$work/build"
ln -s "$E2E_SOURCE" "$work/corvane"
for tool in corvane corvane-publish corvane-sign corvane-host corvane-patch corvane-scripthost; do
  [ -x "$E2E_BUILD/$tool" ] || e2e_fail "$tool is not built in $E2E_BUILD"
  ln -s "$E2E_BUILD/$tool" "$work/build/$tool"
done

# The clients the guide publishes, as the game is installed.
for name in aldoria brightvale; do
  client="$HOME/clients/$name"
  mkdir -p "$client/system" "$client/data/maps"
  printf 'game program of %s' "$name" >"$client/system/ravel.exe"
  printf 'realm=%s\n' "$name" >"$client/data/realm.txt"
  head -c 300000 /dev/urandom >"$client/data/maps/world.map"
done

# A free port for the trial host, and its https port after it.
for _ in $(seq 1 50); do
  port=$((20000 + RANDOM % 12000))
  e2e_port_taken "$port" || e2e_port_taken $((port + 1)) || break
done
E2E_HOST_RUNTIME="$work/host"

settings="$(sed -n 's/^set(\(CORVANE_[A-Z_]*\) .* CACHE .*/\1/p' "$E2E_SOURCE/CMakeLists.txt" |
  grep -v '^CORVANE_SANITIZE$' | sort | tr '\n' ' ')"
[ -n "$settings" ] || e2e_fail "no build settings found in CMakeLists.txt"

{
  cat <<PRELUDE
set -euo pipefail
cmake() {
  [ "\$1" != --build ] || return 0
  local given="" argument name
  for argument in "\$@"; do
    case "\$argument" in
    -DCORVANE_*=*) name="\${argument#-D}"; name="\${name%%=*}"
      [[ " $settings " == *" \$name "* ]] || { echo "guide: \$name is no setting of the build" >&2; return 1; }
      given="\$given\$name " ;;
    esac
  done
  if [[ " \$* " == *" -G "* ]] && [ "\$(echo \$given | tr ' ' '\n' | sort | tr '\n' ' ')" != "$settings" ]; then
    echo "guide: the first configure names \$given, not every setting: $settings" >&2
    return 1
  fi
}
PRELUDE
  # The sh blocks, indented or not; "sh as root" blocks are left out.
  awk '/^ *```sh$/ { inside = 1; next } /^ *```/ { inside = 0; next } inside { print }' \
    "$E2E_SOURCE/docs/operating.md" |
    sed -e "s|8478|$port|g" -e "s|/tmp/corvane-host|$E2E_HOST_RUNTIME|g"
} >"$E2E_TMP/guide-commands.sh"

(cd "$work" && bash "$E2E_TMP/guide-commands.sh") >"$E2E_TMP/guide.out" 2>"$E2E_TMP/guide.err" ||
  e2e_fail "a command of the guide failed: $(tail -n 15 "$E2E_TMP/guide.err") / $(tail -n 5 "$E2E_TMP/guide.out")"

expect() {  # expect PATTERN WHAT: the guide's output holds a line matching PATTERN
  grep -Eq "$1" "$E2E_TMP/guide.out" || e2e_fail "$2; output: $(cat "$E2E_TMP/guide.out")"
}
[ "$(grep -c '^host is fine$' "$E2E_TMP/guide.out")" -eq 2 ] ||
  e2e_fail "the host checks did not both pass: $(cat "$E2E_TMP/guide.out")"
expect '^1\.1$' "the trial host did not serve Version.txt"
expect 'No news for this server' "server 3's news is not the fallback page"
expect '^nothing changed: www/patchlist_1 keeps serving ' "a publish without a change made a release"
expect '^rolled back www/patchlist_1 to release 1 ' "the rollback did not restore the first release"
[ ! -e "$E2E_HOST_RUNTIME/host.pid" ] || e2e_fail "the guide's last command left the trial host running"
echo "guide: passed ($(grep -c . "$E2E_TMP/guide-commands.sh") lines)"
