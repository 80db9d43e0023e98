/*
 * Turns one output's record into xrandr arguments, a config file block, a sort position, and a
 * comparison with another record. The constructor strips options that equal a default, so records
 * compare equal whether or not a default was spelled out. options_with_defaults puts the defaults
 * back for a given xrandr version before option_vector writes arguments. Keys in ignored_options
 * stay in the options map; filtered_options leaves them out for equality and for the config text.
 */
#include "lumaset/xrandr_output.h"

// The one-call MD5 of the library's low-level interface: lumaset links it
// from the static library, and this interface pulls in only the digest itself
// (the generic digest interface would bring the provider machinery along).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "lumaset/match_asterisk.h"
#include "lumaset/properties.h"
#include "lumaset/xrandr_version.h"

namespace lumaset {

// Kept apart from the 1.2 table so that options_with_defaults does not hand these two options to
// an older xrandr.
const Options XrandrOutput::XRANDR_13_DEFAULTS = {
    {"transform", "1,0,0,0,1,0,0,0,1"},
    {"panning", "0x0"},
};
const Options XrandrOutput::XRANDR_12_DEFAULTS = {
    {"reflect", "normal"},
    {"rotate", "normal"},
    {"gamma", "1.0:1.0:1.0"},
};
// Must stay the union of the two tables above: a default stripped through this table but absent
// from them would not be put back by options_with_defaults.
const Options XrandrOutput::XRANDR_DEFAULTS = {
    {"transform", "1,0,0,0,1,0,0,0,1"}, {"panning", "0x0"}, {"reflect", "normal"},
    {"rotate", "normal"},               {"gamma", "1.0:1.0:1.0"},
};
const std::string XrandrOutput::EDID_UNAVAILABLE = "--CONNECTED-BUT-EDID-UNAVAILABLE-";

namespace {

bool has_value(const OptionValue& v) { return v.has_value() && !v->empty(); }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads an optionally negative run of decimal digits; throws otherwise.
double read_pos_number(const std::string& text, const std::string& pos) {
  size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  // Reached for an empty part and for a lone minus, as in "x0" or "-x0".
  if (i == text.size()) throw std::invalid_argument("Invalid position `" + pos + "'");
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') throw std::invalid_argument("Invalid position `" + pos + "'");
  }
  try {
    return std::stod(text);
  } catch (const std::out_of_range&) {
    // The digit check leaves only the size to fail: a run of several hundred digits exceeds the
    // range of a double.
    throw std::invalid_argument("Invalid position `" + pos + "'");
  }
}

// Whether this EDID is a legacy digest and the other the EDID it might hash.
bool digest_matches(const std::string& digest, const std::string& full) {
  if (digest.size() != 32 || full.size() == 32 || full.starts_with(XrandrOutput::EDID_UNAVAILABLE)) {
    return false;
  }
  return true;
}

}  // namespace

std::string md5_of_hex(const std::string& hex) {
  if (hex.size() % 2 != 0) throw std::invalid_argument("Odd-length hexadecimal text");
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = hex_digit(hex[i]);
    int lo = hex_digit(hex[i + 1]);
    if (hi < 0 || lo < 0) throw std::invalid_argument("Non-hexadecimal text in EDID");
    // "af" gives 10 * 16 + 15 = 175, one byte for two digits.
    bytes += static_cast<char>(hi * 16 + lo);
  }
  unsigned char digest[MD5_DIGEST_LENGTH];
  const unsigned len = MD5_DIGEST_LENGTH;
  // The size is passed explicitly because EDID bytes may be zero, which would end a C string
  // early.
  MD5(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    // High half first, so the byte 0xd4 becomes "d4".
    out += digits[digest[i] >> 4];
    out += digits[digest[i] & 15];
  }
  return out;
}

XrandrOutput::XrandrOutput(std::string name, std::optional<std::string> edid_text, Options opts)
    : output(std::move(name)), edid(std::move(edid_text)), options(std::move(opts)) {
  remove_default_option_values();
}

// The constructor calls this once; options changed afterwards keep their defaults until it is
// called again.
void XrandrOutput::remove_default_option_values() {
  if (options.contains("off")) {
    if (options.size() > 1) options = Options{{"off", std::nullopt}};
    return;
  }
  for (const auto& [key, value] : XRANDR_DEFAULTS) {
    auto it = options.find(key);
    // Only an equal value goes: "rotate normal" is dropped, "rotate left" stays.
    if (it != options.end() && it->second == value) options.erase(it);
  }
}

std::string XrandrOutput::short_edid() const {
  if (!edid || edid->empty()) return "";
  const std::string& e = *edid;
  std::string head = e.substr(0, std::min<size_t>(5, e.size()));
  // Head and tail may overlap in a short text: "abcdefg" gives "abcde..cdefg", and "abc" gives
  // "abc..abc".
  std::string tail = e.size() > 5 ? e.substr(e.size() - 5) : e;
  return head + ".." + tail;
}

Options XrandrOutput::filtered_options() const {
  Options out = options;
  for (const auto& key : ignored_options) out.erase(key);
  return out;
}

Options XrandrOutput::options_with_defaults(const Version& version) const {
  if (is_off()) return options;
  Options out;
  if (version >= Version("1.3")) out.insert(XRANDR_13_DEFAULTS.begin(), XRANDR_13_DEFAULTS.end());
  if (version >= Version("1.2")) out.insert(XRANDR_12_DEFAULTS.begin(), XRANDR_12_DEFAULTS.end());
  // Assignment lets the output's own values replace the defaults inserted above.
  for (const auto& [key, value] : options) out[key] = value;
  // Erasing comes last so that an ignored key loses its default as well as its own value.
  for (const auto& key : ignored_options) out.erase(key);
  return out;
}

