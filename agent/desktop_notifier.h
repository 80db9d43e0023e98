// DesktopNotifier: where a checked "notify" command goes to be shown on the
// machine's desktops, and NotificationRequest, what it shows. The agent's
// own notifier (session_notifier.h) delivers to the logged-in graphical
// sessions and publishes what became of each notification; tests put a
// recording one in the Env.
//
// Thread-safe: implementations are called from the message worker and
// must allow their own threads besides.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace agent {

enum class Urgency { kLow, kNormal, kCritical };

struct NotificationRequest {
  std::string title;
  std::string message;
  std::vector<std::pair<std::string, std::string>> actions;  // id, label
  std::optional<int> timeout_seconds;                        // nothing: the server's own; 0: until dismissed
  Urgency urgency = Urgency::kNormal;
  nlohmann::json id;  // the command's id (text or number), or null: one is made up
};

class DesktopNotifier {
 public:
  virtual ~DesktopNotifier() = default;
  // Shows the notification where it can and logs where it could not;
  // never throws for an undeliverable notification.
  virtual void Deliver(const NotificationRequest& request) = 0;
};

}  // namespace agent
