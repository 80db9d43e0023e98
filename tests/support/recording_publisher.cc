/*
 * Stands in for a publisher by recording each attempt together with the verdict it returned. The
 * Refuse methods set up that verdict beforehand, and publish decides and records under one lock,
 * so the order of attempts_ is the order of decisions.
 */
#include "tests/support/recording_publisher.h"

namespace testing_support {

bool RecordingPublisher::publish(const std::string& topic, const std::string& payload, bool retain) {
  platform::MutexLock lock(mu_);
  bool accepted = !refuse_all_ && refuse_next_ == 0 && refused_topics_.count(topic) == 0 &&
                  topic.find_first_of("+#") == std::string::npos;
  // Uses up one refusal even if the topic was refused anyway: after RefuseNext(1), the first
  // publish fails and brings the counter to 0.
  if (refuse_next_ > 0) --refuse_next_;
  attempts_.push_back({topic, payload, retain, accepted});
  return accepted;
}

bool RecordingPublisher::subscribe(const std::string& topic) {
  platform::MutexLock lock(mu_);
  subscriptions_.push_back({topic, attempts_.size()});
  return true;
}

std::vector<Subscription> RecordingPublisher::subscriptions() const {
  platform::MutexLock lock(mu_);
  return subscriptions_;
}

std::vector<PublishedMessage> RecordingPublisher::attempts() const {
  platform::MutexLock lock(mu_);
  return attempts_;
}

std::vector<PublishedMessage> RecordingPublisher::published() const {
  platform::MutexLock lock(mu_);
  std::vector<PublishedMessage> out;
  for (const auto& m : attempts_)
    if (m.accepted) out.push_back(m);
  return out;
}

void RecordingPublisher::RefuseAll(bool refuse) {
  platform::MutexLock lock(mu_);
  refuse_all_ = refuse;
}

void RecordingPublisher::RefuseTopic(const std::string& topic) {
  platform::MutexLock lock(mu_);
  refused_topics_.insert(topic);
}

void RecordingPublisher::RefuseNext(int count) {
  platform::MutexLock lock(mu_);
  refuse_next_ = count;
}

void RecordingPublisher::Clear() {
  platform::MutexLock lock(mu_);
  attempts_.clear();
  // The refusal settings survive, while after_attempts counts from 0 again.
  subscriptions_.clear();
}

}  // namespace testing_support
