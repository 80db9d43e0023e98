# shellcheck shell=bash
# The setting of the daemon benchmarks (sourced from the project folder, not
# run): a private mosquitto (scripts/lib/broker.sh) started, relaymon's broker
# settings exported, and the machine's figures read from the tests' recorded
# /proc and /sys tree, with `true` standing in for systemctl. Programs the
# script starts in the background go into `pids`; they are ended, and the
# broker removed, however the script exits.
. scripts/lib/broker.sh
broker_setup
pids=()
daemon_cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  broker_cleanup
}
trap daemon_cleanup EXIT
broker_start
broker_relaymon_env
TREE="$PWD/tests/fixtures/proc-sys"
export RELAYMON_GATEWAY_ADDRESS=127.0.0.1 RELAYMON_PROC_ROOT="$TREE/proc" RELAYMON_SYS_ROOT="$TREE/sys" \
       RELAYMON_RAID_PATH="$BROKER_DIR" RELAYMON_REBOOT_REQUIRED_PATH="$BROKER_DIR/reboot-required" \
       RELAYMON_SYSTEMCTL=true
