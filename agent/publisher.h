// Publisher: what every agent part needs from the broker session,
// publishing and subscribing with QoS 0. The daemon's session implements
// it; tests use a recording publisher.
//
// Thread-safe: implementations may be called from any thread.
#pragma once

#include <string>

namespace agent {

class Publisher {
 public:
  virtual ~Publisher() = default;
  // Publishes with QoS 0. Returns false only when the publish itself is
  // refused (a topic holding "+" or "#", say); a publish made while the
  // connection is down is lost without an error and returns true.
  virtual bool publish(const std::string& topic, const std::string& payload, bool retain) = 0;
  // Subscribes with QoS 0; false when the client refuses the request.
  virtual bool subscribe(const std::string& topic) = 0;
};

}  // namespace agent
