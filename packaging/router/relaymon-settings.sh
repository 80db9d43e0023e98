# Reads relaymon's settings file for a router's service script (sourced by
# BusyBox sh; not run). The file holds lines NAME=value: blank lines and lines
# beginning with # are skipped; NAME is RELAYMON_ followed by the name of one
# of the agent's settings (capital letters, digits and underscores); the
# value is everything after the first "=", taken as it is (no quotes
# removed, nothing expanded: the file is never run as shell code). Any other
# line is reported on standard error with its number and skipped.
#
#   relaymon_read_settings FILE CALLBACK   calls CALLBACK "NAME=value" for each
#                                          setting, in the order of the file;
#                                          sets relaymon_settings_host to the
#                                          file's RELAYMON_MQTT_HOST value
#   relaymon_no_broker_message FILE        the line a start without a broker prints

# The agent's settings, as its settings table names them (a test of the
# agent compares the two).
relaymon_setting_names=' MQTT_HOST MQTT_PORT RECONNECT_JITTER MQTT_USER MQTT_PASSWORD MQTT_PASSWORD_FILE
  MQTT_CAFILE MQTT_CERTFILE MQTT_KEYFILE MQTT_CLIENT_ID TOPIC_ROOT NODE_NAME ROLE FIGURES DISK_PATHS NET_INTERFACE OS_NAME GATEWAY_ADDRESS
  MAIL_NAS_HOST MAIL_RASP_HOST FORWARD_DEST_ADDRESS MAX_PAYLOAD RETAINED_COMMANDS COMMANDS COMMAND_FILE LOG_PATH CONSOLE HA_DISCOVERY
  HA_DISCOVERY_PREFIX HA_STATUS_TOPIC RETAIN_WILL RAID_PATH ROOT_DISK_PATH PROC_ROOT SYS_ROOT
  LOGIN_SESSIONS_ROOT USER_RUNTIME_ROOT REBOOT_REQUIRED_PATH BANIP_BLACKLIST_PATH SHELL GREP AWK FREE PROC_STAT_PATH VIRSH_PATH NVRAM NCAT SERVICE
  ROUTER_CMD_PATH BANIP_INIT_PATH SYSTEMCTL DISTRIB_SYSTEMCTL_PATH PM_SUSPEND POWEROFF SBIN_POWEROFF_PATH
  XRANDR XRANDR_PATH SETX WINDOWS_SHUTDOWN_COMMAND WINDOWS_SUSPEND_COMMAND DISPLAYFUSION MULTIMONITORTOOL
  POWERSHELL SWITCHER_SCRIPT SWITCHER_CFG_PATH ALL_ON_CFG_PATH VNC_VIEWER_PATH VNC_FOLDER '

# True when NAME (without RELAYMON_) is one of them.
relaymon_is_setting() {
  for _rs_known in $relaymon_setting_names; do
    [ "$_rs_known" != "$1" ] || return 0
  done
  return 1
}

relaymon_read_settings() {
  _rs_file=$1
  _rs_callback=$2
  _rs_n=0
  relaymon_settings_host=
  if [ ! -r "$_rs_file" ]; then
    echo "relaymon: cannot read the settings file $_rs_file" >&2
    return 1
  fi
  while IFS= read -r _rs_line || [ -n "$_rs_line" ]; do
    _rs_n=$((_rs_n + 1))
    case $_rs_line in '' | '#'*) continue ;; esac
    _rs_name=${_rs_line%%=*}
    case $_rs_line in
      RELAYMON_?*=*)
        _rs_setting=${_rs_name#RELAYMON_}
        case $_rs_setting in
          '' | *[!A-Z0-9_]*)
            echo "relaymon: $_rs_file line $_rs_n skipped: \"$_rs_name\" is no setting name" >&2
            continue ;;
        esac
        if ! relaymon_is_setting "$_rs_setting"; then
          echo "relaymon: $_rs_file line $_rs_n skipped: $_rs_name is no setting of relaymon" >&2
          continue
        fi ;;
      *)
        echo "relaymon: $_rs_file line $_rs_n skipped: not RELAYMON_<NAME>=value" >&2
        continue ;;
    esac
    [ "$_rs_name" != RELAYMON_MQTT_HOST ] || relaymon_settings_host=${_rs_line#*=}
    "$_rs_callback" "$_rs_line"
  done <"$_rs_file"
}

relaymon_no_broker_message() {
  echo "relaymon: no MQTT broker configured: set RELAYMON_MQTT_HOST (and the broker user and password) in $1, then start the service again"
}
