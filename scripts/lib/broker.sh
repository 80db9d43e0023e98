# shellcheck shell=bash
# A private mosquitto for scripts and benchmarks (sourced, not run): a free
# loopback port, one user with a generated password, Nagle off, no
# persistence unless asked for.
#
# The password reaches no command line: it is written to a file of its own
# (BROKER_PASSWORD_FILE, mode 0600) and hashed into the broker's password file
# by mosquitto_passwd -U. relaymon gets it through RELAYMON_MQTT_PASSWORD_FILE
# (broker_relaymon_env), mosquitto_pub and mosquitto_sub through an options
# file (broker_client).
#
#   broker_setup [EXTRA_CONF]  folder, port, password, configuration; extra
#                              configuration lines in EXTRA_CONF
#   broker_start / broker_stop start and stop (again on the same port)
#   broker_client PROGRAM ARGS mosquitto_pub or mosquitto_sub with host, port,
#                              user and password from the options file in
#                              BROKER_CLIENT_CONFIG (in the background, where $!
#                              must be the client's own process, write
#                              XDG_CONFIG_HOME=$BROKER_CLIENT_CONFIG PROGRAM ARGS &)
#   broker_relaymon_env        exports relaymon's broker settings
#   broker_cleanup             stops the broker, removes the folder
#
# broker_setup sets the EXIT trap to broker_cleanup when no EXIT trap is set; a
# script with a cleanup of its own calls broker_cleanup from it.
# Sets BROKER_DIR, BROKER_PORT, BROKER_USER, BROKER_PASSWORD_FILE,
# BROKER_CLIENT_CONFIG and BROKER_PID.

BROKER_DIR=
BROKER_PID=

broker_port_in_use() { ss -Htln "sport = :$1" 2>/dev/null | grep -q .; }
# Any socket on the port: a client's in TIME_WAIT (the benchmarks make
# thousands) keeps a new listener from binding it too.
broker_port_taken() { ss -Htan "sport = :$1" 2>/dev/null | grep -q .; }

# A loopback port that no socket uses right now.
broker_free_port() {
  local port
  for _ in $(seq 1 200); do
    port=$((20000 + RANDOM % 40000))
    broker_port_taken "$port" || { echo "$port"; return 0; }
  done
  echo "broker: no free loopback port" >&2
  return 1
}

broker_setup() {
  BROKER_DIR=$(mktemp -d /tmp/relaymon-broker-XXXXXX)
  chmod 755 "$BROKER_DIR"  # mosquitto started by root drops to its own user and reads its files
  [ -n "$(trap -p EXIT)" ] || trap broker_cleanup EXIT
  BROKER_USER=${BROKER_USER:-tobryn}
  BROKER_PORT=$(broker_free_port)
  BROKER_PASSWORD_FILE=$BROKER_DIR/password
  BROKER_CLIENT_CONFIG=$BROKER_DIR/client
  local password
  password=$(head -c 48 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 24)
  ( umask 077
    printf '%s\n' "$password" > "$BROKER_PASSWORD_FILE"
    mkdir "$BROKER_CLIENT_CONFIG"
    printf -- '-h 127.0.0.1\n-p %s\n-u %s\n-P %s\n' "$BROKER_PORT" "$BROKER_USER" "$password" \
      > "$BROKER_CLIENT_CONFIG/mosquitto_pub"
    cp "$BROKER_CLIENT_CONFIG/mosquitto_pub" "$BROKER_CLIENT_CONFIG/mosquitto_sub" )
  ( umask 022; printf '%s:%s\n' "$BROKER_USER" "$password" > "$BROKER_DIR/passwd" )
  mosquitto_passwd -U "$BROKER_DIR/passwd"
  cat > "$BROKER_DIR/mosquitto.conf" <<CONF
listener $BROKER_PORT 127.0.0.1
allow_anonymous false
password_file $BROKER_DIR/passwd
persistence false
set_tcp_nodelay true
log_dest stderr
${1:-}
CONF
  chmod 644 "$BROKER_DIR/mosquitto.conf"
}

# Starts the broker and waits until it accepts connections.
broker_start() {
  mosquitto -c "$BROKER_DIR/mosquitto.conf" >> "$BROKER_DIR/broker.log" 2>&1 &
  BROKER_PID=$!
  for _ in $(seq 1 200); do
    (exec 3<> "/dev/tcp/127.0.0.1/$BROKER_PORT") 2>/dev/null && return 0
    kill -0 "$BROKER_PID" 2>/dev/null || break
    sleep 0.05
  done
  echo "broker: mosquitto did not start:" >&2
  cat "$BROKER_DIR/broker.log" >&2
  BROKER_PID=
  return 1
}

# Stops the broker and waits until its port is free again.
broker_stop() {
  [ -n "$BROKER_PID" ] || return 0
  kill "$BROKER_PID" 2>/dev/null || true
  wait "$BROKER_PID" 2>/dev/null || true
  BROKER_PID=
  for _ in $(seq 1 100); do broker_port_in_use "$BROKER_PORT" || return 0; sleep 0.05; done
}

broker_client() { XDG_CONFIG_HOME=$BROKER_CLIENT_CONFIG "$@"; }

broker_relaymon_env() {
  export RELAYMON_MQTT_HOST=127.0.0.1 RELAYMON_MQTT_PORT=$BROKER_PORT RELAYMON_MQTT_USER=$BROKER_USER \
         RELAYMON_MQTT_PASSWORD_FILE=$BROKER_PASSWORD_FILE
  unset RELAYMON_MQTT_PASSWORD
}

broker_cleanup() {
  broker_stop
  [ -z "$BROKER_DIR" ] || rm -rf "$BROKER_DIR"
  BROKER_DIR=
}