std::vector<std::string> XrandrOutput::option_vector(const Version& version, std::ostream& warnings) const {
  std::vector<std::string> args = {"--output", output};
  for (const auto& [key, value] : options_with_defaults(version)) {
    // Tested before the general "x-" branch, which would otherwise reject recorded properties as
    // unknown options.
    if (key.starts_with(PROPERTY_KEY_PREFIX)) {
      const std::string rest = key.substr(PROPERTY_KEY_PREFIX.size());
      const Property* prop = find_property(rest);
      if (!prop) {
        warnings << "Warning: Unknown property `" << rest << "' in config file. Skipping." << std::endl;
        continue;
      }
      // A property takes two arguments, "--set" and its xrandr name, before the value. Skipped
      // keys leave the loop earlier, so no value is left without its option.
      args.push_back("--set");
      args.emplace_back(prop->xrandr_name);
    } else if (key.starts_with("x-")) {
      warnings << "Warning: Unknown option `" << key << "' in config file. Skipping." << std::endl;
      continue;
    } else {
      args.push_back("--" + key);
    }
    if (has_value(value)) args.push_back(*value);
  }
  return args;
}

// Keys come out in the map's sorted order, for example "output DP-1", "mode 1920x1080", "pos 0x0",
// "primary", each on its own line.
std::string XrandrOutput::option_string() const {
  std::string out = "output " + output;
  for (const auto& [key, value] : filtered_options()) {
    out += '\n';
    out += key;
    if (has_value(value)) {
      out += ' ';
      out += *value;
    }
  }
  return out;
}

// Outputs without an EDID get -2 even when they are off, connected ones that are off get -1, and
// an active one without "pos" counts as 0.
double XrandrOutput::sort_key() const {
  if (!edid || edid->empty()) return -2;
  if (is_off()) return -1;
  auto it = options.find("pos");
  if (it == options.end()) return 0;
  const std::string pos = it->second.value_or("");
  const auto x_at = pos.find('x');
  // Exactly one "x" is accepted, so "100", "1x2x3" and a "pos" without a value all throw.
  if (x_at == std::string::npos || pos.find('x', x_at + 1) != std::string::npos) {
    throw std::invalid_argument("Invalid position `" + pos + "'");
  }
  const double x = read_pos_number(pos.substr(0, x_at), pos);
  const double y = read_pos_number(pos.substr(x_at + 1), pos);
  // The vertical position dominates: "1920x0" gives 1920, while "0x1080" gives 10800000.
  return x + 10000 * y;
}

bool XrandrOutput::edid_equals(const XrandrOutput& other) const {
  if (edid && !edid->empty() && other.edid && !other.edid->empty()) {
    const std::string& mine = *edid;
    const std::string& theirs = *other.edid;
    try {
      // The digest is compared as text with lower-case output, so an upper-case digest does not
      // match.
      if (digest_matches(mine, theirs)) return md5_of_hex(theirs) == mine;
      if (digest_matches(theirs, mine)) return md5_of_hex(mine) == theirs;
    } catch (const std::invalid_argument&) {
      // Text that is not hexadecimal cannot be the bytes behind a digest.
      return false;
    }
    // Either side may hold the pattern; it is passed first and the text to test second.
    if (mine.find('*') != std::string::npos) return match_asterisk(mine, theirs) > 0;
    if (theirs.find('*') != std::string::npos) return match_asterisk(theirs, mine) > 0;
  }
  // Also decides when a side has no EDID: two absent values are equal, but an absent one differs
  // from an empty one.
  return edid == other.edid;
}

// Each side is filtered by its own ignored_options.
bool operator==(const XrandrOutput& a, const XrandrOutput& b) {
  return a.edid_equals(b) && a.output == b.output && a.filtered_options() == b.filtered_options();
}

std::vector<std::string> XrandrOutput::verbose_diff(const XrandrOutput& other) const {
  std::vector<std::string> lines;
  if (!edid_equals(other)) {
    lines.push_back("EDID `" + short_edid() + "' differs from `" + other.short_edid() + "'");
  }
  if (output != other.output) {
    lines.push_back("Output name `" + output + "' differs from `" + other.output + "'");
  }
  // When just one side is off, option by option differences would only add noise, so the list ends
  // with this line.
  if (is_off() && !other.is_off()) {
    lines.push_back("The output is disabled currently, but active in the new configuration");
    return lines;
  }
  if (other.is_off() && !is_off()) {
    lines.push_back("The output is currently enabled, but inactive in the new configuration");
    return lines;
  }
  // The union of both key sets makes added, removed and changed options all show up, in sorted
  // order.
  std::set<std::string> keys;
  for (const auto& [k, v] : options) keys.insert(k);
  for (const auto& [k, v] : other.options) keys.insert(k);
  auto shown = [](const OptionValue& v) { return v ? *v : std::string("None"); };
  for (const auto& key : keys) {
    auto mine = options.find(key);
    auto theirs = other.options.find(key);
    std::string current_part;
    if (mine != options.end() && has_value(mine->second)) {
      current_part = "(= `" + *mine->second + "') ";
    }
    if (theirs == other.options.end()) {
      lines.push_back("Option --" + key + " " + current_part + "is not present in the new configuration");
    } else if (mine == options.end()) {
      lines.push_back("Option --" + key + " (`" + shown(theirs->second) +
                      "' in the new configuration) is not present currently");
    } else if (mine->second != theirs->second) {
      lines.push_back("Option --" + key + " " + current_part + "is `" + shown(theirs->second) +
                      "' in the new configuration");
    }
  }
  return lines;
}

}  // namespace lumaset
