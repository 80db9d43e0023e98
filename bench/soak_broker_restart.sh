#!/usr/bin/env bash
# Broker restarts while the agent runs. A private mosquitto is stopped and
# started again ROUNDS times (default 20) at irregular intervals. After each
# restart the agent must bring back, on its own: the connect announcement on
# kelvane/status, the retained "on" on its state topic (cleared before every
# stop, so only a fresh publish can put it back) and its subscription (a
# "getstats" command gets its reply). The daemon's resident memory and open
# descriptors are read after every round and must stay flat.
#
# The announcement is not retained; a watcher with a persistent session and a
# broker that keeps it (and queues QoS 0 messages for it) across restarts
# sees it whatever the order of the reconnections.
#
# Usage: bench/soak_broker_restart.sh
# Environment: BUILD_DIR (default build), ROUNDS (20), SEED (7),
#   RSS_SLACK_KIB (1024: allowed growth from round 1 to the last round).
# Exit status 0 when every round passed and memory and descriptors stayed flat.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/soak_lib.sh
ROUNDS=${ROUNDS:-20}
RANDOM=${SEED:-7}
RSS_SLACK_KIB=${RSS_SLACK_KIB:-1024}
NODE=soakbox
soak_init

mkdir -m 777 "$WORK/broker-db"
broker_setup "persistence true
persistence_location $WORK/broker-db/
queue_qos0_messages true"
broker_start

WATCH_PID=
watch_start() {
  XDG_CONFIG_HOME=$BROKER_CLIENT_CONFIG mosquitto_sub -c -i soak-watch -q 1 -v -t kelvane/status -t "kelvane/monitor/$NODE" >>"$WORK/watch" 2>>"$WORK/watch.err" &
  WATCH_PID=$!
}
watch_stop() { kill "$WATCH_PID" 2>/dev/null || true; wait "$WATCH_PID" 2>/dev/null || true; }
: >"$WORK/watch"
watch_start
sleep 0.5
agent_start "$NODE"

announcements() { grep -c "^kelvane/status .*'system':'$NODE'" "$WORK/watch" || true; }
replies() { grep -c "^kelvane/monitor/$NODE " "$WORK/watch" || true; }
connects() { count_lines "$WORK/agent.out" "Connected with result code 0"; }
retained_on() {
  [ "$(msub -C 1 -W 3 --retained-only -t "kelvane/systems/$NODE/stat" 2>/dev/null)" = on ]
}
# Sends "getstats" once a second until the reply count passes $1.
getstats_answered() {
  local before=$1 deadline=$((SECONDS + 20))
  while [ "$(replies)" -le "$before" ]; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    mpub -t "kelvane/systems/$NODE" -m '{"cmd": "getstats"}'
    sleep 1
  done
}

# True when the count function $1 gives at least $2.
at_least() { [ "$("$1")" -ge "$2" ]; }

fail() {
  echo "FAILED: $*" >&2
  echo "--- agent stdout (tail)" >&2; tail -n 20 "$WORK/agent.out" >&2
  echo "--- agent stderr (tail)" >&2; tail -n 20 "$WORK/agent.err" >&2
  exit 1
}

# Round 0: the first connection.
wait_until at_least connects 1 || fail "no first connection"
wait_until at_least announcements 1 || fail "no first announcement"
wait_until retained_on || fail "no first retained on"
getstats_answered 0 || fail "no first getstats reply"

printf '%-6s %-8s %-9s %-6s %-8s %-8s %-4s\n' round down_s announce on getstats rss_kib fds
passed=0
base_rss= base_fds=
start=$SECONDS
for round in $(seq 1 "$ROUNDS"); do
  # Irregular: 0.5-4 s of service, then 0-2.5 s without a broker.
  sleep "$((RANDOM % 8 / 2)).$((RANDOM % 10))"
  mpub -r -n -t "kelvane/systems/$NODE/stat"
  before_replies=$(replies)
  watch_stop
  broker_stop
  down="$((RANDOM % 3)).$((RANDOM % 10))"
  sleep "$down"
  broker_start
  watch_start

  agent_alive || fail "round $round: the agent ended"
  wait_until at_least connects $((round + 1)) || fail "round $round: no reconnection"
  ann=no on=no gs=no
  wait_until at_least announcements $((round + 1)) && ann=yes
  wait_until retained_on && on=yes
  getstats_answered "$before_replies" && gs=yes
  rss=$(agent_rss_kib) fds=$(agent_fds)
  [ -n "$base_rss" ] || { base_rss=$rss; base_fds=$fds; }
  printf '%-6s %-8s %-9s %-6s %-8s %-8s %-4s\n' "$round" "$down" "$ann" "$on" "$gs" "$rss" "$fds"
  [ "$ann$on$gs" = yesyesyes ] || fail "round $round: announcement=$ann on=$on getstats=$gs"
  passed=$((passed + 1))
done
watch_stop

growth=$((rss - base_rss))
echo "restarts survived: $passed of $ROUNDS in $((SECONDS - start)) s"
echo "resident memory: round 1 ${base_rss} KiB, round $ROUNDS ${rss} KiB (growth ${growth} KiB, allowed ${RSS_SLACK_KIB})"
echo "open descriptors: round 1 ${base_fds}, round $ROUNDS ${fds}"
[ "$growth" -le "$RSS_SLACK_KIB" ] || fail "resident memory grew by ${growth} KiB"
[ "$fds" -le "$base_fds" ] || fail "descriptors grew from $base_fds to $fds"
echo "OK"
