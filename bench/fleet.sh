#!/usr/bin/env bash
# A fleet of relaymon agents on this machine against one mosquitto, then
# against a two-node RabbitMQ cluster (agents on node A, the requests and the
# watch on node B). Loopback only; every agent has a node name of its own
# (fleet-1 ... fleet-N), its own log and an empty process folder for its
# single-instance guard, so that the copies may run side by side.
#
# Prints one table row per figure:
#   announced        seconds from the first start until all N announced
#   stats reply      a "stats" command to each agent: median, 95th, max of
#                    the time from its request to its reply (ms)
#   traffic          steady state, per agent: bytes/s both ways on the
#                    broker's sockets (ss -tin) and, on mosquitto, messages/s
#                    ($SYS load, 1 min averages)
#   memory           proportional set size (PSS) per agent
#   processor time   per agent per hour at idle (utime+stime over IDLE s)
#   restart          mosquitto stopped and started: seconds until all N are
#                    "on" again and the peak of new connections per second,
#                    with the jitter and without it (RECONNECT_JITTER=0)
# and checks the goals: all back within 30 s; peak ≤ N/5 per second with
# the jitter; ≤ 2 s of processor time per agent per hour at idle.
#
# Usage: bench/fleet.sh
# Environment: BUILD_DIR (build), N (200), IDLE (60: seconds of idle
#   measurement), CLUSTER (1: also the RabbitMQ part; 0 skips it),
#   WAIT_SECONDS (120: bound of each wait), LIMIT (1500: bound of the whole
#   run in seconds).
# Exit status 0 when the goals hold.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/soak_lib.sh
N=${N:-200}
IDLE=${IDLE:-60}
CLUSTER=${CLUSTER:-1}
WAIT_SECONDS=${WAIT_SECONDS:-120}
LIMIT=${LIMIT:-1500}
soak_init
CLUSTER_DIR=
FLEET_PIDS=()
fleet_cleanup() {
  fleet_stop
  [ -z "$CLUSTER_DIR" ] || bash tests/support/rabbitmq_cluster.sh stop "$CLUSTER_DIR" || true
  soak_cleanup
}
trap fleet_cleanup EXIT
# The whole run is bounded: the watchdog ends this script, whose trap stops the rest.
(
  sleep "$LIMIT" &
  sleeper=$!
  trap 'kill $sleeper 2>/dev/null; exit 0' TERM
  wait $sleeper
  echo "fleet: the run passed its bound of $LIMIT s" >&2
  kill -TERM $$
) 2>/dev/null &
SOAK_PIDS+=("$!")
trap 'exit 124' TERM

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }
row() { printf '| %-34s | %-22s | %s\n' "$1" "$2" "$3"; }

mkdir -p "$WORK/proc" "$WORK/logs"
# fleet_start HOST_LIST PORT [NAME=VALUE...]: N agents in the background.
fleet_start() {
  local hosts=$1 port=$2 i
  shift 2
  FLEET_PIDS=()
  for i in $(seq 1 "$N"); do
    env RELAYMON_MQTT_HOST="$hosts" RELAYMON_MQTT_PORT="$port" RELAYMON_MQTT_USER="$BROKER_USER" \
        RELAYMON_MQTT_PASSWORD_FILE="$BROKER_PASSWORD_FILE" RELAYMON_NODE_NAME="fleet-$i" \
        RELAYMON_PROC_ROOT="$WORK/proc" RELAYMON_GATEWAY_ADDRESS=127.0.0.1 RELAYMON_MAIL_NAS_HOST=127.0.0.1 \
        RELAYMON_MAIL_RASP_HOST=127.0.0.1 RELAYMON_FORWARD_DEST_ADDRESS=127.0.0.1 \
        RELAYMON_LOG_PATH="$WORK/logs/$i.log" "$@" \
        "$RELAYMON" </dev/null >/dev/null 2>>"$WORK/fleet.err" &
    FLEET_PIDS+=("$!")
  done
}
fleet_stop() {
  local p
  for p in "${FLEET_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${FLEET_PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
  FLEET_PIDS=()
}

# watch PORT FILE TOPIC...: a subscriber writing "time topic payload" lines.
watch() {
  local port=$1 file=$2
  shift 2
  local t args=()
  for t in "$@"; do args+=(-t "$t"); done
  XDG_CONFIG_HOME=$BROKER_CLIENT_CONFIG mosquitto_sub -p "$port" -F '%U %t %p' "${args[@]}" >"$file" 2>>"$WORK/watch.err" &
  SOAK_PIDS+=("$!")
  WATCH_PID=$!
  sleep 0.5
}
unwatch() { kill "$WATCH_PID" 2>/dev/null || true; wait "$WATCH_PID" 2>/dev/null || true; }
distinct() { awk -v p="$2" '$3 ~ p { seen[$2] = 1 } END { print length(seen) }' "$1"; }
all_seen() { [ "$(distinct "$1" "$2")" -ge "$N" ]; }

