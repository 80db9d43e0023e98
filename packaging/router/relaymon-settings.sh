# Reads relaymon's settings file for a router's service script (sourced by
# BusyBox sh; not run). The file holds lines NAME=value: blank lines and lines
# beginning with # are skipped; NAME is RELAYMON_ followed by capital
# letters, digits and underscores; the value is everything after the first
# "=", taken as it is (no quotes removed, nothing expanded: the file is
# never run as shell code). Any other line is reported on standard error
# with its number and skipped.
#
#   relaymon_read_settings FILE CALLBACK   calls CALLBACK "NAME=value" for each
#                                          setting, in the order of the file;
#                                          sets RELAYMON_SETTINGS_HOST to the
#                                          file's RELAYMON_MQTT_HOST value
#   relaymon_no_broker_message FILE        the line a start without a broker prints

relaymon_read_settings() {
  _rs_file=$1
  _rs_callback=$2
  _rs_n=0
  RELAYMON_SETTINGS_HOST=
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
        case $_rs_name in
          *[!A-Z0-9_]*)
            echo "relaymon: $_rs_file line $_rs_n skipped: \"$_rs_name\" is no setting name" >&2
            continue ;;
        esac ;;
      *)
        echo "relaymon: $_rs_file line $_rs_n skipped: not RELAYMON_<NAME>=value" >&2
        continue ;;
    esac
    [ "$_rs_name" != RELAYMON_MQTT_HOST ] || RELAYMON_SETTINGS_HOST=${_rs_line#*=}
    "$_rs_callback" "$_rs_line"
  done <"$_rs_file"
}

relaymon_no_broker_message() {
  echo "relaymon: no MQTT broker configured: set RELAYMON_MQTT_HOST (and the broker user and password) in $1, then start the service again"
}
