/*
 * Subscribe and HandleMessage fill a sorted set of topics while Clear waits, sleeps and then
 * drains it; done_ turns true once and makes later calls do nothing.
 */
#include "agent/discovery_clear.h"

#include <thread>

namespace agent {

DiscoveryClearer::DiscoveryClearer(DiscoveryInputs inputs, Publisher& session)
    : in_(std::move(inputs)), session_(session) {}

std::vector<std::string> DiscoveryClearer::Subscriptions() const { return {OwnConfigFilter(in_)}; }

void DiscoveryClearer::Subscribe() {
  {
    platform::MutexLock lock(mu_);
    if (done_) return;
  }
  bool ok = true;
  // The call stands before "&& ok", so one failed filter does not keep the later ones from being
  // tried.
  for (const auto& filter : Subscriptions()) ok = session_.subscribe(filter) && ok;
  platform::MutexLock lock(mu_);
  if (!ok) return;
  subscribed_ = true;
  subscribed_cv_.NotifyAll();
}

bool DiscoveryClearer::HandleMessage(const std::string& topic, const std::string& payload) {
  platform::MutexLock lock(mu_);
  if (done_) return true;
  if (payload.empty()) found_.erase(topic);
  else found_.insert(topic);
  return true;
}

std::optional<std::vector<std::string>> DiscoveryClearer::Clear(std::chrono::milliseconds connect_wait,
                                                                std::chrono::milliseconds window) {
  bool subscribed = false;
  {
    platform::MutexLock lock(mu_);
    subscribed = subscribed_cv_.WaitFor(mu_, connect_wait, [this]() REQUIRES(mu_) { return subscribed_; });
    // Set under the lock the wait returned with, so a subscription completing later cannot start
    // the collecting again.
    if (!subscribed) done_ = true;
  }
  if (!subscribed) return std::nullopt;
  // The broker sends the retained messages right after the subscription.
  std::this_thread::sleep_for(window);
  std::vector<std::string> topics;
  {
    platform::MutexLock lock(mu_);
    // Set before publishing, so the empty messages coming back find the clearing over.
    done_ = true;
    topics.assign(found_.begin(), found_.end());
    found_.clear();
  }
  for (const auto& topic : topics) session_.publish(topic, "", true);
  return topics;
}

}  // namespace agent