# announced PORT WATCH_PORT LABEL [NAME=VALUE...]: starts the fleet, prints the row.
announced() {
  local port=$1 watch_port=$2 label=$3 hosts=${HOSTS:-127.0.0.1}
  shift 3
  watch "$watch_port" "$WORK/ann" kelvane/status
  local t0
  t0=$(now)
  fleet_start "$hosts" "$port" "$@"
  WAIT_SECONDS=$WAIT_SECONDS wait_until all_seen_ann || { echo "fleet: only $(announcers) of $N announced" >&2; return 1; }
  row "announced, all $N ($label)" "$(elapsed "$t0" "$(now)") s" "from the first start"
  unwatch
}
announcers() { grep -o "'system':'fleet-[0-9]*'" "$WORK/ann" | sort -u | wc -l; }
all_seen_ann() { [ "$(announcers)" -ge "$N" ]; }

# stats_spread PORT LABEL: one "stats" to each agent; the reply times.
stats_spread() {
  local port=$1 label=$2 i
  watch "$port" "$WORK/replies" 'kelvane/status/+'
  : >"$WORK/requests"
  for i in $(seq 1 "$N"); do
    echo "$(now) fleet-$i" >>"$WORK/requests"
    XDG_CONFIG_HOME=$BROKER_CLIENT_CONFIG mosquitto_pub -p "$port" -t "kelvane/systems/fleet-$i" -m '{"cmd": "stats"}'
  done
  WAIT_SECONDS=$WAIT_SECONDS wait_until replies_all || echo "fleet: $(wc -l <"$WORK/replies") of $N replies" >&2
  unwatch
  local spread
  spread=$(awk 'NR == FNR { sent[$2] = $1; next }
                { n = $2; sub("kelvane/status/", "", n); if (n in sent && !(n in got)) { got[n] = 1; printf "%.1f\n", ($1 - sent[n]) * 1000 } }' \
             "$WORK/requests" "$WORK/replies" | sort -n |
           awk '{ d[NR] = $1 } END { if (NR == 0) { print "none"; exit }
                                     p = int(NR * 0.95 + 0.5); if (p < 1) p = 1
                                     printf "%.0f / %.0f / %.0f ms (%d replies)", d[int((NR + 1) / 2)], d[p], d[NR], NR }')
  row "stats reply, median/95th/max ($label)" "$spread" "requests sent one after the other"
}
replies_all() { [ "$(awk '{ print $2 }' "$WORK/replies" | sort -u | wc -l)" -ge "$N" ]; }

# Bytes both ways on the sockets of the broker's port, summed (ss -tin).
socket_bytes() {
  ss -Htin state established "( sport = :$1 )" |
    awk '{ for (i = 1; i <= NF; ++i) { if ($i ~ /^bytes_acked:/) { split($i, a, ":"); s += a[2] }
                                      if ($i ~ /^bytes_received:/) { split($i, a, ":"); s += a[2] } } }
         END { printf "%d", s }'
}
cpu_ticks() {  # utime+stime of every agent, in clock ticks
  local p s=0
  for p in "${FLEET_PIDS[@]}"; do
    s=$((s + $(awk '{ print $14 + $15 }' "/proc/$p/stat")))
  done
  echo "$s"
}
pss_kib() {
  local p s=0
  for p in "${FLEET_PIDS[@]}"; do s=$((s + $(awk '/^Pss:/ { print $2 }' "/proc/$p/smaps_rollup"))); done
  echo $((s / N))
}

