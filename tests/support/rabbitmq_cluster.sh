#!/usr/bin/env bash
# A two-node RabbitMQ cluster with its MQTT plugin, on loopback, for tests
# and the fleet bench: everything (node data, logs, the Erlang cookie, a
# private epmd) lives in one folder, and every process it starts runs in a
# process group of its own, so that "stop" ends exactly those.
#
#   rabbitmq_cluster.sh start DIR USER [PASSWORD_FILE]
#                                           the password is the file's first
#                                           line, else standard input's; prints
#                                           "MQTT_PORT_A MQTT_PORT_B"
#   rabbitmq_cluster.sh stop-node DIR a|b   kills one node at once
#   rabbitmq_cluster.sh stop DIR            ends everything, removes nothing
#
# start gives up after CLUSTER_START_TIMEOUT seconds (default 150), stopping
# what it started. A failed start leaves the nodes' logs in DIR/log-*.
set -euo pipefail

RMQ=/usr/lib/rabbitmq/bin
cmd=${1:?usage: rabbitmq_cluster.sh start|stop|stop-node DIR ...}
dir=${2:?usage: rabbitmq_cluster.sh start|stop|stop-node DIR ...}

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# A loopback port nothing listens on, outside the range the kernel hands out
# for outgoing connections.
free_port() {
  local p
  for _ in $(seq 1 200); do
    p=$((20000 + RANDOM % 12000))
    if port_free "$p" && ! grep -qx "$p" "$dir/ports.taken" 2>/dev/null; then
      echo "$p" >>"$dir/ports.taken"
      echo "$p"
      return 0
    fi
  done
  echo "rabbitmq_cluster: no free port" >&2
  return 1
}

kill_group() {  # kill_group PIDFILE: the process group started under that id
  local f=$1 pid
  [ -s "$f" ] || return 0
  pid=$(cat "$f")
  kill -TERM -- "-$pid" 2>/dev/null || true
  for _ in $(seq 1 50); do
    kill -0 -- "-$pid" 2>/dev/null || break
    sleep 0.2
  done
  kill -KILL -- "-$pid" 2>/dev/null || true
  rm -f "$f"
}

node_env() {  # node_env a|b: the variables of that node and of rabbitmqctl
  local n=$1
  # shellcheck disable=SC1090
  . "$dir/ports"
  local mqtt dist amqp
  eval "mqtt=\$MQTT_$n dist=\$DIST_$n amqp=\$AMQP_$n"
  export HOME="$dir" ERL_EPMD_PORT="$EPMD" ERL_EPMD_ADDRESS=127.0.0.1
  # Only the folder's own epmd: none is started behind our back.
  export RABBITMQ_SERVER_ADDITIONAL_ERL_ARGS="-start_epmd false" RABBITMQ_CTL_ERL_ARGS="-start_epmd false"
  export RABBITMQ_NODENAME="rabbit-$n@localhost" RABBITMQ_USE_LONGNAME=false
  export RABBITMQ_NODE_IP_ADDRESS=127.0.0.1 RABBITMQ_NODE_PORT="$amqp" RABBITMQ_DIST_PORT="$dist"
  export RABBITMQ_CTL_DIST_PORT_MIN=$((dist + 1)) RABBITMQ_CTL_DIST_PORT_MAX=$((dist + 9))
  export RABBITMQ_MNESIA_BASE="$dir/mnesia-$n" RABBITMQ_LOG_BASE="$dir/log-$n"
  export RABBITMQ_CONFIG_FILE="$dir/node-$n.conf" RABBITMQ_ENABLED_PLUGINS_FILE="$dir/enabled_plugins"
  export RABBITMQ_PID_FILE="$dir/rabbit-$n.pid" RABBITMQ_ADVANCED_CONFIG_FILE="$dir/advanced.config"
  : "$mqtt"
}

ctl() {  # ctl a|b ARGS...
  local n=$1
  shift
  (node_env "$n" && timeout 60 "$RMQ/rabbitmqctl" -q -n "rabbit-$n@localhost" "$@")
}

