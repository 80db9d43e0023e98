#!/usr/bin/env bash
# Writes entry/relaymon_layout.order: the functions of the relaymon executable
# that its daemon (roles omv and asus, as in bench/daemon_rss.sh) and a
# one-shot "relaymon -p" run, as the section list gold orders the code by
# (cmake/code_layout.cmake). Each run is recorded with valgrind's callgrind on
# one private mosquitto (scripts/lib/broker.sh). Run it after changes to the
# start-up or report paths, rebuild, and compare bench/daemon_rss.sh.
#
# Usage: bench/relaymon_layout.sh [seconds]   (default 40; the daemons run that long)
# Environment: BUILD_DIR (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN=${1:-40}
BUILD_DIR=${BUILD_DIR:-build}
RELAYMON=$PWD/$BUILD_DIR/bin/relaymon
OUT=entry/relaymon_layout.order
[ -x "$RELAYMON" ] || { echo "no $RELAYMON: build it first" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 2; }

. bench/daemon_lib.sh
record() {  # (run in the background, it is a subshell that becomes valgrind)
  exec valgrind --tool=callgrind --demangle=no --callgrind-out-file="$BROKER_DIR/$1.callgrind" "${@:2}"
}

for role in omv asus; do
  RELAYMON_NODE_NAME=$role RELAYMON_LOG_PATH="$BROKER_DIR/relaymon-$role.log" \
    record "$role" "$RELAYMON" > /dev/null 2> "$BROKER_DIR/stderr-$role" < /dev/null &
  pids+=($!)
done
(RELAYMON_NODE_NAME=oneshot RELAYMON_LOG_PATH="$BROKER_DIR/relaymon-oneshot.log" \
  record oneshot "$RELAYMON" -p -t layout/topic -m hello > /dev/null 2> "$BROKER_DIR/stderr-oneshot")
sleep "$SECONDS_TO_RUN"
for p in "${pids[@]}"; do kill -TERM "$p"; done
for p in "${pids[@]}"; do wait "$p" || true; done
pids=()

# Every function callgrind saw run inside the executable, first seen first.
# Names are compressed: "fn=(7) name" defines 7, a later "fn=(7)" uses it.
# A constructor or destructor runs under its complete-object name (C1, D1),
# an alias of the base-object one (C2, D2) that names its section.
{
  echo "# Written by bench/relaymon_layout.sh: sections of the functions the relaymon"
  echo "# daemon and a one-shot run, placed side by side (cmake/code_layout.cmake)."
  for f in "$BROKER_DIR"/omv.callgrind "$BROKER_DIR"/asus.callgrind "$BROKER_DIR"/oneshot.callgrind; do
    awk -v exe="$RELAYMON" '
      /^c?(ob|fn)=\(/ {
        eq = index($0, "="); kind = substr($0, 1, eq - 1); sub(/^c/, "", kind)
        close_paren = index($0, ")"); id = substr($0, eq + 2, close_paren - eq - 2)
        if (length($0) > close_paren) name[kind, id] = substr($0, close_paren + 2)
        if ($0 ~ /^ob=/) in_exe = (name["ob", id] == exe)
        if ($0 ~ /^fn=/ && in_exe) print name["fn", id]
      }' "$f"
  done | awk '!seen[$0]++' | while read -r fn; do
    for v in "$fn" "${fn/C1E/C2E}" "${fn/D1E/D2E}"; do echo "$v"; done | awk '!seen[$0]++' |
      while read -r v; do printf '.text.%s\n.text.startup.%s\n.text.hot.%s\n' "$v" "$v" "$v"; done
  done
} > "$OUT"
echo "$(grep -vc '^#\|^\.text\.startup\.\|^\.text\.hot\.' "$OUT") functions listed in $OUT"
