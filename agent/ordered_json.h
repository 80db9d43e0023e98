// The JSON text of an insertion-ordered record (the router status record and
// the Windows report): "{" members "}" joined by ", ", each `"key": value`;
// texts as JSON strings with RFC 8259 escapes and every non-ASCII character
// as a lower-case \uXXXX escape (surrogate pairs beyond U+FFFF); integers in
// decimal; fractions in the shortest round-trip number text.
//
// Thread-safe: pure functions.
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace agent {

using JsonScalar = std::variant<std::string, long long, double>;
using OrderedRecord = std::vector<std::pair<std::string, JsonScalar>>;

std::string JsonString(std::string_view text);
std::string ToOrderedJson(const OrderedRecord& record);

// Sets `key` in `record`: replaces the value in place, or appends a new key.
void SetOrdered(OrderedRecord& record, const std::string& key, JsonScalar value);

}  // namespace agent
