#!/usr/bin/env bash
# The Debian package as a player gets it: made by cpack from this build folder, free of lintian
# errors and warnings, its binaries hardened, its changelog dated by the last commit, installed
# with dpkg -i, its launcher answering --version, its manual pages telling environment, files
# and exit status, its desktop entry valid, its AppStream metadata free of errors and warnings,
# its corvane-patch repairing a client against the demo host, and the
# installed launcher, run by an ordinary player, telling of a new version without fetching it
# and keeping the game in the player's data folder. The
# package is removed again however the test ends. dpkg -i needs root (as on CI); otherwise it is
# skipped. The installed launcher talks to the port the build was made for, so the test runs in
# a network of its own; the package is the machine's, so one such test at a time installs it.
#   tests/e2e/package.sh BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: installing the package needs root"
  exit 77
fi
e2e_private_network "$@"
e2e_init "$1"

package_cleanup() {
  if [ -n "${installing:-}" ]; then
    dpkg --purge corvane >/dev/null 2>&1 || echo "e2e: could not remove the corvane package" >&2
  fi
  e2e_cleanup
}
trap package_cleanup EXIT

version="$(sed -n 's/^CORVANE_VERSION:STRING=//p' "$E2E_BUILD/CMakeCache.txt")"
launcher_file="$(sed -n 's/^CORVANE_EXE_NAME:STRING=//p' "$E2E_BUILD/CMakeCache.txt")"
appstream_id="$(sed -n 's/^CORVANE_APPSTREAM_ID:STRING=//p' "$E2E_BUILD/CMakeCache.txt")"
sources="$(sed -n 's/^Corvane_SOURCE_DIR:STATIC=//p' "$E2E_BUILD/CMakeCache.txt")"
(cd "$E2E_TMP" && cpack --config "$E2E_BUILD/CPackConfig.cmake" -B "$E2E_TMP/package") \
  >"$E2E_TMP/cpack.log" 2>&1 || e2e_fail "cpack failed: $(tail -n 5 "$E2E_TMP/cpack.log")"
deb="$(echo "$E2E_TMP/package/corvane_${version}_"*.deb)"
[ -f "$deb" ] || e2e_fail "no $deb: $(ls "$E2E_TMP/package")"

lintian --display-info --fail-on error,warning "$deb" >"$E2E_TMP/lintian.log" 2>&1 ||
  e2e_fail "lintian reports errors or warnings: $(grep '^[EW]:' "$E2E_TMP/lintian.log")"
! grep -E '^[EWI]: .*hardening-' "$E2E_TMP/lintian.log" ||
  e2e_fail "lintian finds binaries built without Debian's hardening flags"
# Built twice from the same commit, the package tells the same date: the commit's.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git -C "$sources" rev-parse --git-dir >/dev/null 2>&1; then
  commit_date="$(LC_ALL=C date -u -R -d "@$(git -C "$sources" log -1 --format=%ct)")"
  dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/corvane/changelog.gz | gzip -d |
    grep -qF ">  $commit_date" || e2e_fail "the package's changelog is not dated $commit_date"
fi
depends=", $(dpkg-deb -f "$deb" Depends),"
for needed in libqt6widgets6 libqt6svg6 libqt6webenginewidgets6 libcurl4 libbz2-1.0 libssl3; do
  [[ "$depends" =~ ,\ $needed[\ ,] ]] || e2e_fail "Depends lacks $needed:$depends"
done

# Another checkout's package test waits here until this one has removed the package.
exec {package_lock}>/run/lock/corvane-e2e-package.lock
flock -w 600 "$package_lock" || e2e_fail "another package test held the package for 10 minutes"
! dpkg-query -W corvane >/dev/null 2>&1 ||
  e2e_fail "a corvane package is installed already; this test would replace it"

installing=1
dpkg -i "$deb" >"$E2E_TMP/dpkg.log" 2>&1 || e2e_fail "dpkg -i failed: $(tail -n 5 "$E2E_TMP/dpkg.log")"
[ "$(/usr/bin/corvane --version)" = "corvane $version" ] ||
  e2e_fail "the installed launcher answers --version with: $(/usr/bin/corvane --version)"
