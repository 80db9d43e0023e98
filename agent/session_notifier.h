// The agent's desktop notifier. Run by root, it shows a notification on
// every logged-in graphical session of the machine (platform's
// GraphicalSessionBuses: the login sessions and the users' session
// processes), each time in a child that runs as the session's user
// (notification_child.h): root never speaks on a user's bus. Run by a user
// itself, it shows it on that user's own session bus. A session without a
// notification server, or without a bus, is skipped with one log line.
//
// What becomes of a notification (an action invoked, the notification
// closed and why) is published, not retained, on NotifyEventTopic as
// {"id": <the request's id>, "action": "<id>" | null, "closed": "<reason>" | null}:
// an action's event has "closed" null, a close's "action" null. The
// children listen for their own notification only, each for at most its
// timeout and kListenGrace besides, and at most kMaxListening at a time;
// past that a notification is still shown but its answers are not awaited
// (said in the log).
//
// The children's environment is made afresh: the session's bus address and
// runtime folder, HOME, USER, LOGNAME, PATH and LANG; nothing of the
// agent's own (no broker password).
//
// Thread-safe: Deliver runs on the message worker; one thread of the
// notifier's own reads the children's answers.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "agent/desktop_notifier.h"
#include "agent/env.h"

namespace agent {

inline constexpr int kMaxListening = 32;
inline constexpr std::chrono::seconds kListenGrace{60};

struct SessionNotifierSetup {
  // Where the sessions are found (platform/desktop_sessions.h); used when
  // the agent runs as root.
  std::string proc_root = "/proc";
  std::string sessions_root = "/run/systemd/sessions";
  std::string runtime_root = "/run/user";
  // The program started as the child (our own executable).
  std::string program;
  // True when the agent runs as root: the sessions of every user, each
  // child as its user. False: our own session bus only.
  bool every_session = true;
  // Our own bus (DBUS_SESSION_BUS_ADDRESS) and runtime folder
  // (XDG_RUNTIME_DIR), for an agent run by a user.
  std::string own_bus_address;
  std::string own_runtime_dir;
  // How long the children (started together) may take to say whether they
  // showed the notification: the longest a delivery holds the message
  // worker, well within the handlers' stall limit.
  std::chrono::milliseconds answer_timeout{15000};
  // How much longer than its timeout a notification's answers are awaited.
  std::chrono::milliseconds listen_grace{kListenGrace};
};

// The notifier; nothing on Windows, where "notify" shows a message box.
// `env` must outlive it.
std::unique_ptr<DesktopNotifier> MakeSessionNotifier(const Env& env, SessionNotifierSetup setup);

}  // namespace agent
