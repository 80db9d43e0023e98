/*
 * Builds MQTT topics and subscription filters by joining levels with "/", and takes a switch's
 * config topic apart again. The builders check nothing: a "/" inside an argument adds levels, and
 * an empty argument leaves an empty level. Both filters reuse the DiscoveryConfigTopic layout,
 * which SwitchConfigObject spells out separately, so the two must change together.
 */
#include "agent/topics.h"

namespace agent {

namespace {

// The levels joined by "/".
template <typename... Levels>
std::string Join(std::string_view first, Levels... rest) {
  // The comma fold runs left to right, so "a", "b", "c" give "a/b/c".
  std::string topic(first);
  ((topic += '/', topic += std::string_view(rest)), ...);
  return topic;
}

}  // namespace

std::string AnnouncementTopic(std::string_view root) { return Join(root, "status"); }

std::string CommandTopic(std::string_view root, std::string_view host) { return Join(root, "systems", host); }

std::string StatTopic(std::string_view root, std::string_view host) { return Join(root, "systems", host, "stat"); }

std::string VmStateTopic(std::string_view root, std::string_view vm) { return Join(root, "systems", "nas", vm); }

std::string RouterStatsTopic(std::string_view root) { return Join(root, "systems", "router", "stats"); }

std::string StatsReplyTopic(std::string_view root, std::string_view host) { return Join(root, "status", host); }

std::string SensorValuesTopic(std::string_view root, std::string_view host) { return Join(root, "monitor", host); }

std::string NotifyEventTopic(std::string_view root, std::string_view host) {
  return Join(root, "notify", host, "event");
}

std::string FeedbackTopic(std::string_view root) { return Join(root, "feedback"); }

std::string HealthReportTopic(std::string_view host) { return Join("home-assistant", host, "hwstats"); }

std::string DiscoveryConfigTopic(std::string_view prefix, std::string_view component, std::string_view node,
                                 std::string_view object) {
  return Join(prefix, component, node, object, "config");
}

std::string OwnConfigFilter(std::string_view prefix, std::string_view node) {
  return DiscoveryConfigTopic(prefix, "+", node, "+");
}

std::string SwitchConfigFilter(std::string_view prefix, std::string_view node) {
  return DiscoveryConfigTopic(prefix, "switch", node, "+");
}

std::optional<std::string> SwitchConfigObject(std::string_view topic, std::string_view prefix,
                                              std::string_view node) {
  // The closing "/" keeps node "n" from accepting topics of node "n2".
  const std::string head = Join(prefix, "switch", node) + "/";
  const std::string_view tail = "/config";
  // The size test refuses an empty object and keeps the subtraction below from wrapping:
  // "p/switch/n/config" (17 characters) passes both other tests by sharing a "/", but needs more
  // than 11 + 7.
  if (topic.size() <= head.size() + tail.size() || !topic.starts_with(head) || !topic.ends_with(tail))
    return std::nullopt;
  std::string_view object = topic.substr(head.size(), topic.size() - head.size() - tail.size());
  // The filter's "+" stands for one level, so "a/b" is no object.
  if (object.find('/') != std::string_view::npos) return std::nullopt;
  return std::string(object);
}

}  // namespace agent
