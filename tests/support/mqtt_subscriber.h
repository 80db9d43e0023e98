// MqttSubscriber: a test client that subscribes to a topic filter on a real
// broker and keeps every message it receives (topic, payload, retain flag,
// time of arrival) for the test to wait on.
//
// Thread-safe: the client's network thread appends, the test thread reads.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

#include "platform/mutex.h"

namespace testing_support {

struct ReceivedMessage {
  std::string topic;
  std::string payload;
  bool retain = false;
  std::chrono::steady_clock::time_point at;  // when it arrived
};

class MqttSubscriber {
 public:
  // Connects and subscribes to `filter`; waits until the subscription is
  // acknowledged. Throws std::runtime_error when it cannot.
  // With `cafile`, the connection is TLS and the broker's certificate must
  // chain to that CA.
  MqttSubscriber(int port, const std::string& user, const std::string& password,
                 const std::string& filter = "#", const std::string& cafile = "");
  ~MqttSubscriber();

  std::vector<ReceivedMessage> messages() const;
  // Waits until a message on `topic` (satisfying `pred`, when given) has
  // arrived; returns it, or nothing after `timeout`.
  std::optional<ReceivedMessage> WaitFor(
      const std::string& topic, std::chrono::milliseconds timeout = std::chrono::seconds(10),
      const std::function<bool(const ReceivedMessage&)>& pred = nullptr);
  // Counts messages on `topic`.
  size_t Count(const std::string& topic) const;
  // Publishes with QoS 0 (retain as given) and waits until it is written out.
  void Publish(const std::string& topic, const std::string& payload, bool retain = false);
  void Clear();

 private:
  static void OnMessage(struct mosquitto*, void* self, const struct mosquitto_message* msg);
  static void OnSubscribe(struct mosquitto*, void* self, int, int, const int*);

  struct mosquitto* client_ = nullptr;
  mutable platform::Mutex mu_;
  platform::CondVar cv_;
  bool subscribed_ GUARDED_BY(mu_) = false;
  std::vector<ReceivedMessage> messages_ GUARDED_BY(mu_);
};

}  // namespace testing_support
