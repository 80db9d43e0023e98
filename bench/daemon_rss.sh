#!/usr/bin/env bash
# Memory of the relaymon daemon against mosquitto_sub, side by side.
#
# On one private mosquitto (scripts/lib/broker.sh: free loopback port,
# generated password, Nagle off), starts for every role at the same moment
# the daemon (settings in the environment, the recorded /proc and /sys tree, a
# systemctl stand-in) and a mosquitto_sub subscribed to that role's health
# topic; after SECONDS it reads VmRSS and RssAnon of each daemon and of its
# subscriber and takes the ratios. With RUNS > 1 the whole run is repeated and
# the table gives the medians of the figures and of the per-run ratios.
# Exit status 1 when a ratio is over its goal (RSS <= 1.25x, anonymous <= 1.5x).
#
# Usage: bench/daemon_rss.sh [seconds]   (default 60)
# Environment: BUILD_DIR (default build), RELAYMON (default its relaymon),
#              ROLES (default "omv asus"), RUNS (default 1), RSS_DETAIL=1
#              also lists each daemon's resident memory per mapping.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN=${1:-60}
BUILD_DIR=${BUILD_DIR:-build}
ROLES=${ROLES:-omv asus}
RUNS=${RUNS:-1}
RELAYMON=${RELAYMON:-$PWD/$BUILD_DIR/bin/relaymon}
[ -x "$RELAYMON" ] || { echo "no $RELAYMON: build it first" >&2; exit 2; }

. bench/daemon_lib.sh

field() { awk -v k="$2:" '$1 == k {print $2}' "/proc/$1/status"; }
median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
load=$(uptime | sed 's/.*load/load/')

: > "$BROKER_DIR/figures"
for ((run = 1; run <= RUNS; run++)); do
  declare -A agent sub
  for role in $ROLES; do
    XDG_CONFIG_HOME=$BROKER_CLIENT_CONFIG mosquitto_sub -t "home-assistant/$role/hwstats" \
      > "$BROKER_DIR/reports-$role-$run" &
    sub[$role]=$!
    RELAYMON_NODE_NAME=$role RELAYMON_LOG_PATH="$BROKER_DIR/relaymon-$role.log" \
      "$RELAYMON" > "$BROKER_DIR/stdout-$role" 2> "$BROKER_DIR/stderr-$role" < /dev/null &
    agent[$role]=$!
    pids+=("${sub[$role]}" "${agent[$role]}")
  done
  sleep "$SECONDS_TO_RUN"
  for role in $ROLES; do
    a=${agent[$role]} s=${sub[$role]}
    kill -0 "$a" 2>/dev/null || { echo "relaymon ($role) ended early:" >&2; cat "$BROKER_DIR/stderr-$role" >&2; exit 2; }
    echo "$role $(field "$a" VmRSS) $(field "$a" RssAnon) $(field "$s" VmRSS) $(field "$s" RssAnon)" \
         "$(wc -l < "$BROKER_DIR/reports-$role-$run")" >> "$BROKER_DIR/figures"
    if [ -n "${RSS_DETAIL:-}" ]; then
      echo "relaymon ($role), resident KiB per mapping:"
      awk '/^[0-9a-f]+-[0-9a-f]+ / {name = NF >= 6 ? $6 : "anonymous"} /^Rss:/ {sum[name] += $2}
           END {for (n in sum) if (sum[n] > 0) printf "%8d  %s\n", sum[n], n}' "/proc/$a/smaps" | sort -rn
    fi
    kill "$a" "$s"
    wait "$a" "$s" 2>/dev/null || true
  done
done

echo "daemon vs mosquitto_sub after ${SECONDS_TO_RUN} s, $RUNS run(s) ($load)"
echo
echo "| role | relaymon RSS KiB | mosquitto_sub RSS KiB | RSS ratio | relaymon anon KiB | mosquitto_sub anon KiB | anon ratio | reports |"
echo "|---|---|---|---|---|---|---|---|"
over() { awk -v x="$1" -v g="$2" 'BEGIN {exit !(x > g)}'; }
status=0
for role in $ROLES; do
  col() { awk -v r="$role" -v c="$1" '$1 == r {print $c}' "$BROKER_DIR/figures" | median; }
  ratio() { awk -v r="$role" -v a="$1" -v b="$2" '$1 == r {print $a / $b}' "$BROKER_DIR/figures" | median; }
  rss_ratio=$(ratio 2 4) anon_ratio=$(ratio 3 5)
  rss_verdict=ok anon_verdict=ok
  if over "$rss_ratio" 1.25; then rss_verdict=OVER status=1; fi
  if over "$anon_ratio" 1.5; then anon_verdict=OVER status=1; fi
  printf '| %s | %s | %s | %.3f (goal <= 1.25: %s) | %s | %s | %.3f (goal <= 1.5: %s) | %s |\n' \
    "$role" "$(col 2)" "$(col 4)" "$rss_ratio" "$rss_verdict" \
    "$(col 3)" "$(col 5)" "$anon_ratio" "$anon_verdict" "$(col 6)"
done
exit $status
