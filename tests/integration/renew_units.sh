#!/usr/bin/env bash
# The renewal units of deploy/systemd: systemd reads them without a complaint, and the service's
# command, run as systemd would run it, renews a signature that expires within the window.
#   tests/integration/renew_units.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir="$(cd "$1" && pwd)" build="$(cd "$2" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
service="$source_dir/deploy/systemd/corvane-renew.service"
timer="$source_dir/deploy/systemd/corvane-renew.timer"

# The units as installed, with the signer of this build in place of the installed one.
sed "s|/usr/bin/corvane-sign|$build/corvane-sign|" "$service" >"$work/corvane-renew.service"
cp "$timer" "$work/"
if command -v systemd-analyze >/dev/null; then
  systemd-analyze verify --man=no "$work/corvane-renew.service" "$work/corvane-renew.timer"
fi
grep -q '^OnCalendar=daily$' "$timer" || { echo "FAILED: the timer does not run daily" >&2; exit 1; }

# The service's command with its environment, on a folder whose signature runs out in 5 days.
mkdir -p "$work/www"
printf '%s' 1.1 >"$work/www/Version.txt"
"$build/corvane-sign" keygen "$work/publisher.pem" >/dev/null
"$build/corvane-sign" lists "$work/publisher.pem" "$work/www" --days 5 >/dev/null
command="$(sed -n 's/^ExecStart=//p' "$work/corvane-renew.service")"
CORVANE_KEY="$work/publisher.pem" CORVANE_WWW="$work/www" \
  bash -c "${command//\$\{/\$\{}" >"$work/out"
grep -q '^renewed Version.txt until ' "$work/out" ||
  { echo "FAILED: the service did not renew: $(cat "$work/out")" >&2; exit 1; }
echo "renew units: passed"
