#!/usr/bin/env bash
# The include-direction check on small trees of its own: first the
# directions between folders, each case one file with one include; then the
# loops inside a folder, each case a few files. Each case expects either no
# complaint or the complaint given.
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

# Loops inside a folder: the arrows (file>included path, ';' between them; a
# file's includes go on its lines 2, 3, ... in the order given) | expected
# output.
loop_cases=(
  # a direct pair, one arrow from a header, one from a source file
  'lumaset/a.h>lumaset/b.h;lumaset/b.cc>lumaset/a.h|'$'lumaset/: a, b include each other around a loop:\n  lumaset/a.h:2: a -> b\n  lumaset/b.cc:2: b -> a'
  # a loop of three headers
  'agent/x.h>agent/y.h;agent/y.h>agent/z.h;agent/z.h>agent/x.h|'$'agent/: x, y, z include each other around a loop:\n  agent/x.h:2: x -> y\n  agent/y.h:2: y -> z\n  agent/z.h:2: z -> x'
  # a platform variant's .cc closes a loop of headers (r.cc's own header is no arrow)
  'platform/p.h>platform/q.h;platform/q.h>platform/r.h;platform/r.cc>platform/r.h;platform/r_posix.cc>platform/p.h|'$'platform/: p, q, r include each other around a loop:\n  platform/p.h:2: p -> q\n  platform/q.h:2: q -> r\n  platform/r_posix.cc:2: r -> p'
  # a unit's own header from its .cc and its variants: no loop
  'platform/n.h>platform/m.h;platform/n.cc>platform/n.h;platform/n_posix.cc>platform/n.h;platform/n_win32.cc>platform/n.h|'
  # two ways to one unit: no loop
  'agent/a.h>agent/b.h;agent/a.cc>agent/c.h;agent/b.h>agent/c.h|'
  # the same stem in lumaset, lumaset/watch and lumaset/cli: three folders, no loop
  'lumaset/x.cc>lumaset/watch/x.h;lumaset/watch/x.cc>lumaset/x.h;lumaset/cli/x.cc>lumaset/x.h;lumaset/x.h>lumaset/cli/x.h|'$'lumaset/x.h:2: includes "lumaset/cli/x.h": lumaset/ may use only lumaset, platform'
  # two loops in two folders, in folder order; an arrow out of a loop is not listed
  'lumaset/watch/w.cc>lumaset/watch/v.h;lumaset/watch/v.cc>lumaset/watch/w.h;commands/b.h>commands/a.h;commands/a.cc>commands/b.h;commands/a.cc>commands/c.h|'$'commands/: a, b include each other around a loop:\n  commands/a.cc:2: a -> b\n  commands/b.h:2: b -> a\nlumaset/watch/: v, w include each other around a loop:\n  lumaset/watch/v.cc:2: v -> w\n  lumaset/watch/w.cc:2: w -> v'
  # a loop and a direction offence: both reported
  'agent/a.h>agent/b.h;agent/b.h>agent/a.h;agent/b.h>commands/x.h|'$'agent/b.h:3: includes "commands/x.h": agent/ may use only agent, platform\nagent/: a, b include each other around a loop:\n  agent/a.h:2: a -> b\n  agent/b.h:2: b -> a'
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

for c in "${loop_cases[@]}"; do
  arrows=${c%%|*}
  expected=${c#*|}
  tree="$work/tree"
  rm -rf "$tree"
  IFS=';' read -r -a pairs <<<"$arrows"
  for pair in "${pairs[@]}"; do
    file=${pair%%>*}
    mkdir -p "$tree/$(dirname "$file")"
    [[ -f $tree/$file ]] || echo '// a unit' >"$tree/$file"
    echo "#include \"${pair#*>}\"" >>"$tree/$file"
  done
  status=0
  out=$("$check" "$tree" 2>/dev/null) || status=$?
  want_status=0
  [[ -z $expected ]] || want_status=1
  if [[ $out != "$expected" || $status != "$want_status" ]]; then
    echo "FAIL $arrows: got status $status and"
    echo "[$out]"
    echo "want status $want_status and"
    echo "[$expected]"
    failed=1
  fi
done
exit $failed
