#include "agent/discovery_publisher.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "agent/topics.h"

namespace agent {

namespace {

bool IsNas(const DiscoveryInputs& in) { return in.role.role == Role::kNas; }

// The name in a switch configuration read back from the broker, or "".
std::string NameIn(const std::string& payload) {
  auto config = nlohmann::json::parse(payload, nullptr, false);
  if (config.is_object() && config.contains("name") && config["name"].is_string())
    return config["name"].get<std::string>();
  return "";
}

// The object of <prefix>/<component>/<node>/<object>/config, one of this
// machine's own configuration topics with an object it could have named
// (letters, digits, "_" and "-"); nothing for any other topic.
std::optional<std::string> OwnConfigObject(const DiscoveryInputs& in, const std::string& topic) {
  for (Component c :
       {Component::kSensor, Component::kBinarySensor, Component::kButton, Component::kSwitch, Component::kText,
        Component::kNotify, Component::kEvent}) {
    const std::string head = in.prefix + "/" + ComponentName(c) + "/" + DiscoveryId(in.host) + "/";
    const std::string tail = "/config";
    if (topic.size() <= head.size() + tail.size() || topic.compare(0, head.size(), head) != 0 ||
        topic.compare(topic.size() - tail.size(), tail.size(), tail) != 0)
      continue;
    std::string object = topic.substr(head.size(), topic.size() - head.size() - tail.size());
    const bool named = std::all_of(object.begin(), object.end(), [](unsigned char ch) {
      return std::isalnum(ch) || ch == '_' || ch == '-';
    });
    return named ? std::optional<std::string>(object) : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

DiscoveryPublisher::DiscoveryPublisher(DiscoveryInputs inputs, Publisher& session, Clock clock, Note note)
    : in_(std::move(inputs)),
      session_(session),
      clock_(std::move(clock)),
      note_(std::move(note)),
      named_(NamedCommandConfigs(in_)) {
  for (const auto& m : RoleConfigs(in_)) offered_.insert(m.topic);
  for (const auto& m : named_) offered_.insert(m.topic);
}

std::vector<std::string> DiscoveryPublisher::Subscriptions() const {
  return {ControllerStatusTopic(in_), OwnConfigFilter(in_)};
}

void DiscoveryPublisher::PublishAll() {
  for (const auto& m : RoleConfigs(in_)) session_.publish(m.topic, m.payload, true);
  for (const auto& m : named_) session_.publish(m.topic, m.payload, true);
  std::vector<std::string> names;
  {
    platform::MutexLock lock(mu_);
    for (const auto& [topic, vm] : vms_)
      if (!vm.name.empty()) names.push_back(vm.name);
  }
  for (const auto& name : names)
    if (auto m = VmSwitchConfig(in_, name)) session_.publish(m->topic, m->payload, true);
}

bool DiscoveryPublisher::HandleMessage(const std::string& topic, const std::string& payload) {
  if (topic == ControllerStatusTopic(in_)) {
    if (payload == "online" && TakeRepublish(true)) Republish();
    return payload == "online" || payload == "offline";
  }
  const auto object = OwnConfigObject(in_, topic);
  if (!object) return false;
  // <prefix>/switch/<node>/vm_<id>/config on the NAS: a switch of ours,
  // announced or cleared, by this run or an earlier one.
  const bool vm_switch = IsNas(in_) && SwitchConfigObject(topic, in_.prefix, DiscoveryId(in_.host)) &&
                         object->size() > 3 && object->rfind("vm_", 0) == 0;
  if (!vm_switch) {
    // Ours, or already removed; else what an earlier run offered and this
    // one does not. Our own empty message comes back too, and is the end.
    if (offered_.count(topic) != 0 || payload.empty()) return true;
    session_.publish(topic, "", true);
    if (note_) note_("Removed the discovery configuration " + topic + " (no longer offered)");
    return true;
  }
  platform::MutexLock lock(mu_);
  if (payload.empty()) {
    vms_.erase(topic);
  } else {
    Vm& vm = vms_[topic];
    if (vm.name.empty()) vm.name = NameIn(payload);
  }
  return true;
}

void DiscoveryPublisher::RepublishIfDue() {
  if (TakeRepublish(false)) Republish();
}

bool DiscoveryPublisher::TakeRepublish(bool asked) {
  using namespace std::chrono;
  const double now =
      clock_ ? clock_() : duration<double>(system_clock::now().time_since_epoch()).count();
  platform::MutexLock lock(mu_);
  if (asked) republish_waiting_ = true;
  if (!republish_waiting_) return false;
  if (republished_ && now >= last_republish_ && now - last_republish_ < kRepublishSeconds) return false;
  republish_waiting_ = false;
  republished_ = true;
  last_republish_ = now;
  return true;
}

void DiscoveryPublisher::Republish() {
  PublishAll();
  // "on" again: the retained one may sit on another node of a broker
  // cluster, where the controller's subscription does not see it.
  session_.publish(StatTopic(in_.topic_root, in_.host), "on", true);
}

void DiscoveryPublisher::UpdateVms(const std::vector<std::string>& vms) {
  std::vector<DiscoveryMessage> out;
  {
    platform::MutexLock lock(mu_);
    std::set<std::string> current;
    for (const auto& vm : vms) {
      auto config = VmSwitchConfig(in_, vm);
      if (!config) continue;
      current.insert(config->topic);
      Vm& known = vms_[config->topic];
      if (!known.announced) out.push_back(*config);  // new, or only read back from an earlier run
      known = {vm, true};
    }
    for (auto it = vms_.begin(); it != vms_.end();) {
      if (current.count(it->first) != 0) {
        ++it;
        continue;
      }
      out.push_back({it->first, ""});
      it = vms_.erase(it);
    }
  }
  for (const auto& m : out) session_.publish(m.topic, m.payload, true);
}

}  // namespace agent
