#include "agent/settings.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "agent/settings_check.h"
#include "platform/process_runner.h"

namespace agent {

namespace {

void Read(const EnvironmentLookup& lookup, const char* name, std::string& field) {
  if (auto v = lookup(std::string("RELAYMON_") + name)) field = *v;
}

// REQUIRES: the value, when set, passed its check (a whole number in range).
template <typename T>
void ReadNumber(const EnvironmentLookup& lookup, const char* name, T& field) {
  auto v = lookup(std::string("RELAYMON_") + name);
  if (!v) return;
  T parsed{};
  auto [ptr, ec] = std::from_chars(v->data(), v->data() + v->size(), parsed);
  if (ec == std::errc() && ptr == v->data() + v->size()) field = parsed;
}

// The first line of the password file, without its line end. The text never
// appears in an error message.
std::string ReadPasswordFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read the broker password file " + path + ": " + std::strerror(errno));
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// An absolute path from the variable `name`, or nothing.
std::optional<std::string> AbsolutePath(const EnvironmentLookup& lookup, const char* name) {
  auto v = lookup(name);
  if (!v || v->empty() || v->front() != '/') return std::nullopt;
  return v;
}

}  // namespace

std::string DefaultLogPath(const std::string& os_name, bool superuser, const EnvironmentLookup& lookup) {
  if (os_name == "Windows") return "c:\\Program Files\\tobryn\\tobryn.log";
  constexpr const char* kSystemLog = "/var/log/relaymon/relaymon.log";
  if (superuser) return kSystemLog;
  if (auto state = AbsolutePath(lookup, "XDG_STATE_HOME")) return *state + "/relaymon/relaymon.log";
  if (auto home = AbsolutePath(lookup, "HOME")) return *home + "/.local/state/relaymon/relaymon.log";
  // No folder of the user's is known: never a shared one. The user cannot
  // write the system's, which standard error then says once.
  return kSystemLog;
}

std::vector<BrokerEndpoint> Brokers(const Settings& s) {
  auto list = ParseBrokerList(s.MQTT_HOST, s.MQTT_PORT);
  // Unchecked settings (a test's own, say): the text as one host, as ever.
  if (list.entries.empty()) return {BrokerEndpoint{s.MQTT_HOST, s.MQTT_PORT}};
  return list.entries;
}

bool RetainsWill(const Settings& s) { return s.RETAIN_WILL.empty() ? s.HA_DISCOVERY == "on" : s.RETAIN_WILL == "on"; }

Settings LoadSettings(const std::string& os_name, const EnvironmentLookup& lookup, bool superuser) {
  auto unusable = FindUnusableSetting([&lookup](std::string_view name) { return lookup("RELAYMON_" + std::string(name)); });
  if (unusable) throw SettingsError(*unusable);
  Settings s;
  s.LOG_PATH = DefaultLogPath(os_name, superuser, lookup);
  s.SHELL = platform::ProcessRunner::DefaultShell();  // the real system's, whatever OS_NAME says
#define R(n) Read(lookup, #n, s.n)
  R(MQTT_HOST);
  ReadNumber(lookup, "MQTT_PORT", s.MQTT_PORT);
  ReadNumber(lookup, "MAX_PAYLOAD", s.MAX_PAYLOAD);
  ReadNumber(lookup, "RECONNECT_JITTER", s.RECONNECT_JITTER);
  R(MQTT_USER); R(MQTT_PASSWORD); R(MQTT_CLIENT_ID); R(TOPIC_ROOT);
  R(HA_DISCOVERY); R(HA_DISCOVERY_PREFIX); R(HA_STATUS_TOPIC); R(RETAIN_WILL);
  R(MQTT_PASSWORD_FILE); R(MQTT_CAFILE); R(MQTT_CERTFILE); R(MQTT_KEYFILE);
  R(GATEWAY_ADDRESS); R(MAIL_NAS_HOST); R(MAIL_RASP_HOST); R(FORWARD_DEST_ADDRESS);
  R(NODE_NAME); R(OS_NAME);
  R(LOG_PATH); R(RAID_PATH); R(ROOT_DISK_PATH); R(PROC_ROOT); R(SYS_ROOT); R(REBOOT_REQUIRED_PATH);
  R(BANIP_BLACKLIST_PATH);
  R(SHELL); R(GREP); R(AWK); R(FREE); R(PROC_STAT_PATH); R(VIRSH_PATH);
  R(NVRAM); R(NCAT); R(SERVICE); R(ROUTER_CMD_PATH); R(BANIP_INIT_PATH); R(SYSTEMCTL);
  R(DISTRIB_SYSTEMCTL_PATH); R(PM_SUSPEND); R(POWEROFF); R(SBIN_POWEROFF_PATH); R(XRANDR);
  R(XRANDR_PATH);
  R(SETX); R(WINDOWS_SHUTDOWN_COMMAND); R(WINDOWS_SUSPEND_COMMAND); R(DISPLAYFUSION);
  R(MULTIMONITORTOOL); R(POWERSHELL); R(SWITCHER_SCRIPT); R(SWITCHER_CFG_PATH);
  R(ALL_ON_CFG_PATH); R(VNC_VIEWER_PATH); R(VNC_FOLDER);
#undef R
  // The mail host of the NAS and the forward destination follow the (first)
  // broker's address unless set on their own.
  const std::string first_broker = Brokers(s).front().host;
  if (s.MAIL_NAS_HOST.empty()) s.MAIL_NAS_HOST = first_broker;
  if (s.FORWARD_DEST_ADDRESS.empty()) s.FORWARD_DEST_ADDRESS = first_broker;
  if (!s.MQTT_PASSWORD_FILE.empty()) s.MQTT_PASSWORD = ReadPasswordFile(s.MQTT_PASSWORD_FILE);
  return s;
}

}  // namespace agent
