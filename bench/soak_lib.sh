# Shared helpers of the soak scripts (sourced, not run): the private mosquitto
# of scripts/lib/broker.sh (broker_setup, broker_start, broker_stop), the
# relaymon daemon against it, subscriber and publisher shorthands, and the
# daemon's resident memory, open descriptors and zombie children.
#
# The caller sets BUILD_DIR (default build) and calls soak_init first; every
# process started here is ended by the EXIT trap.

. "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/broker.sh"

soak_init() {
  BUILD_DIR=${BUILD_DIR:-build}
  RELAYMON=${RELAYMON:-$PWD/$BUILD_DIR/bin/relaymon}
  LUMASET=${LUMASET:-$PWD/$BUILD_DIR/bin/lumaset}
  [ -x "$RELAYMON" ] || { echo "no $RELAYMON: build it first" >&2; exit 2; }
  WORK=$(mktemp -d /tmp/relaymon-soak-XXXXXX)
  chmod 755 "$WORK"  # mosquitto may drop to its own user and must read its files
  SOAK_PIDS=()
  trap soak_cleanup EXIT
}

soak_cleanup() {
  local p
  for p in "${SOAK_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${SOAK_PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
  broker_cleanup
  if [ -n "${SOAK_KEEP:-}" ]; then echo "work folder kept: $WORK"; else rm -rf "$WORK"; fi
}

# mosquitto_pub / mosquitto_sub against the private broker (scripts/lib/broker.sh).
mpub() { broker_client mosquitto_pub "$@"; }
msub() { broker_client mosquitto_sub "$@"; }

# Starts the daemon as node $1 with further NAME=VALUE settings; its standard
# output and error go to $WORK/agent.out and agent.err.
agent_start() {
  local node=$1
  shift
  env RELAYMON_MQTT_HOST=127.0.0.1 RELAYMON_MQTT_PORT="$BROKER_PORT" RELAYMON_MQTT_USER="$BROKER_USER" \
      RELAYMON_MQTT_PASSWORD_FILE="$BROKER_PASSWORD_FILE" RELAYMON_NODE_NAME="$node" \
      RELAYMON_GATEWAY_ADDRESS=127.0.0.1 RELAYMON_MAIL_NAS_HOST=127.0.0.1 \
      RELAYMON_MAIL_RASP_HOST=127.0.0.1 RELAYMON_FORWARD_DEST_ADDRESS=127.0.0.1 \
      RELAYMON_LOG_PATH="$WORK/relaymon.log" "$@" \
      "$RELAYMON" </dev/null >"$WORK/agent.out" 2>"$WORK/agent.err" &
  AGENT_PID=$!
  SOAK_PIDS+=("$AGENT_PID")
}

# Polls until the command "$@" succeeds; false after $WAIT_SECONDS (default 20).
wait_until() {
  local deadline=$((SECONDS + ${WAIT_SECONDS:-20}))
  while ! "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

count_lines() { grep -c -x -F -- "$2" "$1" 2>/dev/null || true; }

agent_alive() { kill -0 "$AGENT_PID" 2>/dev/null; }
agent_rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$AGENT_PID/status"; }
agent_fds() { ls "/proc/$AGENT_PID/fd" | wc -l; }
agent_zombies() { ps -o stat= --ppid "$AGENT_PID" | grep -c '^Z' || true; }
