#!/usr/bin/env bash
# lumaset-watch on an X server with the dummy driver: its processor time and
# wake-ups over 60 idle seconds (goal: 0 ms, no wake-up), its resident memory
# at idle (goal: at most 5 MiB), and, over ROUNDS monitor changes, the time
# from the last event of a change to the first xrandr run of the load it
# starts, less the settle time (goal: a median of at most 5 ms). The change
# is a new output enabled with a mode (the dummy driver's stand-in for a
# plugged monitor); its last event has been sent when that xrandr run
# returns. lumaset reads the layout from the X server itself, so the first
# xrandr run is the apply of the watcher's default profile (horizontal).
# Exits 1 when a figure misses its goal.
#
# Usage: bench/lumaset_watch.sh [BUILD_DIR] [ROUNDS] [IDLE_SECONDS]
#        (defaults: build, 7, 60)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
ROUNDS=${2:-7}
IDLE=${3:-60}
SETTLE_MS=500
LATENCY_GOAL_MS=5
RSS_GOAL_KIB=5120
WATCH="$PWD/$BUILD_DIR/bin/lumaset-watch"
[ -x "$WATCH" ] || { echo "build lumaset first" >&2; exit 2; }

work=$(mktemp -d)
xorg_pid=
watch_pid=
cleanup() {
  [ -n "$watch_pid" ] && kill "$watch_pid" 2>/dev/null && { wait "$watch_pid" 2>/dev/null || true; }
  [ -n "$xorg_pid" ] && kill "$xorg_pid" 2>/dev/null && { wait "$xorg_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT

Xorg -displayfd 3 -config "$PWD/tests/fixtures/xorg-dummy.conf" -noreset -nolisten tcp \
  -logfile "$work/Xorg.log" 3>"$work/display" >/dev/null 2>&1 &
xorg_pid=$!
for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(tr -d '\n ' <"$work/display")"
for _ in $(seq 300); do xrandr -q >/dev/null 2>&1 && break; sleep 0.05; done

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CONFIG_DIRS="$work/system"
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"

# The watcher's xrandr notes the moment of its first run in each round (the
# shell's clock: no process more is started to read it).
mkdir "$work/bin"
cat > "$work/bin/xrandr" <<STUB
#!/bin/bash
[ -e "$work/first-run" ] || echo "\${EPOCHREALTIME/./}" > "$work/first-run"
exec /usr/bin/xrandr "\$@"
STUB
chmod +x "$work/bin/xrandr"
PATH="$work/bin:$PATH" "$WATCH" --settle "$SETTLE_MS" --default horizontal > "$work/watch.out" 2>&1 &
watch_pid=$!
for _ in $(seq 300); do grep -q "Watching display" "$work/watch.out" && break; sleep 0.05; done
grep -q "Watching display" "$work/watch.out" || { cat "$work/watch.out"; exit 2; }
sleep 1

echo "lumaset-watch on the dummy X server ($(uptime | sed 's/.*load/load/'))"
status=0
ticks() { awk '{ print $14 + $15 }' "/proc/$watch_pid/stat"; }
switches() { awk '/^voluntary_ctxt_switches|^nonvoluntary_ctxt_switches/ { s += $2 } END { print s }' \
  "/proc/$watch_pid/status"; }
hz=$(getconf CLK_TCK)
cpu0=$(ticks); sw0=$(switches)
sleep "$IDLE"
cpu_ms=$((($(ticks) - cpu0) * 1000 / hz)); wakeups=$(($(switches) - sw0))
rss=$(awk '/^VmRSS/ { print $2 }' "/proc/$watch_pid/status")
echo "idle ${IDLE} s: processor time ${cpu_ms} ms (resolution $((1000 / hz)) ms), wake-ups ${wakeups}"
echo "resident memory at idle: ${rss} KiB (goal <= ${RSS_GOAL_KIB} KiB)"
[ "$cpu_ms" -eq 0 ] && [ "$wakeups" -eq 0 ] || status=1
[ "$rss" -le "$RSS_GOAL_KIB" ] || status=1

overheads=()
for ((round = 1; round <= ROUNDS; round++)); do
  output=DUMMY$round
  rm -f "$work/first-run"
  xrandr --addmode "$output" 1024x768
  xrandr --output "$output" --mode 1024x768 --right-of "DUMMY$((round - 1))"
  last_event=${EPOCHREALTIME/./}
  for _ in $(seq 500); do [ -s "$work/first-run" ] && break; sleep 0.01; done
  [ -s "$work/first-run" ] || { echo "round $round: no xrandr run"; cat "$work/watch.out"; exit 2; }
  overheads+=($((($(<"$work/first-run") - last_event) / 1000 - SETTLE_MS)))
  sleep 1.5  # the load and the settling of its own events
done
sorted=$(printf '%s\n' "${overheads[@]}" | sort -n)
median=$(sed -n "$(((ROUNDS + 1) / 2))p" <<<"$sorted")
worst=$(tail -1 <<<"$sorted")
echo "last event to first xrandr run, less the settle time (${SETTLE_MS} ms), over $ROUNDS changes:" \
  "median ${median} ms (goal <= ${LATENCY_GOAL_MS} ms), worst ${worst} ms"
[ "$median" -le "$LATENCY_GOAL_MS" ] || status=1
loads=$(grep -c "Connected outputs changed" "$work/watch.out")
[ "$loads" -eq "$ROUNDS" ] || { echo "$loads loads for $ROUNDS changes"; status=1; }
exit "$status"
