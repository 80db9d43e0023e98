/*
 * Turns the text printed by "xrandr -v" into a list of numbers that compares part by part.
 * ask_xrandr_version runs the program and passes its output, or an empty text after a
 * ProcessError, to parse_xrandr_version_text. That cuts out the digits and dots behind a fixed
 * phrase and hands them to the Version constructor.
 */
#include "lumaset/xrandr_version.h"

#include <algorithm>
#include <cctype>

#include "platform/command_runner.h"

namespace lumaset {
namespace {

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

Version::Version(const std::string& text) {
  size_t start = 0;
  // "<=" gives the empty part after a trailing dot its own round; start then becomes size + 1 and
  // ends the loop.
  while (start <= text.size()) {
    size_t dot = text.find('.', start);
    if (dot == std::string::npos) dot = text.size();
    std::string part = text.substr(start, dot - start);
    // At most 17 digits reach std::stol; a longer part is left out just like one that is no
    // number.
    bool digits = !part.empty() && part.size() < 18;
    for (char c : part) digits = digits && std::isdigit(static_cast<unsigned char>(c));
    if (digits) parts_.push_back(std::stol(part));
    start = dot + 1;
  }
}

std::string Version::str() const {
  std::string out;
  for (size_t i = 0; i < parts_.size(); ++i) {
    if (i) out += '.';
    out += std::to_string(parts_[i]);
  }
  return out;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  const size_t n = std::max(a.parts_.size(), b.parts_.size());
  for (size_t i = 0; i < n; ++i) {
    // A missing part counts as 0, so a Version without parts equals "0.0".
    long x = i < a.parts_.size() ? a.parts_[i] : 0;
    long y = i < b.parts_.size() ? b.parts_[i] : 0;
    if (x != y) return x <=> y;
  }
  return std::strong_ordering::equal;
}

Version parse_xrandr_version_text(const std::string& text) {
  static const std::string phrase = "xrandr program version";
  for (size_t at = text.find(phrase); at != std::string::npos; at = text.find(phrase, at + 1)) {
    size_t i = at + phrase.size();
    size_t blanks = i;
    while (i < text.size() && is_space(text[i])) ++i;
    // Without white space behind it this hit does not count, and the search goes on to a later
    // one.
    if (i == blanks) continue;
    size_t run = i;
    while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.')) ++i;
    if (i == run) continue;
    return Version(text.substr(run, i - run));
  }
  return Version("1.3.0");
}

Version ask_xrandr_version(platform::CommandRunner& runner) {
  std::string text;
  try {
    text = runner.RunPipeline({{"xrandr", "-v"}});
  } catch (const platform::ProcessError&) {
    text.clear();  // no xrandr at all: the fallback version
  }
  return parse_xrandr_version_text(text);
}

}  // namespace lumaset
