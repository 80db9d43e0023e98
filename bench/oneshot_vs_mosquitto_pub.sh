#!/usr/bin/env bash
# The one-shot publisher against mosquitto_pub, side by side:
#   relaymon -p -t T -m M    vs    mosquitto_pub -t T -m M
# on one private mosquitto (scripts/lib/broker.sh: free loopback port,
# generated password, Nagle off). Both are started directly by paired_runs
# with their settings in the environment: relaymon's RELAYMON_* variables,
# mosquitto_pub's options file under XDG_CONFIG_HOME. Prints the medians of
# wall time and peak memory, and the medians of the per-pair ratios against
# the goals (wall <= 1.2x, memory <= 1.5x); exit status 1 when one is over.
# Then once more beside TIME_WAIT loopback sockets (build/bin/time_wait_sockets;
# they stay a minute, longer than the runs take), the socket table of a
# loaded machine: the broker-owner check must not grow with it.
#
# Usage: bench/oneshot_vs_mosquitto_pub.sh [path/to/relaymon]
# Environment: RUNS (default 21), BUILD_DIR (default build), TIME_WAIT (sockets
# for the second table, default 10000; 0 leaves it out).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
relaymon=$(realpath "${1:-$BUILD_DIR/bin/relaymon}")
paired_runs=$(realpath "$BUILD_DIR/bin/paired_runs")
[ -x "$relaymon" ] && [ -x "$paired_runs" ] || { echo "build relaymon and paired_runs first" >&2; exit 2; }

. scripts/lib/broker.sh
broker_setup
broker_start
broker_relaymon_env
export RELAYMON_LOG_PATH=$BROKER_DIR/relaymon.log RELAYMON_NODE_NAME=bench
export XDG_CONFIG_HOME=$BROKER_DIR/client

pair() {
  "$paired_runs" --runs "${RUNS:-21}" --goal-wall 1.2 --goal-rss 1.5 \
    -- mosquitto_pub -t bench/topic -m hello \
    -- "$relaymon" -p -t bench/topic -m hello
}
status=0
echo "relaymon -p vs mosquitto_pub ($(uptime | sed 's/.*load/load/'))"
pair || status=$?
if [ "${TIME_WAIT:-10000}" -gt 0 ]; then
  made=$("$BUILD_DIR/bin/time_wait_sockets" "${TIME_WAIT:-10000}") || true
  echo
  echo "relaymon -p vs mosquitto_pub beside ${made:-0} sockets in TIME_WAIT" \
       "($(ss -Htan state time-wait | wc -l) in the table; $(uptime | sed 's/.*load/load/'))"
  pair || status=$?
fi
exit "$status"
