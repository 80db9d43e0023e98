#!/usr/bin/env bash
# Paired benchmark of the one-shot publisher against mosquitto_pub:
#   relaymon -p -t T -m M    vs    mosquitto_pub -t T -m M
# on the same private mosquitto (free loopback port, generated password,
# Nagle off). Runs both alternately RUNS times (default 30), measuring each
# run's wall time and peak resident memory with /usr/bin/time, and prints the
# medians and the ratios against the goals (wall <= 1.2x, memory <= 1.5x).
#
# Usage: bench/oneshot_vs_mosquitto_pub.sh [path/to/relaymon]
set -euo pipefail
cd "$(dirname "$0")/.."
relaymon=${1:-${BUILD_DIR:-build}/bin/relaymon}
runs=${RUNS:-30}
[ -x "$relaymon" ] || { echo "no relaymon at $relaymon (build it first)" >&2; exit 1; }
relaymon=$(realpath "$relaymon")

work=$(mktemp -d /tmp/relaymon-bench-XXXXXX)
chmod 755 "$work"
broker_pid=
cleanup() {
  [ -n "$broker_pid" ] && kill "$broker_pid" 2>/dev/null && wait "$broker_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

port_is_free() { ! ss -Htln "sport = :$1" 2>/dev/null | grep -q .; }
port=0
for _ in $(seq 1 100); do
  candidate=$((20000 + RANDOM % 40000))
  if port_is_free "$candidate"; then port=$candidate; break; fi
done
[ "$port" -ne 0 ] || { echo "no free port" >&2; exit 1; }

user=tobryn
password=$(head -c 48 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20)
printf '%s:%s\n' "$user" "$password" > "$work/passwd"
chmod 644 "$work/passwd"
mosquitto_passwd -U "$work/passwd"
printf 'listener %s 127.0.0.1\nallow_anonymous false\npassword_file %s\npersistence false\nset_tcp_nodelay true\nlog_dest none\n' \
  "$port" "$work/passwd" > "$work/mosquitto.conf"
mkdir -m 700 "$work/cfg"
printf -- '-h 127.0.0.1\n-p %s\n-u %s\n-P %s\n' "$port" "$user" "$password" > "$work/cfg/mosquitto_pub"
mosquitto -c "$work/mosquitto.conf" &
broker_pid=$!
for _ in $(seq 1 100); do port_is_free "$port" || break; sleep 0.05; done

export XDG_CONFIG_HOME="$work/cfg"
export RELAYMON_MQTT_HOST=127.0.0.1 RELAYMON_MQTT_PORT=$port RELAYMON_MQTT_USER=$user
export RELAYMON_MQTT_PASSWORD=$password RELAYMON_LOG_PATH="$work/relaymon.log" RELAYMON_NODE_NAME=bench

# Finer wall time than %e: nanoseconds around the run.
measure_ns() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$work/time" "$@" > /dev/null 2>&1
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 )) $(cat "$work/time")"
}

: > "$work/relaymon.txt"
: > "$work/mosquitto_pub.txt"
for i in $(seq 1 "$runs"); do
  measure_ns "$relaymon" -p -t bench/topic -m "hello $i" >> "$work/relaymon.txt"
  measure_ns mosquitto_pub -t bench/topic -m "hello $i" >> "$work/mosquitto_pub.txt"
done

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
r_us=$(cut -d' ' -f1 "$work/relaymon.txt" | median)
m_us=$(cut -d' ' -f1 "$work/mosquitto_pub.txt" | median)
r_kb=$(cut -d' ' -f2 "$work/relaymon.txt" | median)
m_kb=$(cut -d' ' -f2 "$work/mosquitto_pub.txt" | median)
awk -v r="$r_us" -v m="$m_us" -v rk="$r_kb" -v mk="$m_kb" -v n="$runs" 'BEGIN {
  printf "runs: %d each, alternating\n", n
  printf "wall time (median): relaymon %.2f ms, mosquitto_pub %.2f ms, ratio %.2f (goal <= 1.20) %s\n",
         r / 1000, m / 1000, r / m, (r / m <= 1.2 ? "OK" : "OVER")
  printf "peak memory (median): relaymon %d KiB, mosquitto_pub %d KiB, ratio %.2f (goal <= 1.50) %s\n",
         rk, mk, rk / mk, (rk / mk <= 1.5 ? "OK" : "OVER")
}'
