#!/usr/bin/env bash
# Processor time of an idle relaymon daemon with the figure report
# (RELAYMON_FIGURES=linux) against the same daemon without a health report
# (RELAYMON_FIGURES=none), side by side.
#
# On one private mosquitto (scripts/lib/broker.sh: free loopback port,
# generated password, Nagle off), starts both daemons at the same moment,
# reading this machine's own /proc and /sys (every file of the report, as a
# real machine has them), lets them settle for SETTLE seconds, then takes
# the processor time each spends over IDLE seconds (the scheduler's run
# time of every thread, /proc/<pid>/task/*/schedstat, in nanoseconds: the
# clock ticks of /proc/<pid>/stat are too coarse for an idle daemon) and
# gives it per hour. With RUNS > 1 the pair is started again for every
# run, and the table gives the medians of the figures and of the per-run
# differences. Exit status 1 when the figure report's daemon spends more
# than 2 s per hour.
#
# Usage: bench/daemon_idle_cpu.sh
# Environment: BUILD_DIR (build), RELAYMON (its relaymon), IDLE (300), SETTLE
#              (10), RUNS (3), FIGURE_PROC and FIGURE_SYS (/proc, /sys: a
#              recorded tree instead, e.g. tests/fixtures/figure-trees/laptop,
#              where the machine lacks the sensors or the battery).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
IDLE=${IDLE:-300}
FIGURE_PROC=${FIGURE_PROC:-/proc}
FIGURE_SYS=${FIGURE_SYS:-/sys}
SETTLE=${SETTLE:-10}
RUNS=${RUNS:-3}
RELAYMON=${RELAYMON:-$PWD/$BUILD_DIR/bin/relaymon}
[ -x "$RELAYMON" ] || { echo "no $RELAYMON: build it first" >&2; exit 2; }

. bench/daemon_lib.sh

ns() { cat /proc/"$1"/task/*/schedstat | awk '{ s += $1 } END { printf "%d", s }'; }
median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
per_hour() { awk -v t="$1" -v s="$2" 'BEGIN { printf "%.3f", t / 1e9 * 3600 / s }'; }
load=$(uptime | sed 's/.*load/load/')

: > "$BROKER_DIR/figures"
for ((run = 1; run <= RUNS; run++)); do
  declare -A agent
  for figures in linux none; do
    XDG_CONFIG_HOME=$BROKER_CLIENT_CONFIG mosquitto_sub -t "home-assistant/idle-$figures/hwstats" \
      > "$BROKER_DIR/reports-$figures-$run" &
    pids+=("$!")
    RELAYMON_NODE_NAME=idle-$figures RELAYMON_FIGURES=$figures RELAYMON_PROC_ROOT=$FIGURE_PROC RELAYMON_SYS_ROOT=$FIGURE_SYS \
      RELAYMON_LOG_PATH="$BROKER_DIR/relaymon-$figures.log" \
      "$RELAYMON" > /dev/null 2> "$BROKER_DIR/stderr-$figures" < /dev/null &
    agent[$figures]=$!
    pids+=("$!")
  done
  sleep "$SETTLE"  # past the start-up's own processor time
  declare -A before
  for figures in linux none; do before[$figures]=$(ns "${agent[$figures]}"); done
  t0=$(date +%s.%N)
  sleep "$IDLE"
  t1=$(date +%s.%N)
  secs=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
  line=""
  for figures in linux none; do
    a=${agent[$figures]}
    kill -0 "$a" 2>/dev/null || { echo "relaymon ($figures) ended early:" >&2; cat "$BROKER_DIR/stderr-$figures" >&2; exit 2; }
    line+=" $(per_hour $(( $(ns "$a") - before[$figures] )) "$secs") $(wc -l < "$BROKER_DIR/reports-$figures-$run")"
    kill "$a"
    wait "$a" 2>/dev/null || true
  done
  echo "$line" >> "$BROKER_DIR/figures"
done

col() { awk -v c="$1" '{ print $c }' "$BROKER_DIR/figures" | median; }
diff_col() { awk '{ print $1 - $3 }' "$BROKER_DIR/figures" | median; }
linux=$(col 1)
echo "idle processor time, ${IDLE} s after ${SETTLE} s, $RUNS run(s), figures of $FIGURE_PROC and $FIGURE_SYS ($load)"
echo
echo "| daemon | s per hour (median) | reports |"
echo "|---|---|---|"
echo "| FIGURES=linux | $linux | $(col 2) |"
echo "| FIGURES=none (yardstick) | $(col 3) | $(col 4) |"
echo "| difference (median of runs) | $(diff_col) | |"
if awk -v x="$linux" 'BEGIN { exit !(x > 2) }'; then
  echo "GOAL MISSED: FIGURES=linux spends $linux s per hour (goal <= 2)"
  exit 1
fi
echo "goal met: FIGURES=linux spends $linux s per hour (goal <= 2)"
