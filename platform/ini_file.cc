/*
 * Parses INI text line by line into ordered maps, one per section plus one for DEFAULT, and stores
 * the values raw. Interpolation happens later, when items() is called, so a reference may name a
 * key that appears further down, and a bad "%" is reported then and not by Parse. Lookups try the
 * section first and DEFAULT second, both for listing and for references inside values.
 */
#include "platform/ini_file.h"

#include <vector>

#include "platform/line_splitter.h"
#include "platform/text.h"

namespace platform {
namespace {

// items() starts at depth 1 and each nested reference adds one, so the eleventh level throws. This
// is what ends a cycle such as a = %(a)s.
constexpr int kMaxInterpolationDepth = 10;

}  // namespace

IniFile IniFile::Parse(const std::string& text, const std::string& source) {
  IniFile ini;
  ini.source_ = source;
  bool in_section = false;
  std::string current_name;
  // The option that indented lines continue, its lines, and its indentation.
  std::string* value = nullptr;
  std::vector<std::string> value_lines;
  size_t indent_level = 0;
  // Stores the collected lines joined by newlines, after dropping blank ones at the end. It must
  // run before the next option is inserted and once more after the loop, or the last value would
  // stay empty.
  auto finish_value = [&] {
    if (value == nullptr) return;
    while (!value_lines.empty() && value_lines.back().empty()) value_lines.pop_back();
    std::string joined;
    for (size_t i = 0; i < value_lines.size(); ++i) joined += (i ? "\n" : "") + value_lines[i];
    *value = std::move(joined);
    value = nullptr;
    value_lines.clear();
  };
  size_t line_no = 0;
  // Universal line ends, as every text file of the tool is read.
  for (LineSplitter lines(text); lines.start() < text.size();) {
    const std::string raw(lines.Next());
    ++line_no;
    const std::string line = Trim(raw);
    const std::string where = "'" + source + "' [line " + std::to_string(line_no) + "]";
    // Comment lines are dropped even between the lines of a value and do not end it.
    if (line.empty() || line[0] == '#' || line[0] == ';') {
      // A blank line inside a value is kept when the value goes on.
      if (line.empty() && value != nullptr) value_lines.emplace_back();
      continue;
    }
    const size_t indent = raw.find_first_not_of(" \t\r\f\v");
    // Only a line indented deeper than the option's own line continues it; at equal depth it
    // starts a new option or header. Indentation counts characters, so a tab counts as one.
    if (value != nullptr && indent > indent_level) {
      value_lines.push_back(line);
      continue;
    }
    finish_value();
    indent_level = indent;
    // A header is "[" name "]", with whatever follows the last "]" ignored.
    const size_t close = line.rfind(']');
    // close >= 2 demands a name of at least one character, so "[]" is not taken as a header. "[a]
    // x" gives the name "a".
    if (line[0] == '[' && close != std::string::npos && close >= 2) {
      current_name = line.substr(1, close - 1);
      in_section = true;
      // DEFAULT may appear more than once, as its keys gather in defaults_; a repeated key there
      // still throws below.
      if (current_name == "DEFAULT") continue;
      if (ini.sections_.contains(current_name)) {
        throw IniError("While reading from " + where + ": section '" + current_name + "' already exists");
      }
      ini.sections_.insert_or_assign(current_name, {});
      continue;
    }
    if (!in_section) {
      throw IniError("File contains no section headers: " + where + ": '" + raw + "'");
    }
    // The first separator of either kind splits the line: "a: b = c" has key "a" and value "b =
    // c".
    const size_t sep = line.find_first_of("=:");
    if (sep == std::string::npos || sep == 0) {
      throw IniError("Source contains parsing errors: " + where + ": '" + raw + "'");
    }
    const std::string key = AsciiLower(Trim(line.substr(0, sep)));
    if (key.empty()) throw IniError("Source contains parsing errors: " + where + ": '" + raw + "'");
    OrderedMap<std::string>& current =
        current_name == "DEFAULT" ? ini.defaults_ : ini.sections_.at(current_name);
    if (current.contains(key)) {
      throw IniError("While reading from " + where + ": option '" + key + "' in section '" + current_name +
                     "' already exists");
    }
    // The key is stored empty at once, so that value can point at its slot and a repeat is
    // noticed; finish_value fills in the text.
    current.insert_or_assign(key, "");
    value = current.get(key);
    value_lines = {Trim(line.substr(sep + 1))};
  }
  finish_value();
  return ini;
}

bool IniFile::has_section(const std::string& section) const { return sections_.contains(section); }

const std::string* IniFile::raw_value(const std::string& section, const std::string& key) const {
  if (const auto* s = sections_.get(section)) {
    if (const std::string* v = s->get(key)) return v;
  }
  return defaults_.get(key);
}

std::string IniFile::interpolate(const std::string& section, const std::string& key,
                                 const std::string& value, int depth) const {
  if (depth > kMaxInterpolationDepth) {
    throw IniError("Recursion limit exceeded in value substitution: option '" + key + "' in section '" +
                   section + "' in '" + source_ + "'");
  }
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out += value[i];
      continue;
    }
    if (i + 1 < value.size() && value[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    const size_t close = value.find(')', i + 1);
    // For "%(dir)s/x" at i = 0, close is 5 and the name is the 3 characters from position 2. i
    // then moves to the "s" at 6, and the loop's step goes on to "/".
    if (i + 1 < value.size() && value[i + 1] == '(' && close != std::string::npos && close > i + 2 &&
        close + 1 < value.size() && value[close + 1] == 's') {
      const std::string ref = AsciiLower(value.substr(i + 2, close - i - 2));
      const std::string* target = raw_value(section, ref);
      if (!target) {
        throw IniError("Bad value substitution: option '" + key + "' in section '" + section +
                       "' contains an interpolation key '" + ref + "' which is not a valid option name ('" +
                       source_ + "')");
      }
      // The reference is resolved from the same section, so a DEFAULT value that uses %(dir)s
      // picks up the section's own "dir". The expanded text is not scanned again.
      out += interpolate(section, ref, *target, depth + 1);
      i = close + 1;
      continue;
    }
    throw IniError("'%' must be followed by '%' or '(', found: '" + value.substr(i) + "' (option '" + key +
                   "' in section '" + section + "' of '" + source_ + "')");
  }
  return out;
}

OrderedMap<std::string> IniFile::items(const std::string& section) const {
  OrderedMap<std::string> out;
  if (const auto* s = sections_.get(section)) {
    for (const auto& [k, v] : *s) out.insert_or_assign(k, interpolate(section, k, v, 1));
  }
  // A DEFAULT key that the section overrides is skipped before interpolation, so an error in its
  // hidden value does not surface. An unknown section yields just the defaults.
  for (const auto& [k, v] : defaults_) {
    if (!out.contains(k)) out.insert_or_assign(k, interpolate(section, k, v, 1));
  }
  return out;
}

}  // namespace platform