# idle PORT LABEL [SYS]: traffic, memory and processor time over IDLE seconds.
IDLE_CPU_S_PER_HOUR=
idle() {
  local port=$1 label=$2 sys=${3:-}
  local b0 c0 t0 b1 c1 t1
  b0=$(socket_bytes "$port"); c0=$(cpu_ticks); t0=$(now)
  sleep "$IDLE"
  b1=$(socket_bytes "$port"); c1=$(cpu_ticks); t1=$(now)
  local hz secs
  hz=$(getconf CLK_TCK)
  secs=$(elapsed "$t0" "$t1")
  row "traffic per agent ($label)" "$(awk -v b=$((b1 - b0)) -v s="$secs" -v n="$N" 'BEGIN { printf "%.1f bytes/s", b / s / n }')" \
      "both ways, ss -tin over ${secs} s"
  if [ -n "$sys" ]; then
    local msgs
    msgs=$(XDG_CONFIG_HOME=$BROKER_CLIENT_CONFIG timeout 30 mosquitto_sub -p "$port" -C 2 -v \
             -t '$SYS/broker/load/messages/received/1min' -t '$SYS/broker/load/messages/sent/1min' |
           awk -v n="$N" '{ s += $2 } END { printf "%.3f", s / 60 / n }')
    row "messages per agent ($label)" "$msgs msg/s" "both ways, \$SYS 1 min load averages"
  fi
  row "memory per agent ($label)" "$(pss_kib) KiB PSS" "smaps_rollup, copies share pages"
  IDLE_CPU_S_PER_HOUR=$(awk -v c=$((c1 - c0)) -v hz="$hz" -v s="$secs" -v n="$N" 'BEGIN { printf "%.2f", c / hz / n * 3600 / s }')
  row "processor time per agent ($label)" "$IDLE_CPU_S_PER_HOUR s/hour" "utime+stime at idle over ${secs} s"
}

# restart LABEL: mosquitto stopped and started again; prints the rows and
# sets BACK_S and PEAK.
BACK_S= PEAK=
restart() {
  local label=$1
  : >"$BROKER_DIR/broker.log"
  local t0
  t0=$(now)
  broker_stop
  broker_start
  watch "$BROKER_PORT" "$WORK/on" 'kelvane/systems/+/stat'
  WAIT_SECONDS=$WAIT_SECONDS wait_until all_on || echo "fleet: only $(distinct_on) of $N back" >&2
  BACK_S=$(elapsed "$t0" "$(now)")
  unwatch
  sleep 1
  PEAK=$(awk '/New connection from/ { n[$1]++ } END { m = 0; for (s in n) if (n[s] > m) m = n[s]; print m }' "$BROKER_DIR/broker.log")
  row "back \"on\" after a restart ($label)" "$BACK_S s" "all $N, goal 30 s"
  row "new connections per second, peak ($label)" "$PEAK" "from the broker's log"
}
distinct_on() { awk '$3 == "on" { seen[$2] = 1 } END { print length(seen) }' "$WORK/on"; }
all_on() { [ "$(distinct_on)" -ge "$N" ]; }

broker_setup "log_timestamp true
log_timestamp_format %s
log_type notice
max_connections -1
sys_interval 10"
broker_start
status=0
echo "fleet of $N agents, $(nproc) cores; figures on a shared machine"
row "figure" "value" "method"
row "----" "----" "----"
announced "$BROKER_PORT" "$BROKER_PORT" mosquitto
sleep 5
stats_spread "$BROKER_PORT" mosquitto
sleep 10  # past the start-up's own processor time
idle "$BROKER_PORT" mosquitto sys
cpu_goal=$IDLE_CPU_S_PER_HOUR
restart "mosquitto, jitter"
back_jitter=$BACK_S peak_jitter=$PEAK
fleet_stop
announced "$BROKER_PORT" "$BROKER_PORT" "mosquitto, no jitter" RELAYMON_RECONNECT_JITTER=0
sleep 5
restart "mosquitto, no jitter"
fleet_stop

if [ "$CLUSTER" = 1 ]; then
  CLUSTER_DIR=$WORK/cluster
  t0=$(now)
  read -r port_a port_b < <(bash tests/support/rabbitmq_cluster.sh start "$CLUSTER_DIR" "$BROKER_USER" "$BROKER_PASSWORD_FILE" | tail -n 1)
  row "cluster start" "$(elapsed "$t0" "$(now)") s" "two nodes, rabbitmq_cluster.sh"
  announced "$port_a" "$port_b" "cluster, A to B"
  sleep 5
  stats_spread "$port_b" "cluster, via B"
  idle "$port_a" "cluster node A"
  fleet_stop
fi

goal() {  # goal TEXT CONDITION
  if awk "BEGIN { exit !($2) }"; then echo "goal met: $1"; else echo "GOAL MISSED: $1"; status=1; fi
}
goal "all $N back within 30 s (with jitter: $back_jitter s)" "$back_jitter <= 30"
goal "peak ≤ N/5 = $((N / 5)) connections per second with jitter ($peak_jitter)" "$peak_jitter <= $N / 5"
goal "idle processor time ≤ 2 s per agent per hour ($cpu_goal)" "$cpu_goal <= 2"
exit $status
