/*
 * Turns a message into a checked notification request and gives it to a Windows message box or to
 * the desktop notifier. ReadNotification passes each member it finds through a reader of its own,
 * and the first unfit value throws out of RefuseNotify, so delivery never sees a partly checked
 * request. A notification that is valid but cannot be shown is only logged, and the handler
 * returns normally.
 */
#include "commands/notify_commands.h"

#include <set>
#include <string>

#include "commands/command_error.h"
#include "commands/utf8_text.h"

namespace commands {

namespace {

using json = nlohmann::json;

constexpr unsigned kInformationIconOk = 0x40 | 0x10000;  // information icon, OK, in front
constexpr const char* kDefaultTitle = "relaymon";

// Being [[noreturn]], it lets ReadUrgency and ReadId end in a refusal without returning a value.
[[noreturn]] void RefuseNotify(const agent::Env& env, const std::string& why) {
  const std::string line = "Refused notify: " + why;
  env.writeLog(line, "WARNING");
  throw CommandError(line);
}

// The text of member `name` of `holder`, checked: text, well-formed UTF-8
// without NUL (a D-Bus string cannot hold one), at most `limit` bytes and,
// with `nonempty`, not empty.
std::string CheckedText(const agent::Env& env, const json& value, const std::string& name, size_t limit,
                        bool nonempty) {
  if (!value.is_string()) RefuseNotify(env, name + " is not text");
  const std::string& text = value.get_ref<const std::string&>();
  if (!IsValidUtf8(text)) RefuseNotify(env, name + " is not UTF-8");
  if (text.find('\0') != std::string::npos) RefuseNotify(env, name + " holds a NUL character");
  // The limit counts bytes, not characters: with 64 allowed, 32 two-byte letters fit and 33 do
  // not.
  if (text.size() > limit)
    RefuseNotify(env, name + " has " + std::to_string(text.size()) + " bytes, more than " + std::to_string(limit));
  if (nonempty && text.empty()) RefuseNotify(env, name + " is empty");
  return text;
}

std::vector<std::pair<std::string, std::string>> ReadActions(const agent::Env& env, const json& value) {
  if (!value.is_array()) RefuseNotify(env, "actions is not a list");
  if (value.size() > kMaxNotifyActions)
    RefuseNotify(env, "actions has " + std::to_string(value.size()) + " entries, more than " +
                          std::to_string(kMaxNotifyActions));
  std::vector<std::pair<std::string, std::string>> actions;
  std::set<std::string> ids;
  for (const json& entry : value) {
    // With both keys present, a size of 2 means there are no others, so an action with an extra
    // key is refused rather than shown without it. The object test comes first because the later
    // ones rely on it.
    if (!entry.is_object() || !entry.contains("id") || !entry.contains("label") || entry.size() != 2)
      RefuseNotify(env, "an action is not {\"id\": ..., \"label\": ...}");
    std::string id = CheckedText(env, entry["id"], "an action id", kMaxNotifyWord, true);
    std::string label = CheckedText(env, entry["label"], "an action label", kMaxNotifyWord, true);
    // The set keeps its own copy of the id, which the next step moves from. Insertion fails for a
    // repeated id, which could not tell two actions apart.
    if (!ids.insert(id).second) RefuseNotify(env, "action id \"" + id + "\" is given twice");
    actions.emplace_back(std::move(id), std::move(label));
  }
  return actions;
}

// The JSON type decides, not the value: 5 is accepted, while 5.0 and "5" are refused.
int ReadTimeout(const agent::Env& env, const json& value) {
  if (!value.is_number_integer()) RefuseNotify(env, "timeout is not a whole number of seconds");
  const auto seconds = value.get<long long>();
  // An unsigned number too large for long long arrives here as a negative one
  // (18446744073709551615 becomes -1) and fails the lower bound. Past this check the value is at
  // most 86400, so the cast to int loses nothing.
  if (seconds < 0 || seconds > kMaxNotifyTimeout)
    RefuseNotify(env, "timeout " + std::to_string(seconds) + " is not within 0 to " +
                          std::to_string(kMaxNotifyTimeout) + " seconds");
  return static_cast<int>(seconds);
}

// A JSON value that is not text equals none of these words, so it needs no type check of its own.
// The match is exact: "Low" is refused.
agent::Urgency ReadUrgency(const agent::Env& env, const json& value) {
  if (value == "low") return agent::Urgency::kLow;
  if (value == "normal") return agent::Urgency::kNormal;
  if (value == "critical") return agent::Urgency::kCritical;
  RefuseNotify(env, "urgency is not low, normal or critical");
}

// Returns JSON rather than text so that the id keeps its type: 7 and "7" stay different.
json ReadId(const agent::Env& env, const json& value) {
  if (value.is_number_integer()) return value;
  if (value.is_string()) return CheckedText(env, value, "id", kMaxNotifyWord, true);
  RefuseNotify(env, "id is neither text nor a whole number");
}

}  // namespace

// Only `message` is required, and it may be empty. An absent optional member leaves its field as
// NotificationRequest initialises it.
agent::NotificationRequest ReadNotification(const CommandMessage& msg, const agent::Env& env) {
  agent::NotificationRequest request;
  const json* message = msg.Other("message");
  if (message == nullptr) RefuseNotify(env, "no message");
  request.message = CheckedText(env, *message, "message", kMaxNotifyMessage, false);
  const json* title = msg.Other("title");
  // The default stands in for an absent title only; a title given as "" stays empty.
  request.title = title ? CheckedText(env, *title, "title", kMaxNotifyTitle, false) : kDefaultTitle;
  if (const json* actions = msg.Other("actions")) request.actions = ReadActions(env, *actions);
  if (const json* timeout = msg.Other("timeout")) request.timeout_seconds = ReadTimeout(env, *timeout);
  if (const json* urgency = msg.Other("urgency")) request.urgency = ReadUrgency(env, *urgency);
  if (const json* id = msg.Other("id")) request.id = ReadId(env, *id);
  return request;
}

void handle_notify(const CommandMessage& msg, const agent::Env& env) {
  // The whole message is read before the system is looked at, so a bad timeout or urgency is
  // refused on Windows too, though the message box uses neither.
  const agent::NotificationRequest request = ReadNotification(msg, env);
  if (env.identity.windows()) {
    if (!request.actions.empty())
      env.writeLog("Notification actions are not offered on Windows: its message box has only OK", "INFO");
    if (!env.windows->ShowMessageBox(request.message, request.title, kInformationIconOk))
      env.writeLog("Notification not shown: too many message boxes are open", "WARNING");
    return;
  }
  if (env.notifier == nullptr) {
    env.writeLog("Notification not shown: no desktop notifier runs", "WARNING");
    return;
  }
  env.notifier->Deliver(request);
}

}  // namespace commands
