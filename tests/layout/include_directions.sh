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

include_pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)"'
failures=0
while IFS= read -r file; do
  folder_of "$file"
  from=$folder
  allowed_for "$from"
  ok=" $allowed "
  line=0
  while IFS= read -r text || [[ -n $text ]]; do
    line=$((line + 1))
    [[ $text =~ $include_pattern ]] || continue
    target=${BASH_REMATCH[1]}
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

if ((failures > 0)); then
  echo "$failures include(s) against the dependency directions" >&2
  exit 1
fi
