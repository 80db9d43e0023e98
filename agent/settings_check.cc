#include "agent/settings_check.h"

#include <charconv>
#include <vector>

#include "agent/broker_list.h"
#include "platform/ip_address.h"

namespace agent {

namespace {

// What is wrong with `value`; empty when it can be used. `other` reads the
// settings a value depends on.
using Check = std::string (*)(const std::string& value, const SettingLookup& other);

struct SettingRule {
  const char* name;  // without the RELAYMON_ prefix
  Check problem;
};

std::string Quoted(const std::string& value) { return "\"" + value + "\""; }

std::string WholeNumberIn(const std::string& value, long long low, long long high, const char* what) {
  long long n = 0;
  auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (value.empty() || ec != std::errc() || ptr != value.data() + value.size() || n < low || n > high)
    return Quoted(value) + " is not " + what + " (" + std::to_string(low) + " to " + std::to_string(high) + ")";
  return "";
}

std::string Port(const std::string& value, const SettingLookup&) {
  return WholeNumberIn(value, 1, 65535, "a port number");
}

// The largest payload an MQTT packet can carry.
std::string PayloadLimit(const std::string& value, const SettingLookup&) {
  return WholeNumberIn(value, 1, 268435455, "a size in bytes");
}

std::string Ipv4Address(const std::string& value, const SettingLookup&) {
  return platform::IsIpv4Address(value) ? "" : Quoted(value) + " is not an IPv4 address";
}

// Empty means "the broker's address".
std::string IpAddressOrEmpty(const std::string& value, const SettingLookup&) {
  return value.empty() || platform::IsIpAddress(value) ? "" : Quoted(value) + " is not an IP address";
}

std::string HostProblem(const std::string& value) {
  return value.empty() ? "the value is empty" : HostTextProblem(value);
}

std::string Host(const std::string& value, const SettingLookup&) { return HostProblem(value); }

// One broker or a list; the ports written in it are checked here, the
// default port by its own row.
std::string BrokerHosts(const std::string& value, const SettingLookup&) {
  return ParseBrokerList(value, 1883).problem;
}

std::string JitterSeconds(const std::string& value, const SettingLookup&) {
  return WholeNumberIn(value, 0, 300, "a number of seconds");
}

std::string HostOrEmpty(const std::string& value, const SettingLookup&) {
  return value.empty() ? "" : HostProblem(value);
}

std::string TopicRoot(const std::string& value, const SettingLookup&) {
  if (value.empty()) return "the value is empty";
  if (value.find_first_of("+#") != std::string::npos || value.find('\0') != std::string::npos)
    return Quoted(value) + " holds \"+\" or \"#\"";
  return "";
}

// One topic level; empty means "the system's node name".
std::string NodeName(const std::string& value, const SettingLookup&) {
  if (value.find_first_of("/+#") != std::string::npos) return Quoted(value) + " holds \"/\", \"+\" or \"#\"";
  return "";
}

std::string OnOrOff(const std::string& value, const SettingLookup&) {
  return value == "on" || value == "off" ? "" : Quoted(value) + " is not \"on\" or \"off\"";
}

std::string DiscoveryMode(const std::string& value, const SettingLookup&) {
  return value == "on" || value == "off" || value == "clear" ? ""
                                                              : Quoted(value) + " is not \"on\", \"off\" or \"clear\"";
}

// Only checked while discovery is on (or clears): an unused topic does not
// matter.
std::string DiscoveryPrefix(const std::string& value, const SettingLookup& other) {
  auto mode = other("HA_DISCOVERY");
  return mode == "on" || mode == "clear" ? TopicRoot(value, other) : "";
}

std::string ControllerStatusTopic(const std::string& value, const SettingLookup& other) {
  return other("HA_DISCOVERY") == "on" ? TopicRoot(value, other) : "";
}

std::string NotEmpty(const std::string& value, const SettingLookup&) { return value.empty() ? "the value is empty" : ""; }

// "set without RELAYMON_<partner> (<why>)" when the partner is unset or empty.
std::string Needs(const SettingLookup& other, const char* partner, const char* why) {
  auto v = other(partner);
  return v && !v->empty() ? "" : std::string("set without RELAYMON_") + partner + " (" + why + ")";
}

std::string ClientCertificate(const std::string& value, const SettingLookup& other) {
  if (value.empty()) return "";
  std::string p = Needs(other, "MQTT_KEYFILE", "a client certificate needs its key");
  return p.empty() ? Needs(other, "MQTT_CAFILE", "TLS is off without a CA file") : p;
}

std::string ClientKey(const std::string& value, const SettingLookup& other) {
  return value.empty() ? "" : Needs(other, "MQTT_CERTFILE", "a key needs its client certificate");
}

const std::vector<SettingRule>& Rules() {
  static const std::vector<SettingRule> rules = {
      {"MQTT_HOST", &BrokerHosts},
      {"MQTT_PORT", &Port},
      {"RECONNECT_JITTER", &JitterSeconds},
      {"MQTT_CERTFILE", &ClientCertificate},
      {"MQTT_KEYFILE", &ClientKey},
      {"TOPIC_ROOT", &TopicRoot},
      {"NODE_NAME", &NodeName},
      {"GATEWAY_ADDRESS", &Ipv4Address},
      {"MAIL_NAS_HOST", &HostOrEmpty},
      {"MAIL_RASP_HOST", &Host},
      {"FORWARD_DEST_ADDRESS", &IpAddressOrEmpty},
      {"MAX_PAYLOAD", &PayloadLimit},
      {"LOG_PATH", &NotEmpty},
      {"HA_DISCOVERY", &DiscoveryMode},
      {"HA_DISCOVERY_PREFIX", &DiscoveryPrefix},
      {"HA_STATUS_TOPIC", &ControllerStatusTopic},
      {"RETAIN_WILL", &OnOrOff},
  };
  return rules;
}

}  // namespace

std::optional<std::string> FindUnusableSetting(const SettingLookup& lookup) {
  for (const auto& rule : Rules()) {
    auto value = lookup(rule.name);
    if (!value) continue;
    std::string problem = rule.problem(*value, lookup);
    if (!problem.empty()) return std::string("RELAYMON_") + rule.name + ": " + problem;
  }
  return std::nullopt;
}

}  // namespace agent
