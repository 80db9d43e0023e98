// RecordingPublisher: a Publisher for unit tests that keeps every publish
// (topic, payload, retain flag) and, like the real client, refuses topics
// holding the wildcards "+" or "#". It can also be told to refuse every
// publish, or those on one topic.
//
// Thread-safe.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "agent/publisher.h"

namespace testing_support {

struct PublishedMessage {
  std::string topic;
  std::string payload;
  bool retain = false;
  bool accepted = true;  // false: the publish was refused
  bool operator==(const PublishedMessage&) const = default;
};

class RecordingPublisher : public agent::Publisher {
 public:
  bool publish(const std::string& topic, const std::string& payload, bool retain) override;

  // Every publish attempted, refused ones included, in order.
  std::vector<PublishedMessage> attempts() const;
  // Only the publishes that were accepted.
  std::vector<PublishedMessage> published() const;

  void RefuseAll(bool refuse);
  void RefuseTopic(const std::string& topic);
  // Refuses the next `count` publishes, whatever their topic.
  void RefuseNext(int count);
  void Clear();

 private:
  mutable std::mutex mu_;
  std::vector<PublishedMessage> attempts_;  // GUARDED_BY(mu_)
  bool refuse_all_ = false;                 // GUARDED_BY(mu_)
  std::set<std::string> refused_topics_;    // GUARDED_BY(mu_)
  int refuse_next_ = 0;                     // GUARDED_BY(mu_)
};

}  // namespace testing_support
