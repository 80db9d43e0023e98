// RecordingPublisher: a Publisher for unit tests that keeps every publish
// (topic, payload, retain flag) and, like the real client, refuses topics
// holding the wildcards "+" or "#". It can also be told to refuse every
// publish, or those on one topic. Subscriptions are recorded too, each with
// the number of publishes attempted before it.
//
// Thread-safe.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "agent/publisher.h"
#include "platform/mutex.h"

namespace testing_support {

struct PublishedMessage {
  std::string topic;
  std::string payload;
  bool retain = false;
  bool accepted = true;  // false: the publish was refused
  bool operator==(const PublishedMessage&) const = default;
};

struct Subscription {
  std::string topic;
  size_t after_attempts = 0;  // publishes attempted before the subscription
  bool operator==(const Subscription&) const = default;
};

class RecordingPublisher : public agent::Publisher {
 public:
  bool publish(const std::string& topic, const std::string& payload, bool retain) override;
  bool subscribe(const std::string& topic) override;

  // Every publish attempted, refused ones included, in order.
  std::vector<PublishedMessage> attempts() const;
  // Only the publishes that were accepted.
  std::vector<PublishedMessage> published() const;
  std::vector<Subscription> subscriptions() const;

  void RefuseAll(bool refuse);
  void RefuseTopic(const std::string& topic);
  // Refuses the next `count` publishes, whatever their topic.
  void RefuseNext(int count);
  void Clear();

 private:
  mutable platform::Mutex mu_;
  std::vector<PublishedMessage> attempts_ GUARDED_BY(mu_);
  std::vector<Subscription> subscriptions_ GUARDED_BY(mu_);
  bool refuse_all_ GUARDED_BY(mu_) = false;
  std::set<std::string> refused_topics_ GUARDED_BY(mu_);
  int refuse_next_ GUARDED_BY(mu_) = 0;
};

}  // namespace testing_support
