#!/usr/bin/env bash
# The include-direction check on small trees of its own: each case is one
# file with one include, and either no complaint or the complaint expected.
set -euo pipefail
check=$(cd "$(dirname "$0")" && pwd)/include_directions.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# file | included path | expected output ("" when allowed)
cases=(
  'agent/a.cc|platform/net.h|'
  'commands/c.cc|agent/log.h|'
  'entry/m.cc|lumaset/cli/entry.h|'
  'lumaset/cli/o.cc|lumaset/apply.h|'
  'platform/p.cc|stdio_ext.h|'
  'agent/a.cc|commands/on_message.h|agent/a.cc:2: includes "commands/on_message.h": agent/ may use only agent, platform'
  'agent/a.cc|lumaset/apply.h|agent/a.cc:2: includes "lumaset/apply.h": agent/ may use only agent, platform'
  'platform/p.cc|agent/log.h|platform/p.cc:2: includes "agent/log.h": platform/ may use only platform'
  'lumaset/apply.cc|agent/settings.h|lumaset/apply.cc:2: includes "agent/settings.h": lumaset/ may use only lumaset, platform'
  'lumaset/apply.cc|lumaset/cli/help.h|lumaset/apply.cc:2: includes "lumaset/cli/help.h": lumaset/ may use only lumaset, platform'
  'commands/c.cc|entry/wiring.h|commands/c.cc:2: includes "entry/wiring.h": nothing includes entry/'
  'agent/a.h|tests/support/temp_dir.h|agent/a.h:2: includes "tests/support/temp_dir.h": agent/ may use only agent, platform'
)

failed=0
for c in "${cases[@]}"; do
  IFS='|' read -r file target expected <<<"$c"
  tree="$work/tree"
  rm -rf "$tree"
  mkdir -p "$tree/$(dirname "$file")"
  printf '// a unit\n  #include "%s"  // why\n#include <string>\n' "$target" >"$tree/$file"
  status=0
  out=$("$check" "$tree" 2>/dev/null) || status=$?
  want_status=0
  [[ -z $expected ]] || want_status=1
  if [[ $out != "$expected" || $status != "$want_status" ]]; then
    echo "FAIL $file -> $target: got status $status and [$out], want status $want_status and [$expected]"
    failed=1
  fi
done
exit $failed
