#!/usr/bin/env bash
# relaymon.service as the package installs it: with the settings file as
# shipped (no broker named) the start condition fails and says why, for
# "systemctl status" to show; once RELAYMON_MQTT_HOST is set it passes. The
# condition runs as systemd runs it: its $$ turned into $, the settings
# file's lines as the environment. The programs the commands start inherit
# the usual file mode mask, not a root-only one; the console prints events
# only.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
unit=$root/packaging/systemd/relaymon.service
settings=$root/packaging/systemd/relaymon.env
fail() { echo "relaymon.service: $*" >&2; exit 1; }

condition=$(sed -n 's/^ExecCondition=//p' "$unit")
[ -n "$condition" ] || fail "no ExecCondition="
condition=${condition//\$\$/\$}

# The environment systemd gives the service from the settings file (KEY=VALUE
# lines; comments and blank lines skipped), plus overrides.
run_condition() {
  local vars=()
  while IFS= read -r line; do
    case "$line" in '#'*|'') continue ;; esac
    vars+=("$line")
  done < "$settings"
  env -i PATH=/usr/bin:/bin "${vars[@]}" "$@" bash -c "eval \"\$1\"" _ "$condition"
}

status=0
out=$(run_condition 2>&1) || status=$?
# 1 to 254 skips the start; 255 would fail the unit.
[ "$status" -ge 1 ] && [ "$status" -le 254 ] || fail "start condition with the shipped settings: status $status"
[ "$out" = "No MQTT broker configured: set RELAYMON_MQTT_HOST (and the broker user and password) in /etc/relaymon/relaymon.env, then run: systemctl start relaymon" ] ||
  fail "start condition says: $out"
out=$(run_condition RELAYMON_MQTT_HOST=192.0.2.10 2>&1) || fail "start condition with a broker: $out"
[ -z "$out" ] || fail "start condition with a broker says: $out"

# The journal gets the events, not the running commentary of every 5 s.
grep -qx 'Environment=RELAYMON_CONSOLE=events' "$unit" || fail "no Environment=RELAYMON_CONSOLE=events: the commentary floods the journal"

umask_value=$(sed -n 's/^UMask=//p' "$unit")
[ -z "$umask_value" ] || [ "$umask_value" = 0022 ] || fail "UMask=$umask_value: files of the commands' programs come out with other modes"
echo "relaymon.service: start condition, console and file mode mask as expected"
