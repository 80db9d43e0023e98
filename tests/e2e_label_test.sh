#!/usr/bin/env bash
# Checks that the CTest label e2e splits the suite of the build folder $1 by
# name: `ctest -L e2e` lists every test whose name begins with E2E and no
# other, `ctest -LE e2e` all the rest.
set -euo pipefail
build=${1:?usage: e2e_label_test.sh BUILD_DIR}

names() { ctest --test-dir "$build" -N "$@" | sed -n 's/^ *Test *#[0-9]*: //p' | sort; }
all=$(names)
labelled=$(names -L e2e)
unlabelled=$(names -LE e2e)

status=0
complain() {  # complain TITLE LINES: prints the lines under the title when there are any
  [ -n "$2" ] || return 0
  echo "$1:"
  sed 's/^/  /' <<<"$2"
  status=1
}
[ -n "$labelled" ] || complain "no test carries the label e2e" "(none)"
complain "labelled e2e without the E2E prefix" "$(grep -v '^E2E' <<<"$labelled" || true)"
complain "named E2E but not labelled e2e" "$(grep '^E2E' <<<"$unlabelled" || true)"
complain "not in exactly one of the two selections" \
  "$(printf '%s\n%s\n' "$labelled" "$unlabelled" | grep . | sort | comm -3 <(echo "$all") - || true)"
exit $status
