#include "agent/settings.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <variant>

#include "agent/settings_check.h"
#include "agent/settings_table.h"
#include "platform/process_runner.h"

namespace agent {

namespace {

void Assign(std::string& field, const std::string& text) { field = text; }

// REQUIRES: the text passed its row's check (a whole number in range).
template <typename Number>
void Assign(Number& field, const std::string& text) {
  Number parsed{};
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (ec == std::errc() && ptr == text.data() + text.size()) field = parsed;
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

std::string DefaultCommandFilePath(const std::string& os_name, const EnvironmentLookup& lookup) {
  if (os_name != "Windows") return "/etc/relaymon/commands.conf";
  // Beside the password file and the log the installer puts there.
  auto local = lookup("LOCALAPPDATA");
  if (local && local->size() > 2 && (*local)[1] == ':') return *local + "\\relaymon\\commands.conf";
  return "c:\\Program Files\\tobryn\\commands.conf";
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
  // The derived defaults (the rows marked kDerived): these three are replaced
  // by a setting that is given, even an empty SHELL.
  s.LOG_PATH = DefaultLogPath(os_name, superuser, lookup);
  s.COMMAND_FILE = DefaultCommandFilePath(os_name, lookup);
  s.SHELL = platform::ProcessRunner::DefaultShell();  // the real system's, whatever OS_NAME says
  for (const SettingRow& row : SettingRows()) {
    auto value = lookup(std::string("RELAYMON_") + row.name);
    if (value) std::visit([&s, &value](auto member) { Assign(s.*member, *value); }, row.member);
  }
  // The mail host of the NAS and the forward destination follow the (first)
  // broker's address unless set on their own.
  const std::string first_broker = Brokers(s).front().host;
  if (s.MAIL_NAS_HOST.empty()) s.MAIL_NAS_HOST = first_broker;
  if (s.FORWARD_DEST_ADDRESS.empty()) s.FORWARD_DEST_ADDRESS = first_broker;
  if (!s.MQTT_PASSWORD_FILE.empty()) s.MQTT_PASSWORD = ReadPasswordFile(s.MQTT_PASSWORD_FILE);
  return s;
}

}  // namespace agent