start() {
  local user=${3:?start needs a user}
  local password
  if [ -n "${4:-}" ]; then IFS= read -r password <"$4" || true; else IFS= read -r password || true; fi
  [ -n "$password" ] || { echo "rabbitmq_cluster: no password on standard input" >&2; return 2; }
  [ -x "$RMQ/rabbitmq-server" ] || { echo "rabbitmq_cluster: rabbitmq-server is not installed" >&2; return 77; }
  mkdir -p "$dir"
  : >"$dir/ports.taken"
  {
    echo "EPMD=$(free_port)"
    for n in a b; do
      echo "MQTT_$n=$(free_port)"
      echo "AMQP_$n=$(free_port)"
      # The node's distribution port and the nine above it for rabbitmqctl.
      local d
      while :; do
        d=$(free_port)
        local ok=1
        for k in $(seq 1 9); do port_free $((d + k)) || ok=0; done
        [ $ok = 1 ] && break
      done
      echo "DIST_$n=$d"
    done
  } >"$dir/ports.tmp"
  mv "$dir/ports.tmp" "$dir/ports"
  # shellcheck disable=SC1091
  . "$dir/ports"
  head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$dir/.erlang.cookie"
  chmod 400 "$dir/.erlang.cookie"
  echo '[rabbitmq_mqtt].' >"$dir/enabled_plugins"
  echo '[].' >"$dir/advanced.config"
  for n in a b; do
    local mqtt
    eval "mqtt=\$MQTT_$n"
    cat >"$dir/node-$n.conf" <<CONF
mqtt.listeners.tcp.default = 127.0.0.1:$mqtt
mqtt.allow_anonymous = false
log.file.level = warning
log.console = false
CONF
  done
  (export HOME="$dir"; setsid epmd -port "$EPMD" -address 127.0.0.1 </dev/null >"$dir/epmd.out" 2>&1 & echo $! >"$dir/epmd.pid")
  for n in a b; do
    (
      node_env "$n"
      setsid "$RMQ/rabbitmq-server" </dev/null >"$dir/node-$n.out" 2>&1 &
      echo $! >"$dir/node-$n.pid"
    )
  done
  local deadline=$((SECONDS + ${CLUSTER_START_TIMEOUT:-150}))
  for n in a b; do
    local mqtt
    eval "mqtt=\$MQTT_$n"
    until ! port_free "$mqtt"; do
      if [ $SECONDS -ge $deadline ] || ! kill -0 "$(cat "$dir/node-$n.pid")" 2>/dev/null; then
        echo "rabbitmq_cluster: node $n did not open MQTT port $mqtt; its output:" >&2
        tail -n 20 "$dir/node-$n.out" >&2 || true
        return 1
      fi
      sleep 0.5
    done
  done
  ctl b stop_app >/dev/null
  ctl b join_cluster "rabbit-a@localhost" >/dev/null
  ctl b start_app >/dev/null
  until ! port_free "$MQTT_b"; do
    [ $SECONDS -lt $deadline ] || { echo "rabbitmq_cluster: node b did not reopen MQTT after joining" >&2; return 1; }
    sleep 0.5
  done
  # The password goes through standard input, never on a command line.
  printf '%s\n' "$password" | ctl a add_user "$user" >/dev/null
  ctl a set_permissions -p / "$user" '.*' '.*' '.*' >/dev/null
  echo "$MQTT_a $MQTT_b"
}

stop() {
  kill_group "$dir/node-a.pid"
  kill_group "$dir/node-b.pid"
  kill_group "$dir/epmd.pid"
}

case $cmd in
  start)
    status=0
    start "$@" || status=$?
    if [ $status -ne 0 ]; then stop; exit $status; fi
    ;;
  stop-node) kill_group "$dir/node-${3:?stop-node needs a or b}.pid" ;;
  stop) stop ;;
  *) echo "rabbitmq_cluster: unknown command $cmd" >&2; exit 2 ;;
esac
