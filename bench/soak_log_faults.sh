#!/usr/bin/env bash
# The agent log made unwritable or the disk under it full. For each case the
# agent starts (or keeps running) against a private broker, and commands are
# still carried out: "command" lines that create marker files, and a
# "getstats" that must get its reply.
#
# Cases:
#   full-tmpfs   LOG_PATH on a 64 KiB tmpfs filled to the last byte
#   dev-full     LOG_PATH=/dev/full (every write fails with ENOSPC)
#   read-only    LOG_PATH on a tmpfs remounted read-only (EROFS)
#   directory    LOG_PATH names a folder (EISDIR)
#   fills-later  the tmpfs fills while the agent runs, then space comes back:
#                logging must resume
# A tmpfs needs mount (root); without it the tmpfs cases are skipped and said so.
#
# Usage: bench/soak_log_faults.sh     Environment: BUILD_DIR (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/soak_lib.sh
soak_init
MOUNTS=()
cleanup_all() {
  local m
  kill "${AGENT_PID:-}" 2>/dev/null || true
  wait "${AGENT_PID:-}" 2>/dev/null || true
  for m in "${MOUNTS[@]}"; do umount "$m" 2>/dev/null || true; done
  soak_cleanup
}
trap cleanup_all EXIT

broker_setup
broker_start

small_tmpfs() {
  local dir=$WORK/$1
  mkdir -p "$dir"
  mount -t tmpfs -o size=64k tmpfs "$dir" 2>/dev/null || return 1
  MOUNTS+=("$dir")
}
fill() { dd if=/dev/zero of="$1/fill" bs=4k 2>/dev/null || true; }

NODE=logbox
marker_count() { find "$WORK/markers" -type f | wc -l; }
at_least() { [ "$("$1")" -ge "$2" ]; }
replies() { grep -c "^kelvane/monitor/$NODE " "$WORK/watch" 2>/dev/null || true; }

# Starts the agent with LOG_PATH=$1 and waits for its subscription.
start_agent_with_log() {
  : >"$WORK/watch"
  XDG_CONFIG_HOME=$BROKER_CLIENT_CONFIG mosquitto_sub -v -t "kelvane/monitor/$NODE" >>"$WORK/watch" 2>/dev/null &
  WATCH_PID=$!
  SOAK_PIDS+=("$WATCH_PID")
  agent_start "$NODE" RELAYMON_LOG_PATH="$1"
  wait_until grep -qx "Connected with result code 0" "$WORK/agent.out"
  sleep 1  # the subscription follows the announcement
}

stop_agent() {
  kill "$AGENT_PID" "$WATCH_PID" 2>/dev/null || true
  wait "$AGENT_PID" "$WATCH_PID" 2>/dev/null || true
}

# Sends $1 "command" lines and one "getstats"; true when all were carried out.
commands_carried_out() {
  local n=$1 before i
  before=$(marker_count)
  for i in $(seq 1 "$n"); do
    mpub -t "kelvane/systems/$NODE" -m "{\"cmd\": \"command\", \"cmd_line\": \"touch $WORK/markers/m$RANDOM$RANDOM$i\"}"
  done
  local r=$(replies)
  mpub -t "kelvane/systems/$NODE" -m '{"cmd": "getstats"}'
  wait_until at_least marker_count $((before + n)) && wait_until at_least replies $((r + 1)) && agent_alive
}

mkdir -p "$WORK/markers"
results=()
status=0
record() {
  results+=("$(printf '%-12s %s' "$1" "$2")")
  [ "$2" = passed ] || [ "${2#skipped}" != "$2" ] || status=1
}

run_case() {
  local name=$1 log=$2
  start_agent_with_log "$log" || { record "$name" "failed: no connection"; stop_agent; return; }
  if commands_carried_out 5; then record "$name" passed; else record "$name" "failed: commands not carried out"; fi
  stop_agent
}

if small_tmpfs full; then
  fill "$WORK/full"
  run_case full-tmpfs "$WORK/full/relaymon.log"
else
  record full-tmpfs "skipped (mount not permitted)"
fi

run_case dev-full /dev/full

if small_tmpfs ro && mount -o remount,ro "$WORK/ro" 2>/dev/null; then
  run_case read-only "$WORK/ro/relaymon.log"
else
  record read-only "skipped (mount not permitted)"
fi

mkdir -p "$WORK/logdir"
run_case directory "$WORK/logdir"

if small_tmpfs later; then
  log=$WORK/later/relaymon.log
  start_agent_with_log "$log"
  lines_before=$(wc -l <"$log")
  ok=yes
  commands_carried_out 3 || ok="no (with space)"
  fill "$WORK/later"
  commands_carried_out 5 || ok="no (disk full)"
  rm -f "$WORK/later/fill"
  lines_full=$(wc -l <"$log")
  commands_carried_out 3 || ok="no (space back)"
  lines_after=$(wc -l <"$log")
  stop_agent
  # A line cut short by the full disk would run into the next one.
  bad_lines=$(grep -c -v -E '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} \| (INFO|DEBUG|WARNING) \| ' "$log" || true)
  [ "$bad_lines" -eq 0 ] || ok="no ($bad_lines malformed log lines)"
  if [ "$ok" = yes ] && [ "$lines_after" -gt "$lines_full" ]; then
    record fills-later passed
  else
    record fills-later "failed: carried out=$ok, log lines $lines_before/$lines_full/$lines_after"
  fi
else
  record fills-later "skipped (mount not permitted)"
fi

printf '%s\n' "${results[@]}"
[ "$status" -eq 0 ] && echo OK
exit "$status"
