/*
 * Holds the one table that ties a setting's name to its Settings field, default text, check and
 * description. SettingRows hands the rows out: FindUnusableSetting runs the checks in row order
 * before any value is stored, then LoadSettings copies the values that are set into their fields.
 * A check gets the text and a lookup of other settings by their names without the prefix. It
 * answers with an empty string for usable text, else with the problem, to which the caller adds
 * the variable's name. Some checks consult a second setting, so the same text may pass or fail by
 * what else is set.
 */
#include "agent/settings_table.h"

#include <array>
#include <charconv>

#include "agent/broker_list.h"
#include "agent/command_policy.h"
#include "agent/figure_selection.h"
#include "platform/ip_address.h"
#include "platform/text.h"

namespace agent {

namespace {

// The checks of the rows.

std::string WholeNumberIn(const std::string& value, long long low, long long high, const char* what) {
  // Assign in settings.cc parses an accepted number again and, on a failure, leaves the field as
  // it was without a word; refusing the text here is what makes a bad number visible.
  long long n = 0;
  auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  // The text must be the number and nothing else, with both ends of the range allowed. from_chars
  // takes no leading blank or plus sign and stops at the first character that does not fit: "80x"
  // reads as 80 with ptr left at the x, so it is refused. A number too long for long long is
  // refused through ec.
  if (value.empty() || ec != std::errc() || ptr != value.data() + value.size() || n < low || n > high)
    return platform::Quoted(value) + " is not " + what + " (" + std::to_string(low) + " to " + std::to_string(high) + ")";
  return "";
}

// 1 and 65535 pass, 0 and 65536 do not. This judges MQTT_PORT alone; ports written inside
// MQTT_HOST go through BrokerHosts.
std::string Port(const std::string& value, const SettingLookup&) {
  return WholeNumberIn(value, 1, 65535, "a port number");
}

// The largest payload an MQTT packet can carry.
std::string PayloadLimit(const std::string& value, const SettingLookup&) {
  return WholeNumberIn(value, 1, 268435455, "a size in bytes");
}

std::string Ipv4Address(const std::string& value, const SettingLookup&) {
  return platform::IsIpv4Address(value) ? "" : platform::Quoted(value) + " is not an IPv4 address";
}

// Empty means "the broker's address".
std::string IpAddressOrEmpty(const std::string& value, const SettingLookup&) {
  // An empty text has to pass because LoadSettings later fills an empty FORWARD_DEST_ADDRESS with
  // the first broker's host.
  return value.empty() || platform::IsIpAddress(value) ? "" : platform::Quoted(value) + " is not an IP address";
}

// The rule shared by Host and HostOrEmpty. Emptiness is answered here, so HostTextProblem is
// called only with some text.
std::string HostProblem(const std::string& value) {
  return value.empty() ? "the value is empty" : HostTextProblem(value);
}

std::string Host(const std::string& value, const SettingLookup&) { return HostProblem(value); }

// One broker or a list; the ports written in it are checked here, the
// default port by its own row.
std::string BrokerHosts(const std::string& value, const SettingLookup&) {
  // Only the problem is kept. Brokers in settings.cc parses the text again with the configured
  // MQTT_PORT, so the 1883 here reaches no connection; passing a fixed usable port keeps a bad
  // MQTT_PORT from being blamed on MQTT_HOST.
  return ParseBrokerList(value, 1883).problem;
}

std::string JitterSeconds(const std::string& value, const SettingLookup&) {
  // Zero is allowed, unlike for a port, since it means no random spread; 300 passes and 301 is
  // refused.
  return WholeNumberIn(value, 0, 300, "a number of seconds");
}

std::string HostOrEmpty(const std::string& value, const SettingLookup&) {
  // Empty passes because LoadSettings then puts the first broker's host into MAIL_NAS_HOST. Any
  // other text must satisfy the same rule as Host, so a bad name is refused rather than replaced
  // by the default.
  return value.empty() ? "" : HostProblem(value);
}

std::string TopicRoot(const std::string& value, const SettingLookup&) {
  if (value.empty()) return "the value is empty";
  // MQTT reserves "+" and "#" as wildcards of subscription filters, so a topic to publish on may
  // not hold them. "/" is allowed: "home/kelvane" passes and spans two levels.
  if (value.find_first_of("+#") != std::string::npos || value.find('\0') != std::string::npos)
    return platform::Quoted(value) + " holds \"+\" or \"#\"";
  return "";
}

// One topic level; empty means "the system's node name".
std::string NodeName(const std::string& value, const SettingLookup&) {
  // Stricter than TopicRoot by the "/": a name such as "attic/pi" would fill two topic levels
  // instead of one. An empty text holds none of the three characters, so it passes without a case
  // of its own.
  if (value.find_first_of("/+#") != std::string::npos) return platform::Quoted(value) + " holds \"/\", \"+\" or \"#\"";
  return "";
}

// A check only judges: the selection that was read is dropped, and LoadSettings stores the text as
// it was written.
std::string Figures(const std::string& value, const SettingLookup&) { return ReadFigureSetting(value).problem; }

std::string DiskPaths(const std::string& value, const SettingLookup&) { return ReadDiskPaths(value).problem; }

std::string NetInterface(const std::string& value, const SettingLookup&) { return NetInterfaceProblem(value); }

std::string OnOrOff(const std::string& value, const SettingLookup&) {
  // The comparison is exact, so "On" or "1" is refused. An empty text is refused too, though
  // RETAIN_WILL's default is empty: leaving the variable unset is what lets RetainsWill follow
  // HA_DISCOVERY.
  return value == "on" || value == "off" ? "" : platform::Quoted(value) + " is not \"on\" or \"off\"";
}

std::string ConsoleMode(const std::string& value, const SettingLookup&) {
  return value == "all" || value == "events" ? "" : platform::Quoted(value) + " is not \"all\" or \"events\"";
}

std::string DropOrRun(const std::string& value, const SettingLookup&) {
  // Exact words again: an empty RETAINED_COMMANDS is refused, while leaving it unset keeps the
  // default.
  return value == "drop" || value == "run" ? "" : platform::Quoted(value) + " is not \"drop\" or \"run\"";
}

std::string DiscoveryMode(const std::string& value, const SettingLookup&) {
  // DiscoveryPrefix treats clear like on, ControllerStatusTopic treats it like off. This row
  // stands before theirs, so those checks run only with one of the three words or with
  // HA_DISCOVERY unset.
  return value == "on" || value == "off" || value == "clear" ? ""
                                                              : platform::Quoted(value) + " is not \"on\", \"off\" or \"clear\"";
}

// Only checked while discovery is on (or clears): an unused topic does not
// matter.
std::string DiscoveryPrefix(const std::string& value, const SettingLookup& other) {
  // An unset HA_DISCOVERY gives no value, which equals neither word, so it counts as off, as its
  // default says. Should that default become on, this test would have to count unset as on too.
  auto mode = other("HA_DISCOVERY");
  return mode == "on" || mode == "clear" ? TopicRoot(value, other) : "";
}

std::string ControllerStatusTopic(const std::string& value, const SettingLookup& other) {
  // Narrower than DiscoveryPrefix: with HA_DISCOVERY=clear a status topic holding "#" passes.
  // TopicRoot lets the "/" of the default homeassistant/status through.
  return other("HA_DISCOVERY") == "on" ? TopicRoot(value, other) : "";
}

// For the two paths with a derived default, LOG_PATH and COMMAND_FILE. LoadSettings computes the
// default first and then lets a given value replace it, so an empty one would wipe the path out if
// it were not refused here.
std::string NotEmpty(const std::string& value, const SettingLookup&) { return value.empty() ? "the value is empty" : ""; }

// "set without RELAYMON_<partner> (<why>)" when the partner is unset or empty.
std::string Needs(const SettingLookup& other, const char* partner, const char* why) {
  // `partner` comes without its prefix: the lookup that LoadSettings hands in adds RELAYMON_, and
  // the message spells it out.
  auto v = other(partner);
  // Set but empty counts as missing. For a certificate without a key the full line reads:
  // RELAYMON_MQTT_CERTFILE: set without RELAYMON_MQTT_KEYFILE (a client certificate needs its
  // key).
  return v && !v->empty() ? "" : std::string("set without RELAYMON_") + partner + " (" + why + ")";
}

std::string ClientCertificate(const std::string& value, const SettingLookup& other) {
  if (value.empty()) return "";
  std::string p = Needs(other, "MQTT_KEYFILE", "a client certificate needs its key");
  // One problem at a time: a certificate with neither partner is told about the key first, and
  // about the CA file only once the key is set.
  return p.empty() ? Needs(other, "MQTT_CAFILE", "TLS is off without a CA file") : p;
}

std::string ClientKey(const std::string& value, const SettingLookup& other) {
  // The CA file need not be asked for here: a key needs its certificate, and a certificate that is
  // set has already been through ClientCertificate in the row above, which asks for it.
  return value.empty() ? "" : Needs(other, "MQTT_CERTFILE", "a key needs its client certificate");
}

// The list that was read is dropped; only its problem text decides.
std::string CommandNames(const std::string& value, const SettingLookup&) { return ParseCommandList(value).problem; }

using S = Settings;

// The settings check meets the rows with a check in this order (the broker,
// the identity, the host addresses, the payload limit, the log, the console,
// discovery, the command policy)
// and names the first unusable one: moving a checked row changes which of
// several unusable settings a start names.
constexpr std::array kRows = std::to_array<SettingRow>({
    // Broker.
    {"MQTT_HOST", &S::MQTT_HOST, {"127.0.0.1"}, &BrokerHosts,
     "the broker, or several separated by commas (host, host:port, [IPv6]:port), tried in order",
     kOnManualPage | kExampleInSettingsFiles},
    {"MQTT_PORT", &S::MQTT_PORT, {"1883"}, &Port, "port of the broker entries written without one", kOnManualPage},
    {"RECONNECT_JITTER", &S::RECONNECT_JITTER, {"10"}, &JitterSeconds,
     "seconds of random spread added to the first reconnection wait after a loss; 0 for none", kOnManualPage},
    {"MQTT_USER", &S::MQTT_USER, {"tobryn"}, nullptr, "broker user", kOnManualPage},
    {"MQTT_PASSWORD", &S::MQTT_PASSWORD, {""}, nullptr, "broker password; never printed or logged", kOnManualPage},
    {"MQTT_PASSWORD_FILE", &S::MQTT_PASSWORD_FILE, {""}, nullptr,
     "file whose first line is the broker password, taken instead of MQTT_PASSWORD",
     kOnManualPage | kExampleInSettingsFiles},
    {"MQTT_CAFILE", &S::MQTT_CAFILE, {""}, nullptr, "CA certificates that verify the broker; TLS is on when set",
     kOnManualPage | kExampleInSettingsFiles},
    {"MQTT_CERTFILE", &S::MQTT_CERTFILE, {""}, &ClientCertificate, "client certificate for TLS (with MQTT_KEYFILE)",
     kOnManualPage},
    {"MQTT_KEYFILE", &S::MQTT_KEYFILE, {""}, &ClientKey, "key of the client certificate", kOnManualPage},
    {"MQTT_CLIENT_ID", &S::MQTT_CLIENT_ID, {"relaymon-mqtt-1004"}, nullptr,
     "client identifier of the one-shot publisher", kOnManualPage},
    {"TOPIC_ROOT", &S::TOPIC_ROOT, {"kelvane"}, &TopicRoot, "first level of the agent's own topics", kOnManualPage},

    // Identity.
    {"NODE_NAME", &S::NODE_NAME, {""}, &NodeName,
     "stands in for the system's node name (topics, announcement, device; the role unless ROLE is set); empty: the "
     "system's",
     kOnManualPage},
    {"ROLE", &S::ROLE, {""}, nullptr,
     "the machine's role (router, nas, raspberrypi, server, asus, omv, openmediavault; any other: the defaults); "
     "empty: the node name",
     kOnManualPage},
    {"FIGURES", &S::FIGURES, {""}, &Figures,
     "the health report: asus, omv, linux, none, or a comma list of its figures; empty: the role's",
     kOnManualPage | kExampleInSettingsFiles},
    {"DISK_PATHS", &S::DISK_PATHS, {""}, &DiskPaths,
     "further disks whose usage DISK_UTIL reports, separated by commas", kOnManualPage},
    {"NET_INTERFACE", &S::NET_INTERFACE, {""}, &NetInterface,
     "the interface of the network rates; empty: the default route's", kOnManualPage},
    {"OS_NAME", &S::OS_NAME, {""}, nullptr,
     "stands in for the operating-system name (tests of the Windows paths); empty: the platform's", kOnManualPage},

    // Host addresses.
    {"GATEWAY_ADDRESS", &S::GATEWAY_ADDRESS, {"192.168.1.1"}, &Ipv4Address,
     "IPv4 address the UDP probe that finds the own address is sent to", kOnManualPage},
    {"MAIL_NAS_HOST", &S::MAIL_NAS_HOST, {"the first broker's host", kDerived}, &HostOrEmpty,
     "mail host of the NAS that the router probes; empty: the default", kOnManualPage},
    {"MAIL_RASP_HOST", &S::MAIL_RASP_HOST, {"192.168.1.2"}, &Host,
     "mail host of the Raspberry Pi that the router probes", kOnManualPage},
    {"FORWARD_DEST_ADDRESS", &S::FORWARD_DEST_ADDRESS, {"the first broker's host", kDerived}, &IpAddressOrEmpty,
     "destination of the router's default port forwards; empty: the default", kOnManualPage},

    {"MAX_PAYLOAD", &S::MAX_PAYLOAD, {"65536"}, &PayloadLimit,
     "command payloads above this many bytes are dropped unread", kOnManualPage},
    {"RETAINED_COMMANDS", &S::RETAINED_COMMANDS, {"drop"}, &DropOrRun,
     "drop: a command the broker kept (retained) is logged and not carried out; run: carried out at every "
     "subscription",
     kOnManualPage},
    {"LOG_PATH", &S::LOG_PATH,
     {"by system and user: /var/log/relaymon/relaymon.log for root, under $XDG_STATE_HOME or ~/.local/state for "
      "another user, c:\\Program Files\\tobryn\\tobryn.log on Windows",
      kDerived},
     &NotEmpty, "the agent's log", kOnManualPage | kExampleInSettingsFiles},
    {"CONSOLE", &S::CONSOLE, {"all"}, &ConsoleMode,
     "all: the whole running commentary on standard output; events: start-up, connection changes and refusals, "
     "commands and failures only",
     kOnManualPage},

    // Discovery for a home-automation controller.
    {"HA_DISCOVERY", &S::HA_DISCOVERY, {"off"}, &DiscoveryMode,
     "on: announce the machine to Home Assistant; clear: remove what it announced, then run as off", kOnManualPage},
    {"HA_DISCOVERY_PREFIX", &S::HA_DISCOVERY_PREFIX, {"homeassistant"}, &DiscoveryPrefix,
     "Home Assistant's discovery prefix", kOnManualPage},
    {"HA_STATUS_TOPIC", &S::HA_STATUS_TOPIC, {"homeassistant/status"}, &ControllerStatusTopic,
     "topic on which Home Assistant announces online after its start", kOnManualPage},
    {"RETAIN_WILL", &S::RETAIN_WILL, {""}, &OnOrOff,
     "on: the broker keeps the last will off; off: it does not; unset: on exactly while discovery is on",
     kOnManualPage | kExampleInSettingsFiles},

    // The command policy.
    {"COMMANDS", &S::COMMANDS, {"all"}, &CommandNames,
     "the commands this machine carries out: all, or their names separated by commas", kOnManualPage},
    {"COMMAND_FILE", &S::COMMAND_FILE,
     {"/etc/relaymon/commands.conf; on Windows commands.conf in %LOCALAPPDATA%\\relaymon", kDerived}, &NotEmpty,
     "the named commands; when it exists, command runs only its entries", kOnManualPage | kExampleInSettingsFiles},

    // Files and folders.
    {"RAID_PATH", &S::RAID_PATH, {"/srv/dev-disk-by-uuid-02fbe97a-cd9a-4511-8bd5-21f8516353ee"}, nullptr,
     "RAID disk whose usage the reports give", 0},
    {"ROOT_DISK_PATH", &S::ROOT_DISK_PATH, {"/"}, nullptr, "disk whose usage the asus report gives", 0},
    {"PROC_ROOT", &S::PROC_ROOT, {"/proc"}, nullptr, "where process and system figures are read", 0},
    {"SYS_ROOT", &S::SYS_ROOT, {"/sys"}, nullptr, "where hardware figures and MAC addresses are read", 0},
    {"LOGIN_SESSIONS_ROOT", &S::LOGIN_SESSIONS_ROOT, {"/run/systemd/sessions"}, nullptr,
     "the login sessions the desktop notifications look for", 0},
    {"USER_RUNTIME_ROOT", &S::USER_RUNTIME_ROOT, {"/run/user"}, nullptr,
     "the users' runtime folders, where their session buses are", 0},
    {"REBOOT_REQUIRED_PATH", &S::REBOOT_REQUIRED_PATH, {"/var/run/reboot-required"}, nullptr,
     "the omv report's reboot flag", 0},
    {"BANIP_BLACKLIST_PATH", &S::BANIP_BLACKLIST_PATH, {"/etc/banip/banip.blacklist"}, nullptr,
     "the router's IP ban list", 0},

    // Programs of the host.
    {"SHELL", &S::SHELL, {"the platform's shell: /bin/sh, cmd.exe on Windows", kDerived}, nullptr,
     "shell that runs the shell texts of commands and reports", 0},
    {"GREP", &S::GREP, {"grep"}, nullptr, "grep of the stats command", 0},
    {"AWK", &S::AWK, {"awk"}, nullptr, "awk of the stats command", 0},
    {"FREE", &S::FREE, {"free"}, nullptr, "free of the stats command", 0},
    {"PROC_STAT_PATH", &S::PROC_STAT_PATH, {"/proc/stat"}, nullptr, "CPU figures of the stats command", 0},
    {"VIRSH_PATH", &S::VIRSH_PATH, {"/share/ZFS530_DATA/.qpkg/QKVM/usr/bin/virsh"}, nullptr, "virsh on the NAS", 0},
    {"NVRAM", &S::NVRAM, {"nvram"}, nullptr, "the router's nvram", 0},
    {"NCAT", &S::NCAT, {"ncat"}, nullptr, "ncat of the router's mail probe", 0},
    {"SERVICE", &S::SERVICE, {"service"}, nullptr, "the router's service program", 0},
    {"ROUTER_CMD_PATH", &S::ROUTER_CMD_PATH, {"/root/router_cmd.sh"}, nullptr, "the router's command script", 0},
    {"BANIP_INIT_PATH", &S::BANIP_INIT_PATH, {"/etc/init.d/banip"}, nullptr, "the router's ban list service", 0},
    {"SYSTEMCTL", &S::SYSTEMCTL, {"systemctl"}, nullptr, "systemctl of the omv report's rsync check", 0},
    {"DISTRIB_SYSTEMCTL_PATH", &S::DISTRIB_SYSTEMCTL_PATH, {"/bin/systemctl"}, nullptr,
     "systemctl of the distrib command", 0},
    {"PM_SUSPEND", &S::PM_SUSPEND, {"pm-suspend"}, nullptr, "suspend of the suspend command", 0},
    {"POWEROFF", &S::POWEROFF, {"poweroff"}, nullptr, "power-off of the suspend command on omv", 0},
    {"SBIN_POWEROFF_PATH", &S::SBIN_POWEROFF_PATH, {"/sbin/poweroff"}, nullptr, "power-off of the suspend command on the NAS", 0},
    {"XRANDR", &S::XRANDR, {"xrandr"}, nullptr, "xrandr of the display layouts, found through PATH", 0},
    {"XRANDR_PATH", &S::XRANDR_PATH, {"/usr/bin/xrandr"}, nullptr, "xrandr of the displ and xrandr commands", 0},

    // Windows programs and paths.
    {"SETX", &S::SETX, {"setx"}, nullptr, "sets a Windows user environment variable (-S)", 0},
    {"WINDOWS_SHUTDOWN_COMMAND", &S::WINDOWS_SHUTDOWN_COMMAND, {"shutdown /s /t 1"}, nullptr,
     "shell text of the suspend command that powers Windows off", 0},
    {"WINDOWS_SUSPEND_COMMAND", &S::WINDOWS_SUSPEND_COMMAND, {"rundll32.exe powrprof.dll,SetSuspendState 0,1,0"},
     nullptr, "shell text of the suspend command that suspends Windows", 0},
    {"DISPLAYFUSION", &S::DISPLAYFUSION, {"DisplayFusionCommand.exe"}, nullptr, "monitor layouts on Windows", 0},
    {"MULTIMONITORTOOL", &S::MULTIMONITORTOOL, {"MultiMonitorTool.exe"}, nullptr, "monitor layouts on Windows", 0},
    {"POWERSHELL", &S::POWERSHELL, {"powershell"}, nullptr, "runs the switcher script", 0},
    {"SWITCHER_SCRIPT", &S::SWITCHER_SCRIPT, {"switcher.ps1"}, nullptr, "script of the display2 command", 0},
    {"SWITCHER_CFG_PATH", &S::SWITCHER_CFG_PATH, {"c:\\Program Files\\tobryn\\switcher.cfg"}, nullptr,
     "a monitor layout of MultiMonitorTool", 0},
    {"ALL_ON_CFG_PATH", &S::ALL_ON_CFG_PATH, {"c:\\Program Files\\tobryn\\all_on.cfg"}, nullptr,
     "the layout with every monitor on", 0},
    {"VNC_VIEWER_PATH", &S::VNC_VIEWER_PATH, {"c:\\Program Files\\RealVNC\\VNC Viewer\\vncviewer.exe"}, nullptr,
     "the VNC viewer", 0},
    {"VNC_FOLDER", &S::VNC_FOLDER, {"C:\\Users\\tobryn"}, nullptr, "folder of the saved VNC connections", 0},
});

}  // namespace

// The span points into a constant table that lives as long as the program, so callers may keep it.
// The order matters to the settings check, which names the first unusable row, but not to
// LoadSettings, since each row fills a field of its own.
std::span<const SettingRow> SettingRows() { return kRows; }

}  // namespace agent
