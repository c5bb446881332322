#!/usr/bin/env bash
# bench/run from a clean clone builds every program that the benchmark scripts and the end-to-end
# kit they use start from the build folder.
#   tests/integration/bench_run_targets.sh SOURCE_DIR
set -euo pipefail
source_dir="$1"
built="$(sed -n '/cmake --build/,/^$/p' "$source_dir/bench/run" | tr -s ' \\\n' ' ')"
status=0
for program in $(grep -ohE '\$(E2E_BUILD|build|tools)/[A-Za-z0-9_/.-]+' \
  "$source_dir"/bench/*.sh "$source_dir/tests/e2e/lib.sh" "$source_dir/deploy/demo/make-content" |
  sed 's|.*/||' | grep -E '^corvane[a-z0-9-]*$' | sort -u); do
  if ! grep -qw -- "$program" <<<"$built"; then
    echo "bench/run does not build $program"
    status=1
  fi
done
exit $status
