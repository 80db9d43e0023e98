#include "agent/ordered_json.h"

#include <cstdio>

#include "platform/number_text.h"

namespace agent {

namespace {

void AppendU(std::string& out, unsigned unit) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u%04x", unit);
  out += buf;
}

// Decodes one UTF-8 sequence at `i`; returns U+FFFD for a malformed one.
char32_t DecodeUtf8(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  int len = c >= 0xF0 && c < 0xF8 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  // The test for 3 above also catches bytes from 0xF8 up, which start no valid sequence.
  if (c >= 0xF8) len = 0;
  if (len == 0 || i + static_cast<size_t>(len) > s.size()) {
    ++i;
    return 0xFFFD;
  }
  // Keeps the lead byte's payload bits: for C3 A9 the mask is 0x1F, leaving 3, and the loop makes
  // it 0xE9.
  char32_t cp = c & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
    if ((cc & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  i += static_cast<size_t>(len);
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0xFFFD;
  return cp;
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20) AppendU(out, c);
          else out += static_cast<char>(c);
      }
      continue;
    }
    char32_t cp = DecodeUtf8(text, i);
    if (cp > 0xFFFF) {
      cp -= 0x10000;
      AppendU(out, 0xD800 + static_cast<unsigned>(cp >> 10));
      AppendU(out, 0xDC00 + static_cast<unsigned>(cp & 0x3FF));
    } else {
      AppendU(out, static_cast<unsigned>(cp));
    }
  }
  out += '"';
  return out;
}

std::string ToOrderedJson(const OrderedRecord& record) {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : record) {
    if (!first) out += ", ";
    first = false;
    out += JsonString(key);
    out += ": ";
    if (auto* s = std::get_if<std::string>(&value)) out += JsonString(*s);
    else if (auto* n = std::get_if<long long>(&value)) out += std::to_string(*n);
    else out += platform::FormatNumber(std::get<double>(value));
  }
  out += "}";
  return out;
}

void SetOrdered(OrderedRecord& record, const std::string& key, JsonScalar value) {
  for (auto& entry : record) {
    if (entry.first == key) {
      // Replaces the value in place, so a key set again keeps its original position.
      entry.second = std::move(value);
      return;
    }
  }
  record.emplace_back(key, std::move(value));
}

}  // namespace agent
