# Shared helpers of the soak scripts (sourced, not run): a private mosquitto
# on a free loopback port with a generated password, the relaymon daemon
# against it, subscriber and publisher shorthands, and the daemon's resident
# memory, open descriptors and zombie children.
#
# The caller sets BUILD_DIR (default build) and calls soak_init first; every
# process started here is ended by the EXIT trap.

soak_init() {
  BUILD_DIR=${BUILD_DIR:-build}
  RELAYMON=${RELAYMON:-$PWD/$BUILD_DIR/bin/relaymon}
  LUMASET=${LUMASET:-$PWD/$BUILD_DIR/bin/lumaset}
  [ -x "$RELAYMON" ] || { echo "no $RELAYMON: build it first" >&2; exit 2; }
  WORK=$(mktemp -d /tmp/relaymon-soak-XXXXXX)
  chmod 755 "$WORK"  # mosquitto may drop to its own user and must read its files
  SOAK_PIDS=()
  BROKER_PID=
  trap soak_cleanup EXIT
}

soak_cleanup() {
  local p
  for p in "${SOAK_PIDS[@]}" $BROKER_PID; do kill "$p" 2>/dev/null || true; done
  for p in "${SOAK_PIDS[@]}" $BROKER_PID; do wait "$p" 2>/dev/null || true; done
  if [ -n "${SOAK_KEEP:-}" ]; then echo "work folder kept: $WORK"; else rm -rf "$WORK"; fi
}

port_in_use() { ss -Htln "sport = :$1" | grep -q .; }

# Writes the broker's configuration; extra lines come from $1.
broker_configure() {
  PORT=$((20000 + RANDOM % 40000))
  while port_in_use "$PORT"; do PORT=$((20000 + RANDOM % 40000)); done
  PASSWORD=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
  : > "$WORK/passwd"
  mosquitto_passwd -b "$WORK/passwd" tobryn "$PASSWORD"
  chmod 644 "$WORK/passwd"
  mkdir -p "$WORK/broker-db"
  chmod 777 "$WORK/broker-db"
  cat > "$WORK/mosquitto.conf" <<CONF
listener $PORT 127.0.0.1
allow_anonymous false
password_file $WORK/passwd
set_tcp_nodelay true
log_dest file $WORK/mosquitto.log
${1:-}
CONF
  chmod 644 "$WORK/mosquitto.conf"
}

broker_start() {
  mosquitto -c "$WORK/mosquitto.conf" >>"$WORK/mosquitto.out" 2>&1 &
  BROKER_PID=$!
  local i
  for i in $(seq 100); do port_in_use "$PORT" && return 0; sleep 0.1; done
  echo "mosquitto did not start" >&2
  exit 2
}

broker_stop() {
  kill "$BROKER_PID" 2>/dev/null || true
  wait "$BROKER_PID" 2>/dev/null || true
  BROKER_PID=
  local i
  for i in $(seq 100); do port_in_use "$PORT" || return 0; sleep 0.1; done
}

# mosquitto_pub / mosquitto_sub against the private broker.
mpub() { mosquitto_pub -h 127.0.0.1 -p "$PORT" -u tobryn -P "$PASSWORD" "$@"; }
msub() { mosquitto_sub -h 127.0.0.1 -p "$PORT" -u tobryn -P "$PASSWORD" "$@"; }

# Starts the daemon as node $1 with further NAME=VALUE settings; its standard
# output and error go to $WORK/agent.out and agent.err.
agent_start() {
  local node=$1
  shift
  env RELAYMON_MQTT_HOST=127.0.0.1 RELAYMON_MQTT_PORT="$PORT" RELAYMON_MQTT_USER=tobryn \
      RELAYMON_MQTT_PASSWORD="$PASSWORD" RELAYMON_NODE_NAME="$node" \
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