[ -x /usr/libexec/corvane/corvane-scripthost ] || e2e_fail "no script host beside the launcher"
[ -f /usr/share/icons/hicolor/scalable/apps/corvane.svg ] || e2e_fail "no icon"
# help2man reads a synopsis from --help only from lines that begin "Usage:" and "or:"; others
# stray into the description.
for program in corvane corvane-patch corvane-publish corvane-sign corvane-host; do
  page="$(zcat "/usr/share/man/man1/$program.1.gz")"
  sections=(NAME SYNOPSIS DESCRIPTION ENVIRONMENT FILES 'EXIT STATUS')
  [ "$program" = corvane-sign ] || sections+=(OPTIONS)
  for section in "${sections[@]}"; do
    grep -Eq "^\.SH \"?$section\"?\$" <<<"$page" || e2e_fail "the manual page of $program lacks $section"
  done
  ! sed -n '/^\.SH DESCRIPTION/,/^\.SH/p' <<<"$page" | grep -qi 'usage:' ||
    e2e_fail "the usage of $program stands in its manual page's description"
done
# The patcher's synopsis names every option, its network options among them.
synopsis="$(zcat /usr/share/man/man1/corvane-patch.1.gz | sed -n '/^\.SH SYNOPSIS/,/^\.SH/p' | tr -d '\\')"
for option in requests limit-rate proxy json; do
  grep -q -- "--$option" <<<"$synopsis" || e2e_fail "the patcher's synopsis lacks --$option"
done
desktop-file-validate /usr/share/applications/corvane.desktop ||
  e2e_fail "the desktop entry is not valid"
metainfo_file="/usr/share/metainfo/$appstream_id.metainfo.xml"
[ -f "$metainfo_file" ] || e2e_fail "no $metainfo_file"
metainfo="$(appstreamcli validate --no-net "$metainfo_file" 2>&1)" &&
  ! grep -q '^[EW]:' <<<"$metainfo" ||
  e2e_fail "appstreamcli reports errors or warnings: $metainfo"

# The demo host publishes a newer launcher than the packaged one. The packaged headless patcher
# brings an empty client folder up to date.
dist_url="$(sed -n 's/^CORVANE_DIST_URL:STRING=//p' "$E2E_BUILD/CMakeCache.txt")"
[[ "$dist_url" =~ ^http://127\.0\.0\.1:([0-9]+)/$ ]] ||
  e2e_fail "the build's distribution address $dist_url is no loopback host this test can serve"
e2e_start_demo_host "$version.1" "${BASH_REMATCH[1]}"
/usr/bin/corvane-patch --server 2 --dir "$E2E_TMP/patched" --full >"$E2E_TMP/patch.log" 2>&1 ||
  e2e_fail "the installed corvane-patch failed: $(tail -n 5 "$E2E_TMP/patch.log")"
diff -r "$E2E_CLIENTS/2" "$E2E_TMP/patched" >/dev/null ||
  e2e_fail "the patched client differs from the published one"

# An ordinary player runs the installed launcher while a new version is published: the status
# line tells of it and the launcher file is never fetched.
e2e_start_display
player="$E2E_TMP/player"
mkdir -p "$player/home" "$player/client"
mkdir -m 0700 "$player/run"
chown -R nobody:nogroup "$player"
chmod 0755 "$E2E_TMP"
setpriv --reuid=nobody --regid=nogroup --clear-groups \
  env HOME="$player/home" XDG_CONFIG_HOME="$player/home/.config" XDG_RUNTIME_DIR="$player/run" \
  sh -c 'cd "$1" && exec /usr/bin/corvane' sh "$player/client" >"$E2E_TMP/launcher.log" 2>&1 &
E2E_PIDS+=($!)
E2E_WINDOW="$(e2e_find_window 30 Corvane)" ||
  e2e_fail "the installed launcher's window did not appear: $(cat "$E2E_TMP/launcher.log")"
e2e_window_position
announced() {
  e2e_screenshot "$E2E_TMP/status.png"
  e2e_read_text "$E2E_TMP/status.png" 24 392 393 17 | grep -qi 'new version'
}
e2e_wait_for 30 announced || {
  cp "$E2E_TMP/status.png" "$E2E_BUILD/e2e-package-status.png"
  e2e_fail "the status line does not tell of the new version (see e2e-package-status.png)"
}
grep -q 'GET /Version.txt' "$E2E_HOST_RUNTIME/access.log" || e2e_fail "Version.txt was not asked for"
# Installed, it keeps server 3's game in the player's data folder, made at its start, and leaves
# the folder it was started in alone.
[ -d "$player/home/.local/share/corvane/3" ] ||
  e2e_fail "the installed launcher made no ~/.local/share/corvane/3: $(ls -A "$player/home")"
[ "$(stat -c %U "$player/home/.local/share/corvane/3")" = nobody ] ||
  e2e_fail "the game folder is not the player's own"
[ -z "$(ls -A "$player/client")" ] || e2e_fail "the installed launcher wrote into its start folder"
! grep -qF "GET /$launcher_file" "$E2E_HOST_RUNTIME/access.log" ||
  e2e_fail "the installed launcher fetched the launcher file"
echo "1 passed, 0 failed"
