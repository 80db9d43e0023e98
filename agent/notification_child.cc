/*
 * Carries one notification request from the agent to a session bus and reports what became of it.
 * One half turns the request into a single JSON line; the other, run in the child, parses that
 * line, connects to the bus, shows the notification and writes one JSON line per outcome. A
 * standard exception at any step becomes a "failed" line and status 1, even after "shown" has been
 * written.
 */
#include "agent/notification_child.h"

#include <chrono>
#include <istream>
#include <ostream>

#include <nlohmann/json.hpp>

#include "platform/dbus_connection.h"
#include "platform/desktop_notifications.h"

namespace agent {

namespace {

using json = nlohmann::json;
using Clock = platform::DbusConnection::Clock;

// The most the request may take: the texts' limits leave it far below.
constexpr size_t kMaxRequest = 64 * 1024;
constexpr auto kBusTimeout = std::chrono::seconds(10);

// Flushed line by line, because the reader needs each outcome while the child is still listening.
// Invalid UTF-8 is replaced rather than making dump() throw, which matters for an error text cut
// at 300 bytes in mid-character.
void Say(std::ostream& out, const json& line) {
  out << line.dump(-1, ' ', false, json::error_handler_t::replace) << "\n" << std::flush;
}

}  // namespace

std::string NotificationChildRequest(const NotificationRequest& request, long long listen_ms) {
  json actions = json::array();
  for (const auto& [id, label] : request.actions) actions.push_back(json::array({id, label}));
  int urgency = 1;
  if (request.urgency == Urgency::kLow) urgency = 0;
  if (request.urgency == Urgency::kCritical) urgency = 2;
  // A timeout of 5 gives 5000, 0 stays 0, and an absent one gives -1.
  const long long expire_ms = request.timeout_seconds ? *request.timeout_seconds * 1000LL : -1;
  json line = {{"title", request.title}, {"message", request.message}, {"actions", actions},
               {"urgency", urgency},     {"expire_ms", expire_ms},     {"listen_ms", listen_ms}};
  // dump() escapes line breaks within the texts, so the only raw newline is the one that ends the
  // request.
  return line.dump() + "\n";
}

int RunNotificationChild(std::istream& in, std::ostream& out, const std::string& bus_address) {
  try {
    std::string text;
    char c;
    while (text.size() <= kMaxRequest && in.get(c) && c != '\n') text += c;
    if (text.size() > kMaxRequest) throw std::runtime_error("the request is too large");
    const json request = json::parse(text);
    platform::DesktopNotification n;
    n.app_name = "relaymon";
    n.summary = request.at("title").get<std::string>();
    n.body = request.at("message").get<std::string>();
    for (const auto& action : request.at("actions"))
      n.actions.emplace_back(action.at(0).get<std::string>(), action.at(1).get<std::string>());
    n.urgency = static_cast<platform::NotificationUrgency>(request.at("urgency").get<int>() & 3);
    n.expire_timeout_ms = static_cast<int32_t>(request.at("expire_ms").get<long long>());
    const long long listen_ms = request.at("listen_ms").get<long long>();

    if (bus_address.empty()) throw std::runtime_error("no session bus address");
    // One deadline for the connection, the subscription and the call.
    const auto shown_by = Clock::now() + kBusTimeout;
    platform::DbusConnection bus = platform::DbusConnection::Open(bus_address, shown_by);
    platform::NotificationsClient client(bus);
    // Must come before Notify, or the signal of a notification that closes at once could be
    // missed.
    if (listen_ms > 0) client.Subscribe(shown_by);
    const std::optional<uint32_t> id = client.Notify(n, shown_by);
    if (!id) {
      Say(out, {{"absent", true}});
      return 1;
    }
    Say(out, {{"shown", *id}});
    // Counted from the moment of showing, so a slow connection does not shorten the listening
    // time.
    const auto end = Clock::now() + std::chrono::milliseconds(listen_ms);
    while (listen_ms > 0) {
      std::optional<platform::NotificationSignal> s = client.NextSignal(end);
      if (!s) break;
      if (s->id != *id) continue;  // another program's notification
      if (s->action) {
        Say(out, {{"action", *s->action}});
        continue;
      }
      Say(out, {{"closed", platform::CloseReasonName(*s->reason)}});
      break;
    }
    return 0;
  } catch (const std::exception& e) {
    Say(out, {{"failed", std::string(e.what()).substr(0, 300)}});
    return 1;
  }
}

}  // namespace agent
