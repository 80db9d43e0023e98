#!/usr/bin/env bash
# The bash completion of lumaset offers options, and profile names (folders
# with config and setup, and aliases) from the user's and the system's
# profile folders; folders that are not profiles are not offered.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CONFIG_DIRS="$work/etc"
mkdir -p "$XDG_CONFIG_HOME/lumaset/docked" "$XDG_CONFIG_HOME/lumaset/half" "$work/etc/lumaset/mobile"
touch "$XDG_CONFIG_HOME/lumaset/docked/config" "$XDG_CONFIG_HOME/lumaset/docked/setup"
touch "$XDG_CONFIG_HOME/lumaset/half/config"  # no setup: not a profile
touch "$work/etc/lumaset/mobile/config" "$work/etc/lumaset/mobile/setup"
ln -s docked "$XDG_CONFIG_HOME/lumaset/work"

# shellcheck source=/dev/null
source "$root/packaging/bash-completion/lumaset"

complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _lumaset
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

fail() { echo "completion: $*" >&2; exit 1; }

got=$(complete_words lumaset --load "")
for name in docked work mobile horizontal off; do
  grep -qx "$name" <<<"$got" || fail "--load does not offer $name: $got"
done
grep -qx half <<<"$got" && fail "--load offers a folder that is not a profile"

got=$(complete_words lumaset -r d)
[ "$got" = docked ] || fail "-r d offers: $got"

got=$(complete_words lumaset --dr)
[ "$got" = --dry-run ] || fail "--dr offers: $got"

# ~/.lumaset, when it exists, replaces the XDG user folder.
mkdir -p "$HOME/.lumaset/legacy"
touch "$HOME/.lumaset/legacy/config" "$HOME/.lumaset/legacy/setup"
got=$(complete_words lumaset -l "")
grep -qx legacy <<<"$got" || fail "~/.lumaset profiles missing: $got"
grep -qx docked <<<"$got" && fail "the XDG user folder must be hidden by ~/.lumaset"
echo "completion offers profile names"
