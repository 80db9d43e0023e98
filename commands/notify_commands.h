// "notify": a message for the people at the machine. Its members: "message"
// (text, at most kMaxNotifyMessage bytes), "title" (text, at most
// kMaxNotifyTitle bytes; "relaymon" when absent), "actions" (at most four
// {"id": ..., "label": ...} of text, ids distinct), "timeout" (whole
// seconds, 0 for until dismissed; the server's own when absent),
// "urgency" ("low", "normal" or "critical") and "id" (text or a whole
// number that the answers carry; made up when absent).
//
// On Windows the message is a message box that does not hold up the agent
// (at most four open, as the Windows facilities keep them); its only
// button is OK and it sends no answer: a message box cannot carry buttons
// of the caller's own. Elsewhere the Env's desktop notifier shows it on
// the graphical sessions and publishes the answers.
//
// A value that is not as described is refused with a warning in the log
// naming what is wrong, before anything is shown.
//
// Thread-safe: run on the message worker.
#pragma once

#include <cstddef>

#include "agent/desktop_notifier.h"
#include "agent/env.h"
#include "commands/command_message.h"

namespace commands {

inline constexpr size_t kMaxNotifyMessage = 4096;
inline constexpr size_t kMaxNotifyTitle = 256;
inline constexpr size_t kMaxNotifyActions = 4;
inline constexpr size_t kMaxNotifyWord = 64;  // an action's id or label, the id of the message
inline constexpr int kMaxNotifyTimeout = 86400;

void handle_notify(const CommandMessage& msg, const agent::Env& env);

// The request `msg` describes. Throws CommandError, after the warning,
// for a value it refuses.
agent::NotificationRequest ReadNotification(const CommandMessage& msg, const agent::Env& env);

}  // namespace commands
