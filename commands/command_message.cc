/*
 * Turns payload bytes into a CommandMessage. Parse checks the encoding, lets the parser's events
 * drive Builder, then moves the six known members from the finished root into their slots and
 * leaves the rest for Other. Set derives each printed form from its value, and Parse afterwards
 * replaces that form where Builder kept the digits of an oversized whole number. Printed and Text
 * throw on an absent member, while Get, Is and Other show absence in their result.
 */
#include "commands/command_message.h"

#include <map>
#include <vector>

#include "commands/command_error.h"
#include "commands/utf8_text.h"
#include "platform/number_text.h"

namespace commands {

namespace {

using json = nlohmann::json;

// Deeper nesting than this is refused: printing or tearing down an absurdly
// deep value would exhaust the message worker's stack.
constexpr size_t kMaxDepth = 256;

// Builds the parsed value from the parser's events. Unlike the stock
// builder it limits nesting, and it keeps the raw text of whole numbers too
// large for a machine integer that stand directly in the top-level object,
// so that they print exactly as written.
class Builder : public nlohmann::json_sax<json> {
 public:
  json root;
  std::map<std::string, std::string> raw_integers;  // member name -> digits

  bool null() override { return Add(json(nullptr)); }
  bool boolean(bool v) override { return Add(json(v)); }
  bool number_integer(number_integer_t v) override { return Add(json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return Add(json(v)); }
  bool number_float(number_float_t v, const string_t& text) override {
    // The parser reports a whole number that fits neither 64-bit type as a float. Text without a
    // point or exponent marks that case: 18446744073709551616 keeps its digits, 1e20 does not.
    bool whole = text.find_first_of(".eE") == std::string::npos;
    if (!Add(json(v))) return false;
    // Recorded after Add, because Place erases any digits stored under this key. A stack of one
    // object means the member belongs to the top level.
    if (whole && stack_.size() == 1 && stack_.back()->is_object()) raw_integers[key_] = text;
    return true;
  }
  bool string(string_t& v) override { return Add(json(std::move(v))); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return Open(json::object()); }
  bool key(string_t& k) override {
    key_ = k;
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(json::array()); }
  bool end_array() override { return Close(); }
  // Returning false makes sax_parse fail, so Parse throws its own CommandError instead of a
  // library exception.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // Places `v` in the container being built (or as the root) and returns it.
  json* Place(json v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    // A member given twice: the last value counts.
    if (stack_.size() == 1) raw_integers.erase(key_);
    json& slot = parent[key_];
    slot = std::move(v);
    return &slot;
  }
  bool Add(json v) {
    Place(std::move(v));
    return true;
  }
  bool Open(json container) {
    // With 256 containers open, the next one stops the parse, and Parse reports it like malformed
    // JSON.
    if (stack_.size() >= kMaxDepth) return false;
    stack_.push_back(Place(std::move(container)));
    return true;
  }
  bool Close() {
    stack_.pop_back();
    return true;
  }

  // Each pointer leads into its parent's storage. It stays valid because a parent gains no further
  // element until the child above it has been closed and popped.
  std::vector<json*> stack_;  // containers being filled, innermost last
  // The latest member name. Nested keys may overwrite it, since a container is placed under its
  // own name before its members arrive.
  std::string key_;
};

}  // namespace

std::string_view MemberName(Member m) {
  switch (m) {
    case Member::action: return "action";
    case Member::cmd: return "cmd";
    case Member::target: return "target";
    case Member::status: return "status";
    case Member::command: return "command";
    case Member::cmd_line: return "cmd_line";
  }
  return "";
}

std::string PrintedForm(const json& value) {
  switch (value.type()) {
    case json::value_t::string: return value.get_ref<const std::string&>();
    case json::value_t::boolean: return value.get<bool>() ? "True" : "False";
    case json::value_t::null: return "None";
    case json::value_t::number_integer: return std::to_string(value.get<std::int64_t>());
    case json::value_t::number_unsigned: return std::to_string(value.get<std::uint64_t>());
    case json::value_t::number_float: return platform::FormatNumber(value.get<double>());
    default: return value.dump();
  }
}

CommandMessage CommandMessage::Parse(std::string_view payload) {
  if (!IsValidUtf8(payload)) throw CommandError("payload is not UTF-8");
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (payload.substr(0, kBom.size()) == kBom) payload.remove_prefix(kBom.size());
  Builder builder;
  // The last argument demands that the whole input be used, so text after the JSON value fails
  // too.
  if (!json::sax_parse(payload.begin(), payload.end(), &builder, json::input_format_t::json, true))
    throw CommandError("payload is not JSON");
  CommandMessage msg;
  if (!builder.root.is_object()) return msg;
  msg.is_object_ = true;
  for (Member m : kMembers) {
    auto it = builder.root.find(std::string(MemberName(m)));
    if (it == builder.root.end()) continue;
    // Set has to come first: it creates the slot whose printed form the raw digits then replace.
    msg.Set(m, std::move(*it));
    auto raw = builder.raw_integers.find(std::string(MemberName(m)));
    if (raw != builder.raw_integers.end()) msg.members_[static_cast<size_t>(m)]->printed = raw->second;
    // Removes the moved-from entry, so Other finds none of the six names in a parsed message.
    builder.root.erase(it);
  }
  msg.others_ = std::move(builder.root);
  return msg;
}

const std::optional<MemberValue>& CommandMessage::Get(Member m) const {
  return members_[static_cast<size_t>(m)];
}

const std::string& CommandMessage::Printed(Member m) const {
  const auto& v = Get(m);
  if (!v) throw CommandError(std::string(MemberName(m)) + " not set");
  return v->printed;
}

// The reference points into the message and must not outlive it or a later Set of the same member.
const std::string& CommandMessage::Text(Member m) const {
  const auto& v = Get(m);
  if (!v) throw CommandError(std::string(MemberName(m)) + " not set");
  if (!v->is_text()) throw CommandError(std::string(MemberName(m)) + " is not text");
  return v->value.get_ref<const std::string&>();
}

// An absent or non-text member compares unequal instead of throwing: the number 5 does not match
// the word "5".
bool CommandMessage::Is(Member m, std::string_view word) const {
  const auto& v = Get(m);
  return v && v->is_text() && v->value.get_ref<const std::string&>() == word;
}

const json* CommandMessage::Other(std::string_view name) const {
  auto it = others_.find(std::string(name));
  return it == others_.end() ? nullptr : &*it;
}

void CommandMessage::Set(Member m, json value) {
  MemberValue mv;
  // Formatted before the move below, which empties `value`.
  mv.printed = PrintedForm(value);
  mv.value = std::move(value);
  members_[static_cast<size_t>(m)] = std::move(mv);
}

}  // namespace commands
