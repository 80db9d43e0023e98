#!/usr/bin/env bash
# Wall time of `lumaset --fingerprint` and of `lumaset --change` when the
# profile is already in effect, each against `xrandr -q --verbose` alone, on
# an X server with the dummy driver (two outputs in use); then `lumaset
# --list` over 1,000 stored profiles against `cat */config */setup` in the
# profile folder; with BASELINE set to another build's lumaset (the tree
# before a change), `lumaset --version` of both. Every program is started
# directly by paired_runs, rounds back to back; prints the medians and the
# medians of the per-round ratios, and exits 1 when a ratio exceeds its goal
# (0.5 of xrandr's time for reading the layout, 1.0 for the listing, 1.05
# of the baseline's time for --version: the noise of a 2 ms run).
#
# Usage: [BASELINE=path/to/lumaset] bench/lumaset_vs_xrandr.sh [BUILD_DIR] [RUNS]   (defaults: build, 21)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
RUNS=${2:-21}
GOAL=0.5
LIST_GOAL=1.0
VERSION_GOAL=1.05
LUMASET="$PWD/$BUILD_DIR/bin/lumaset"
PAIRED_RUNS="$PWD/$BUILD_DIR/bin/paired_runs"
[ -x "$LUMASET" ] && [ -x "$PAIRED_RUNS" ] || { echo "build lumaset and paired_runs first" >&2; exit 2; }

work=$(mktemp -d)
xorg_pid=
cleanup() {
  [ -n "$xorg_pid" ] && kill "$xorg_pid" 2>/dev/null && wait "$xorg_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Xorg picks a free display and writes its number to fd 3 once it is ready.
Xorg -displayfd 3 -config "$PWD/tests/fixtures/xorg-dummy.conf" -noreset -nolisten tcp \
  -logfile "$work/Xorg.log" 3>"$work/display" >/dev/null 2>&1 &
xorg_pid=$!
for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(tr -d '\n ' <"$work/display")"
for _ in $(seq 300); do xrandr -q >/dev/null 2>&1 && break; sleep 0.05; done
xrandr --addmode DUMMY1 1920x1080
xrandr --output DUMMY1 --mode 1920x1080 --right-of DUMMY0

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CONFIG_DIRS="$work/system"
mkdir -p "$HOME"
"$LUMASET" --save bench >/dev/null
"$LUMASET" --change 2>&1 | grep -q "Config already loaded" || { echo "profile not in effect" >&2; exit 2; }

echo "lumaset vs xrandr on the dummy X server ($(uptime | sed 's/.*load/load/'))"
status=0
"$PAIRED_RUNS" --runs "$RUNS" --goal-wall "$GOAL" \
  -- xrandr -q --verbose -- "$LUMASET" --fingerprint -- "$LUMASET" --change || status=$?
[ "$status" -le 1 ] || exit "$status"

# 1,000 stored profiles: the saved one and copies, nine in ten of them for
# another monitor (a changed EDID), listed against reading the same files.
store="$XDG_CONFIG_HOME/lumaset"
config=$(< "$store/bench/config")
setup=$(< "$store/bench/setup")
folders=()
for ((i = 1; i < 1000; i++)); do printf -v p '%s/p%04d' "$store" "$i"; folders+=("$p"); done
mkdir "${folders[@]}"
for ((i = 1; i < 1000; i++)); do
  p=${folders[i - 1]}
  printf '%s\n' "$config" > "$p/config"
  printf -v edid_change '%08x' "$i"
  if ((i % 10)); then printf '%s\n' "${setup/ / $edid_change}" > "$p/setup"
  else printf '%s\n' "$setup" > "$p/setup"; fi
done
cd "$store"
echo
echo "lumaset --list over 1,000 profiles vs cat */config */setup ($(uptime | sed 's/.*load/load/'))"
"$PAIRED_RUNS" --runs "$RUNS" --goal-wall "$LIST_GOAL" -- cat */config */setup -- "$LUMASET" --list || status=$?

if [ -n "${BASELINE:-}" ]; then
  echo
  echo "lumaset --version: $BASELINE vs this build ($(uptime | sed 's/.*load/load/'))"
  "$PAIRED_RUNS" --runs "$RUNS" --goal-wall "$VERSION_GOAL" -- "$BASELINE" --version -- "$LUMASET" --version || status=$?
fi
exit $status
