#!/usr/bin/env bash
# Wall time of `lumaset --fingerprint` and of `lumaset --change` when the
# profile is already in effect, each against `xrandr -q --verbose` alone, in
# paired runs on an X server with the dummy driver (two outputs in use).
# Prints the medians and their ratios; exits 1 when a ratio exceeds the goal.
#
# Usage: bench/lumaset_vs_xrandr.sh [BUILD_DIR] [RUNS]   (defaults: build, 200)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
RUNS=${2:-200}
GOAL=1.15
LUMASET="$PWD/$BUILD_DIR/bin/lumaset"
[ -x "$LUMASET" ] || { echo "no $LUMASET; build first" >&2; exit 2; }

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

now() { date +%s%N; }
declare -a t_xrandr t_fingerprint t_change
for ((i = 0; i < RUNS; i++)); do
  a=$(now); xrandr -q --verbose >/dev/null; b=$(now)
  "$LUMASET" --fingerprint >/dev/null; c=$(now)
  "$LUMASET" --change >/dev/null 2>&1; d=$(now)
  t_xrandr+=($((b - a))); t_fingerprint+=($((c - b))); t_change+=($((d - c)))
done

median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
m_x=$(median "${t_xrandr[@]}")
m_f=$(median "${t_fingerprint[@]}")
m_c=$(median "${t_change[@]}")
status=0
report() {
  local name=$1 m=$2
  local ratio
  ratio=$(awk -v a="$m" -v b="$m_x" 'BEGIN {printf "%.3f", a / b}')
  local verdict=ok
  awk -v r="$ratio" -v g="$GOAL" 'BEGIN {exit !(r > g)}' && { verdict="over the goal of $GOAL"; status=1; }
  printf '%-28s median %7.2f ms  ratio %s  %s\n' "$name" "$(awk -v m="$m" 'BEGIN {print m / 1e6}')" "$ratio" "$verdict"
}
printf '%-28s median %7.2f ms\n' "xrandr -q --verbose" "$(awk -v m="$m_x" 'BEGIN {print m / 1e6}')"
report "lumaset --fingerprint" "$m_f"
report "lumaset --change (loaded)" "$m_c"
echo "($RUNS paired runs)"
exit $status
