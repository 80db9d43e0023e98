#!/usr/bin/env bash
# Resident memory of the relaymon daemon after a minute of health reports.
#
# Starts a private mosquitto on a free loopback port, runs relaymon against
# it with the recorded /proc and /sys tree (role omv by default, so every
# report cycle reads figures, runs a systemctl stand-in and publishes), lets
# it run, then reads VmRSS and VmHWM of the daemon and counts the reports a
# subscriber received.
#
# Usage: bench/daemon_rss.sh [seconds]   (default 60)
# Environment: BUILD_DIR (default build), ROLE (default omv),
#              LIMIT_KIB (default 4096; exit status 1 when VmRSS is above it).
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN=${1:-60}
BUILD_DIR=${BUILD_DIR:-build}
ROLE=${ROLE:-omv}
LIMIT_KIB=${LIMIT_KIB:-4096}
RELAYMON="$PWD/$BUILD_DIR/bin/relaymon"
TREE="$PWD/tests/fixtures/proc-sys"
[ -x "$RELAYMON" ] || { echo "no $RELAYMON: build it first" >&2; exit 2; }

work=$(mktemp -d /tmp/relaymon-rss-XXXXXX)
chmod 755 "$work"  # mosquitto may drop to its own user and must read its files
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

port_in_use() { ss -Htln "sport = :$1" | grep -q .; }
port=$((20000 + RANDOM % 40000))
while port_in_use "$port"; do port=$((20000 + RANDOM % 40000)); done

password=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
: > "$work/passwd"
mosquitto_passwd -b "$work/passwd" tobryn "$password"
chmod 644 "$work/passwd"
cat > "$work/mosquitto.conf" <<CONF
listener $port 127.0.0.1
allow_anonymous false
password_file $work/passwd
persistence false
log_dest none
CONF
chmod 644 "$work/mosquitto.conf"
mosquitto -c "$work/mosquitto.conf" &
pids+=($!)
for _ in $(seq 100); do port_in_use "$port" && break; sleep 0.1; done
port_in_use "$port" || { echo "mosquitto did not start" >&2; exit 2; }

mosquitto_sub -h 127.0.0.1 -p "$port" -u tobryn -P "$password" -t "home-assistant/$ROLE/hwstats" \
  > "$work/reports" &
pids+=($!)

env RELAYMON_MQTT_HOST=127.0.0.1 RELAYMON_MQTT_PORT="$port" RELAYMON_MQTT_USER=tobryn \
    RELAYMON_MQTT_PASSWORD="$password" RELAYMON_NODE_NAME="$ROLE" RELAYMON_GATEWAY_ADDRESS=127.0.0.1 \
    RELAYMON_PROC_ROOT="$TREE/proc" RELAYMON_SYS_ROOT="$TREE/sys" RELAYMON_LOG_PATH="$work/relaymon.log" \
    RELAYMON_RAID_PATH="$work" RELAYMON_REBOOT_REQUIRED_PATH="$work/reboot-required" \
    RELAYMON_SYSTEMCTL=true \
    "$RELAYMON" > "$work/stdout" 2> "$work/stderr" < /dev/null &
agent=$!
pids+=($agent)

sleep "$SECONDS_TO_RUN"
kill -0 "$agent" 2>/dev/null || { echo "relaymon ended early:" >&2; cat "$work/stderr" >&2; exit 2; }
status="/proc/$agent/status"
field() { awk -v k="$1:" '$1 == k {print $2}' "$status"; }
rss=$(field VmRSS); hwm=$(field VmHWM); anon=$(field RssAnon); file=$(field RssFile)
private=$(awk '/^Private_(Clean|Dirty):/ {s += $2} END {print s}' "/proc/$agent/smaps_rollup")
reports=$(wc -l < "$work/reports")
echo "role $ROLE, ${SECONDS_TO_RUN} s, $reports reports: VmRSS ${rss} KiB" \
     "(anonymous ${anon}, file-backed ${file}; private to the daemon ${private}), VmHWM ${hwm} KiB;" \
     "limit ${LIMIT_KIB} KiB"
if [ -n "${RSS_DETAIL:-}" ]; then
  # Resident KiB per mapped file (or [heap], [stack], anonymous).
  awk '/^[0-9a-f]+-[0-9a-f]+ / {name = NF >= 6 ? $6 : "anonymous"} /^Rss:/ {sum[name] += $2}
       END {for (n in sum) if (sum[n] > 0) printf "%8d KiB  %s\n", sum[n], n}' "/proc/$agent/smaps" | sort -rn
fi
[ "$rss" -le "$LIMIT_KIB" ]
