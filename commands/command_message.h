// CommandMessage: the JSON object received on the machine's command topic:
// its six optional members (action, cmd, target, status, command,
// cmd_line), each kept with its printed form, which every command reports,
// and the other members, which a command of its own reads (Other).
//
// Printed form of a value: text unchanged; whole numbers in decimal digits
// (also those too large for a machine integer, exactly as written); other
// numbers in the shortest round-trip text with at least one digit after the
// point (1e2 -> "100.0"); true/false -> "True"/"False"; null -> "None";
// arrays and objects as compact JSON.
//
// Thread-safe: a value type; Parse is a pure function.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace commands {

enum class Member { action, cmd, target, status, command, cmd_line };

// The six members in the order they are reported.
inline constexpr std::array<Member, 6> kMembers = {Member::action,  Member::cmd,
                                                   Member::target,  Member::status,
                                                   Member::command, Member::cmd_line};

// The member's name in the JSON object ("cmd_line", ...).
std::string_view MemberName(Member m);

struct MemberValue {
  nlohmann::json value;
  std::string printed;  // the printed form
  bool is_text() const { return value.is_string(); }
};

// The printed form of a JSON value (see above; raw integer text aside).
std::string PrintedForm(const nlohmann::json& value);

class CommandMessage {
 public:
  // Decodes a payload: strict UTF-8 (one leading byte-order mark allowed),
  // then JSON; with duplicate members the last one counts. A payload that is
  // JSON but not an object gives a message whose members are all absent.
  // Throws CommandError for bytes that are not UTF-8, text that is not JSON,
  // or nesting deeper than the parser accepts.
  static CommandMessage Parse(std::string_view payload);

  bool is_object() const { return is_object_; }
  const std::optional<MemberValue>& Get(Member m) const;

  // The printed form of a member; throws CommandError when it is absent.
  const std::string& Printed(Member m) const;
  // The member's text; throws CommandError when absent or not text.
  const std::string& Text(Member m) const;
  // True when the member is present, text, and exactly `word`.
  bool Is(Member m, std::string_view word) const;

  // A member other than the six, or nullptr when the object has none of
  // that name (or the payload was no object).
  const nlohmann::json* Other(std::string_view name) const;

  // For tests and callers building messages by hand.
  void Set(Member m, nlohmann::json value);

 private:
  bool is_object_ = false;
  std::array<std::optional<MemberValue>, 6> members_;
  nlohmann::json others_ = nlohmann::json::object();
};

}  // namespace commands
