// The program that shows one notification in one desktop session: the
// agent starts its own executable with kNotificationChildOption as the
// session's user, writes the request to its standard input as one JSON
// object, and reads what became of the notification from its standard
// output, one JSON object a line:
//
//   in:  {"title": s, "message": s, "actions": [[id, label], ...],
//         "urgency": 0|1|2, "expire_ms": n (-1: the server's), "listen_ms": n}
//   out: {"shown": <server id>} | {"absent": true} (no notification server)
//        | {"failed": "<why>"}, then, while listening,
//        {"action": "<id>"} for each action invoked and
//        {"closed": "expired"|"dismissed"|"closed"|"undefined"} last.
//
// The texts go to the session bus as D-Bus strings; nothing of them is
// ever put on a command line or read by a shell. The child ends when the
// notification closes, when its time to listen is over, or when the bus
// goes away.
//
// Thread-safety: the child's own, single thread.
#pragma once

#include <iosfwd>
#include <string>

#include "agent/desktop_notifier.h"

namespace agent {

inline constexpr const char* kNotificationChildOption = "--desktop-notification-child";

// The request's line for the child (with its newline).
std::string NotificationChildRequest(const NotificationRequest& request, long long listen_ms);

// Runs the child on `in` and `out` against the bus at `bus_address`;
// returns the exit status (0 when shown, 1 otherwise).
int RunNotificationChild(std::istream& in, std::ostream& out, const std::string& bus_address);

}  // namespace agent
