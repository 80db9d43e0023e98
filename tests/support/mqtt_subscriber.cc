/*
 * Wraps a libmosquitto client whose callbacks run on the library's own network thread while the
 * test thread waits. The constructor connects, starts that thread, subscribes, and blocks until
 * OnSubscribe sets subscribed_. From then on OnMessage appends to messages_, which the readers
 * scan or copy. mu_ guards both the flag and the list, and cv_ wakes the waiters after a change to
 * either.
 */
#include "tests/support/mqtt_subscriber.h"

#include <mosquitto.h>
#include <stdexcept>

namespace testing_support {

namespace {
// A static of this type runs mosquitto_lib_init during static initialisation, because the library
// must be initialised before its other functions are used.
struct LibInit {
  LibInit() { mosquitto_lib_init(); }
};
LibInit g_lib_init;
}  // namespace

MqttSubscriber::MqttSubscriber(int port, const std::string& user, const std::string& password,
                               const std::string& filter, const std::string& cafile) {
  // A null id makes the library generate one, which it permits only with a clean session (true).
  // `this` comes back to the static callbacks as `self`.
  client_ = mosquitto_new(nullptr, true, this);
  if (client_ == nullptr) throw std::runtime_error("mosquitto_new failed");
  mosquitto_username_pw_set(client_, user.c_str(), password.c_str());
  mosquitto_message_callback_set(client_, &MqttSubscriber::OnMessage);
  mosquitto_subscribe_callback_set(client_, &MqttSubscriber::OnSubscribe);
  if (!cafile.empty() &&
      mosquitto_tls_set(client_, cafile.c_str(), nullptr, nullptr, nullptr, nullptr) != MOSQ_ERR_SUCCESS)
    throw std::runtime_error("subscriber TLS set-up failed");
  if (mosquitto_connect(client_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS)
    throw std::runtime_error("subscriber cannot connect");
  mosquitto_loop_start(client_);
  mosquitto_subscribe(client_, nullptr, filter.c_str(), 0);
  // The acknowledgement may arrive before this lock is taken. It is not lost, since the wait tests
  // subscribed_ rather than relying on the notification.
  platform::MutexLock lock(mu_);
  if (!cv_.WaitFor(mu_, std::chrono::seconds(10), [this]() NO_THREAD_SAFETY_ANALYSIS { return subscribed_; }))
    throw std::runtime_error("subscription not acknowledged");
}

MqttSubscriber::~MqttSubscriber() {
  mosquitto_disconnect(client_);
  // Joined before the client is destroyed and before the members go, so no callback can touch mu_
  // or messages_ afterwards.
  mosquitto_loop_stop(client_, true);
  mosquitto_destroy(client_);
}

void MqttSubscriber::OnSubscribe(struct mosquitto*, void* self, int, int, const int*) {
  auto* s = static_cast<MqttSubscriber*>(self);
  platform::MutexLock lock(s->mu_);
  s->subscribed_ = true;
  s->cv_.NotifyAll();
}

void MqttSubscriber::OnMessage(struct mosquitto*, void* self, const struct mosquitto_message* msg) {
  auto* s = static_cast<MqttSubscriber*>(self);
  ReceivedMessage m;
  m.topic = msg->topic;
  // The payload is counted bytes without a terminator. An empty one leaves m.payload as "".
  if (msg->payloadlen > 0) m.payload.assign(static_cast<const char*>(msg->payload), static_cast<size_t>(msg->payloadlen));
  m.retain = msg->retain;
  m.at = std::chrono::steady_clock::now();
  platform::MutexLock lock(s->mu_);
  s->messages_.push_back(std::move(m));
  s->cv_.NotifyAll();
}

std::vector<ReceivedMessage> MqttSubscriber::messages() const {
  platform::MutexLock lock(mu_);
  return messages_;
}

std::optional<ReceivedMessage> MqttSubscriber::WaitFor(
    const std::string& topic, std::chrono::milliseconds timeout,
    const std::function<bool(const ReceivedMessage&)>& pred) {
  platform::MutexLock lock(mu_);
  std::optional<ReceivedMessage> found;
  // The condition runs with mu_ held (CondVar's promise), which the
  // analysis cannot follow into the lambda.
  cv_.WaitFor(mu_, timeout, [&]() NO_THREAD_SAFETY_ANALYSIS {
    // Scans from the oldest message, so one that arrived before the call matches too, and a
    // repeated call finds the same one until Clear.
    for (const auto& m : messages_) {
      if (m.topic == topic && (!pred || pred(m))) {
        found = m;
        return true;
      }
    }
    return false;
  });
  return found;
}

size_t MqttSubscriber::Count(const std::string& topic) const {
  platform::MutexLock lock(mu_);
  size_t n = 0;
  for (const auto& m : messages_) n += m.topic == topic;
  return n;
}

void MqttSubscriber::Publish(const std::string& topic, const std::string& payload, bool retain) {
  int mid = 0;
  mosquitto_publish(client_, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 0, retain);
}

void MqttSubscriber::Clear() {
  platform::MutexLock lock(mu_);
  messages_.clear();
}

}  // namespace testing_support
