#!/usr/bin/env bash
# Reads every quoted #include of the product folders and fails when one runs
# against the dependency directions of the tree:
#   platform      nothing of ours
#   lumaset       itself and platform (never lumaset/cli)
#   lumaset/cli   lumaset and platform
#   agent         itself and platform
#   commands      itself, agent and platform
#   entry         everything; nothing includes entry
# Test code, benchmarks and fuzz harnesses are never included by product code.
# Each offence is printed as file:line with the rule it breaks.
#
# Inside a folder the arrows must not go round either: no two units of one
# folder include each other, directly or around a loop. A unit is a file stem
# with its .h and .cc and the _posix/_win32 variants merged (net.h,
# net_posix.cc and net_win32.cc are one unit); lumaset/cli and lumaset/watch
# are folders of their own. Each loop is printed with its units and the
# file:line of every arrow between them (each of those arrows lies on a loop;
# removing enough of them breaks it).
#
# Usage: include_directions.sh [SOURCE_ROOT]  (default: the tree of this script)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root"

# The folder a source file or an included path belongs to, in $folder
# (empty for a system or generated header: not ours to judge). Plain
# variables, no subshells: the check reads a few thousand lines.
folder_of() {
  case "$1" in
    lumaset/cli/*) folder=lumaset/cli ;;
    platform/* | agent/* | commands/* | lumaset/* | entry/* | tests/* | bench/* | fuzz/*) folder=${1%%/*} ;;
    *) folder= ;;
  esac
}

# The folders that a folder may include, in $allowed.
allowed_for() {
  case "$1" in
    platform) allowed="platform" ;;
    lumaset) allowed="lumaset platform" ;;
    lumaset/cli) allowed="lumaset/cli lumaset platform" ;;
    agent) allowed="agent platform" ;;
    commands) allowed="commands agent platform" ;;
    entry) allowed="entry commands agent platform lumaset lumaset/cli" ;;
    *) allowed= ;;
  esac
}

# The unit of a path, in $dir and $unit: its folder and its stem without the
# platform suffix.
unit_of() {
  dir=${1%/*}
  unit=${1##*/}
  unit=${unit%.*}
  unit=${unit%_posix}
  unit=${unit%_win32}
}

include_pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)"'
failures=0
arrows=()  # folder<TAB>from unit<TAB>to unit<TAB>file:line, inside one folder
while IFS= read -r file; do
  folder_of "$file"
  from=$folder
  allowed_for "$from"
  ok=" $allowed "
  unit_of "$file"
  from_dir=$dir
  from_unit=$unit
  line=0
  while IFS= read -r text || [[ -n $text ]]; do
    line=$((line + 1))
    [[ $text =~ $include_pattern ]] || continue
    target=${BASH_REMATCH[1]}
    if [[ $target == */* ]]; then
      unit_of "$target"
      if [[ $dir == "$from_dir" && $unit != "$from_unit" ]]; then
        arrows+=("$dir"$'\t'"$from_unit"$'\t'"$unit"$'\t'"$file:$line")
      fi
    fi
    folder_of "$target"
    to=$folder
    [[ -n $to ]] || continue
    if [[ $ok != *" $to "* ]]; then
      if [[ $to == entry ]]; then
        echo "$file:$line: includes \"$target\": nothing includes entry/"
      else
        echo "$file:$line: includes \"$target\": $from/ may use only ${allowed// /, }"
      fi
      failures=$((failures + 1))
    fi
  done <"$file"
done < <(find platform agent lumaset commands entry -type f \( -name '*.h' -o -name '*.cc' \) 2>/dev/null | sort)

# The loops: the strongly connected parts of each folder's unit graph
# (Tarjan's algorithm), each with more than one unit, in the order of their
# folder and first unit; the arrows of a loop in file and line order.
loops=0
if ((${#arrows[@]} > 0)); then
  report=$(printf '%s\n' "${arrows[@]}" | LC_ALL=C awk -F'\t' '
    {
      from = $1 "/" $2; to = $1 "/" $3
      if (!(from in known)) { known[from] = 1; node[++nodes] = from }
      if (!(to in known)) { known[to] = 1; node[++nodes] = to }
      arrow_from[++arrows] = from; arrow_to[arrows] = to; arrow_at[arrows] = $4
      out[from, ++outs[from]] = to
    }
    function connect(v,    i, w) {
      order[v] = low[v] = ++visited
      stack[++depth] = v; on_stack[v] = 1
      for (i = 1; i <= outs[v]; i++) {
        w = out[v, i]
        if (!(w in order)) {
          connect(w)
          if (low[w] < low[v]) low[v] = low[w]
        } else if (on_stack[w] && order[w] < low[v]) {
          low[v] = order[w]
        }
      }
      if (low[v] == order[v]) {
        parts++
        do {
          w = stack[depth--]; on_stack[w] = 0
          part[w] = parts; member[parts, ++size[parts]] = w
        } while (w != v)
      }
    }
    END {
      for (i = 1; i <= nodes; i++) if (!(node[i] in order)) connect(node[i])
      for (p = 1; p <= parts; p++) {
        if (size[p] < 2) continue
        n = size[p]
        for (i = 1; i <= n; i++) sorted[i] = member[p, i]
        for (i = 2; i <= n; i++)
          for (j = i; j > 1 && sorted[j - 1] > sorted[j]; j--) { t = sorted[j]; sorted[j] = sorted[j - 1]; sorted[j - 1] = t }
        folder = sorted[1]; sub(/\/[^\/]*$/, "", folder)
        names = ""
        for (i = 1; i <= n; i++) { name = sorted[i]; sub(/.*\//, "", name); names = names (i > 1 ? ", " : "") name }
        key = sorted[1]; line = 0
        print key "\t" (++line) "\t" folder "/: " names " include each other around a loop:"
        for (a = 1; a <= arrows; a++) {
          if (part[arrow_from[a]] != p || part[arrow_to[a]] != p) continue
          from = arrow_from[a]; sub(/.*\//, "", from)
          to = arrow_to[a]; sub(/.*\//, "", to)
          print key "\t" (++line) "\t  " arrow_at[a] ": " from " -> " to
        }
      }
    }' | LC_ALL=C sort -t$'\t' -k1,1 -k2,2n | cut -f3-)
  if [[ -n $report ]]; then
    echo "$report"
    loops=$(grep -c -v '^  ' <<<"$report")
  fi
fi

if ((failures > 0)); then
  echo "$failures include(s) against the dependency directions" >&2
fi
if ((loops > 0)); then
  echo "$loops loop(s) of includes inside a folder" >&2
fi
((failures == 0 && loops == 0)) || exit 1
