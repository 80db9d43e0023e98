// The values of the agent's settings: every broker parameter, topic root,
// host address and every program or file path the agent uses, each with its
// built-in default as the member's initialiser. Each member is read from the
// environment as RELAYMON_<MEMBER> by its row of the settings table
// (settings_table.h), which also shows the default to users; a test compares
// the two. A new setting is a member here and one row in settings_table.cc.
//
// A plain value: fixed once at start-up (LoadSettings, settings.h) before the
// network thread exists, carried by the agent's Env and read without a lock
// afterwards.
#pragma once

#include <cstddef>
#include <string>

namespace agent {

struct Settings {
  // Broker.
  // One broker, or several separated by commas, tried in order
  // (broker_list.h); MQTT_PORT is the port of entries without one.
  std::string MQTT_HOST = "127.0.0.1";
  int MQTT_PORT = 1883;
  // Seconds of random spread added to the first reconnection wait after a
  // loss (0: none; reconnect_delay.h).
  int RECONNECT_JITTER = 10;
  std::string MQTT_USER = "tobryn";
  std::string MQTT_PASSWORD;  // no built-in password: set at deployment, never printed
  std::string MQTT_PASSWORD_FILE;  // when set, the password is this file's first line
  // TLS to the broker: on when MQTT_CAFILE is set; the client certificate and
  // key are optional.
  std::string MQTT_CAFILE;
  std::string MQTT_CERTFILE;
  std::string MQTT_KEYFILE;
  std::string MQTT_CLIENT_ID = "relaymon-mqtt-1004";  // one-shot publisher only
  std::string TOPIC_ROOT = "kelvane";
  // Command payloads above this many bytes are refused unread.
  std::size_t MAX_PAYLOAD = 65536;
  // What becomes of a command the broker hands over retained: "drop" (one
  // warning) or "run".
  std::string RETAINED_COMMANDS = "drop";
  // Discovery for a home-automation controller: "on", "off", or "clear"
  // (remove what this machine published, then run as "off"); the
  // controller's discovery prefix and the topic it announces "online" on.
  std::string HA_DISCOVERY = "off";
  std::string HA_DISCOVERY_PREFIX = "homeassistant";
  std::string HA_STATUS_TOPIC = "homeassistant/status";
  // Whether the broker keeps the last will "off": "on", "off", or empty for
  // the default, which is on exactly while discovery is on (RetainsWill).
  std::string RETAIN_WILL;

  // The console: "all" for the whole running commentary, "events" for
  // start-up, connection changes and refusals, commands and failures only
  // (the periodic loop's lines and the reports' figures left out).
  std::string CONSOLE = "all";
  // The command policy (command_policy.h): the commands this machine
  // carries out ("all", or a comma-separated list of names), and the file
  // of its named commands (default by system: see DefaultCommandFilePath).
  std::string COMMANDS = "all";
  std::string COMMAND_FILE;

  // Host addresses.
  std::string GATEWAY_ADDRESS = "192.168.1.1";
  std::string MAIL_NAS_HOST;          // default: the first broker's host
  std::string MAIL_RASP_HOST = "192.168.1.2";
  std::string FORWARD_DEST_ADDRESS;   // default: the first broker's host

  // Identity overrides: a machine can take a role whatever its host name, and
  // tests can choose the operating-system name that selects Windows behaviour.
  std::string NODE_NAME;  // empty: the system's node name
  // The role, whatever the node name (empty: the node name's), and what the
  // health report carries (empty: the role's designed report; see
  // figure_selection.h), with the further disks of DISK_UTIL and the
  // interface of the network rates (empty: the default route's).
  std::string ROLE;
  std::string FIGURES;
  std::string DISK_PATHS;
  std::string NET_INTERFACE;
  std::string OS_NAME;    // empty: the platform's own name

  // Files and folders.
  std::string LOG_PATH;   // default by system and user (see DefaultLogPath)
  std::string RAID_PATH = "/srv/dev-disk-by-uuid-02fbe97a-cd9a-4511-8bd5-21f8516353ee";
  std::string ROOT_DISK_PATH = "/";  // disk whose usage the "asus" report prints
  std::string PROC_ROOT = "/proc";
  std::string SYS_ROOT = "/sys";
  std::string LOGIN_SESSIONS_ROOT = "/run/systemd/sessions";
  std::string USER_RUNTIME_ROOT = "/run/user";
  std::string REBOOT_REQUIRED_PATH = "/var/run/reboot-required";
  std::string BANIP_BLACKLIST_PATH = "/etc/banip/banip.blacklist";

  // Programs of the host.
  std::string SHELL = "/bin/sh";
  std::string GREP = "grep";
  std::string AWK = "awk";
  std::string FREE = "free";
  std::string PROC_STAT_PATH = "/proc/stat";
  std::string VIRSH_PATH = "/share/ZFS530_DATA/.qpkg/QKVM/usr/bin/virsh";
  std::string NVRAM = "nvram";
  std::string NCAT = "ncat";
  std::string SERVICE = "service";
  std::string ROUTER_CMD_PATH = "/root/router_cmd.sh";
  std::string BANIP_INIT_PATH = "/etc/init.d/banip";
  std::string SYSTEMCTL = "systemctl";                 // rsync check of the "omv" report
  std::string DISTRIB_SYSTEMCTL_PATH = "/bin/systemctl";  // "distrib" command
  std::string PM_SUSPEND = "pm-suspend";
  std::string POWEROFF = "poweroff";
  std::string SBIN_POWEROFF_PATH = "/sbin/poweroff";
  std::string XRANDR = "xrandr";                 // "display" layouts, found through PATH
  std::string XRANDR_PATH = "/usr/bin/xrandr";   // "displ" and "xrandr" commands

  // Windows programs and paths.
  std::string SETX = "setx";
  std::string WINDOWS_SHUTDOWN_COMMAND = "shutdown /s /t 1";
  std::string WINDOWS_SUSPEND_COMMAND = "rundll32.exe powrprof.dll,SetSuspendState 0,1,0";
  std::string DISPLAYFUSION = "DisplayFusionCommand.exe";
  std::string MULTIMONITORTOOL = "MultiMonitorTool.exe";
  std::string POWERSHELL = "powershell";
  std::string SWITCHER_SCRIPT = "switcher.ps1";
  std::string SWITCHER_CFG_PATH = "c:\\Program Files\\tobryn\\switcher.cfg";
  std::string ALL_ON_CFG_PATH = "c:\\Program Files\\tobryn\\all_on.cfg";
  std::string VNC_VIEWER_PATH = "c:\\Program Files\\RealVNC\\VNC Viewer\\vncviewer.exe";
  std::string VNC_FOLDER = "C:\\Users\\tobryn";
};

}  // namespace agent
