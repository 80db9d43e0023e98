#include "agent/discovery_publisher.h"

#include <chrono>
#include <algorithm>
#include <nlohmann/json.hpp>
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

}  // namespace

DiscoveryPublisher::DiscoveryPublisher(DiscoveryInputs inputs, Publisher& session, Clock clock)
    : in_(std::move(inputs)), session_(session), clock_(std::move(clock)), named_(NamedCommandConfigs(in_)) {}

std::vector<std::string> DiscoveryPublisher::Subscriptions() const {
  std::vector<std::string> out{ControllerStatusTopic(in_)};
  if (IsNas(in_)) out.push_back(SwitchConfigFilter(in_));
  for (auto& filter : NamedCommandFilters(in_)) out.push_back(std::move(filter));
  return out;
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
  if (auto object = NamedCommandTopicObject(in_, topic)) {
    // A named command's entity of an earlier start whose entry has left the
    // command file (or changed from button to text): removed.
    const bool current = std::any_of(named_.begin(), named_.end(), [&](const auto& m) { return m.topic == topic; });
    if (object->rfind("cmd_", 0) == 0 && !payload.empty() && !current) session_.publish(topic, "", true);
    return true;
  }
  if (!IsNas(in_)) return false;
  // <prefix>/switch/<node>/vm_<id>/config: a switch of ours, announced or
  // cleared, by this run or an earlier one.
  const auto object = SwitchConfigObject(topic, in_.prefix, DiscoveryId(in_.host));
  if (!object || object->size() <= 3 || object->rfind("vm_", 0) != 0) return false;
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
