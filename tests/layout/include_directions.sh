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

# The folder a source file or an included path belongs to.
folder_of() {
  case "$1" in
    lumaset/cli/*) echo lumaset/cli ;;
    platform/* | agent/* | commands/* | lumaset/* | entry/* | tests/* | bench/* | fuzz/*) echo "${1%%/*}" ;;
    *) echo "" ;;  # a system or generated header: not ours to judge
  esac
}

allowed() {
  case "$1" in
    platform) echo "platform" ;;
    lumaset) echo "lumaset platform" ;;
    lumaset/cli) echo "lumaset/cli lumaset platform" ;;
    agent) echo "agent platform" ;;
    commands) echo "commands agent platform" ;;
    entry) echo "entry commands agent platform lumaset lumaset/cli" ;;
  esac
}

failures=0
while IFS= read -r file; do
  from=$(folder_of "$file")
  ok=" $(allowed "$from") "
  while IFS=: read -r line text; do
    target=$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' <<<"$text")
    [[ -n $target ]] || continue
    to=$(folder_of "$target")
    [[ -n $to ]] || continue
    if [[ $ok != *" $to "* ]]; then
      if [[ $to == entry ]]; then
        echo "$file:$line: includes \"$target\": nothing includes entry/"
      else
        echo "$file:$line: includes \"$target\": $from/ may use only $(allowed "$from" | sed 's/ /, /g')"
      fi
      failures=$((failures + 1))
    fi
  done < <(grep -n '#[[:space:]]*include' "$file" || true)
done < <(find platform agent lumaset commands entry -type f \( -name '*.h' -o -name '*.cc' \) 2>/dev/null | sort)

if ((failures > 0)); then
  echo "$failures include(s) against the dependency directions" >&2
  exit 1
fi
