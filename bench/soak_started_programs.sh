#!/usr/bin/env bash
# Programs started without waiting, a thousand times over. The agent gets
# COUNT commands (default 1000) through a private broker, in equal shares of
# "command" (a shell command line), "nas_cmd" (virsh, asked for the state and
# then started) and "uci" switch actions (the router script), all served by
# stub programs. Every started stub records the descriptors it was given.
#
# Proves: every command started its program; no started program is left as
# a zombie once the agent has had a loop tick to reap; no child got any
# descriptor of the agent's besides 0, 1 and 2 (the log, the broker socket,
# pipes); the agent's own descriptors stayed flat.
#
# Usage: bench/soak_started_programs.sh
# Environment: BUILD_DIR (default build), COUNT (1000), BATCH (100).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/soak_lib.sh
COUNT=${COUNT:-1000}
BATCH=${BATCH:-100}
NODE=spawnbox
soak_init

mkdir -p "$WORK/calls"
# The stub becomes ls, which lists the descriptors it inherited and ends at
# once. Besides 0, 1 and 2 the listing holds two of its own making: ls's
# handle on the folder it lists, and the script the shell was reading.
cat >"$WORK/stub" <<STUB
#!/bin/sh
out=\$(mktemp "$WORK/calls/call-XXXXXXXX")
exec ls -l /proc/self/fd/ >"\$out"
STUB
cat >"$WORK/virsh" <<STUB
#!/bin/sh
if [ "\$1" = domstate ]; then echo "shut off"; exit 0; fi
exec "$WORK/stub" "\$@"
STUB
chmod 755 "$WORK/stub" "$WORK/virsh"

broker_setup
broker_start
agent_start "$NODE" RELAYMON_VIRSH_PATH="$WORK/virsh" RELAYMON_ROUTER_CMD_PATH="$WORK/stub"
wait_until grep -qx "Connected with result code 0" "$WORK/agent.out" || { echo "agent did not connect" >&2; exit 1; }
# The subscription is made after the announcement; a first command proves it.
wait_until grep -qx "kelvane/systems/$NODE" "$WORK/agent.out" || true
sleep 1
fds_before=$(agent_fds)

actions=(wireless1 wireless0 fw0 fw1)
for i in $(seq 1 "$COUNT"); do
  case $((i % 3)) in
    0) echo "{\"cmd\": \"command\", \"cmd_line\": \"$WORK/stub command $i\"}" ;;
    1) echo "{\"cmd\": \"nas_cmd\", \"command\": \"start\", \"target\": \"vm$i\"}" ;;
    2) echo "{\"cmd\": \"uci\", \"cmd_line\": \"${actions[$((i % 4))]}\"}" ;;
  esac
done >"$WORK/commands"

calls() { find "$WORK/calls" -type f | wc -l; }
at_least_calls() { [ "$(calls)" -ge "$1" ]; }
start=$SECONDS
sent=0
while [ "$sent" -lt "$COUNT" ]; do
  n=$((COUNT - sent < BATCH ? COUNT - sent : BATCH))
  sed -n "$((sent + 1)),$((sent + n))p" "$WORK/commands" | mpub -t "kelvane/systems/$NODE" -l
  sent=$((sent + n))
  WAIT_SECONDS=60 wait_until at_least_calls "$sent" || break
done
WAIT_SECONDS=60 wait_until at_least_calls "$COUNT" || true
ran=$(calls)
elapsed=$((SECONDS - start))
zombies_at_end=$(agent_zombies)
# The periodic loop reaps started programs on every 5-second tick.
no_zombies() { [ "$(agent_zombies)" -eq 0 ]; }
WAIT_SECONDS=15 wait_until no_zombies || true
zombies=$(agent_zombies)
fds_after=$(agent_fds)

# Descriptors a child got beyond 0, 1, 2 (ls's listing: "... N -> target").
leaks=$(cat "$WORK"/calls/* | awk '$(NF-1) == "->" { fd = $(NF-2); if (fd > 2 && $NF !~ /\/stub$/ && $NF !~ /^\/proc\/[0-9]+\/fd$/) print fd " -> " $NF }' | sort | uniq -c)
not_a_json=$(grep -c -x "not a json!" "$WORK/agent.out" || true)

echo "commands sent: $COUNT; programs started and run: $ran in ${elapsed} s"
echo "zombie children: $zombies_at_end right after the last program, $zombies after one loop tick"
echo "agent descriptors: $fds_before before, $fds_after after"
echo "\"not a json!\" lines: $not_a_json"
if [ -n "$leaks" ]; then echo "descriptors leaked into children:"; echo "$leaks"; else echo "descriptors leaked into children: none"; fi
status=0
[ "$ran" -eq "$COUNT" ] || { echo "FAILED: $ran of $COUNT programs ran" >&2; status=1; }
[ "$zombies" -eq 0 ] || { echo "FAILED: $zombies zombies" >&2; status=1; }
[ -z "$leaks" ] || { echo "FAILED: descriptors leaked into children" >&2; status=1; }
[ "$fds_after" -le "$fds_before" ] || { echo "FAILED: agent descriptors grew" >&2; status=1; }
[ "$not_a_json" -eq 0 ] || { echo "FAILED: commands failed" >&2; status=1; }
[ "$status" -ne 0 ] || echo "OK"
exit "$status"
