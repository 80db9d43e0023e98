/*
 * Reads the text of xrandr's verbose query into a configuration and a table of modes. The text
 * loses its Screen lines, is cut at the header lines, and each piece goes through
 * from_xrandr_output, where one large pattern must consume it entirely. The named captures of that
 * match then feed small functions that each build one part of the result, while the captured mode
 * list is scanned again entry by entry. Lid handling comes last, because it depends on how many
 * outputs have an EDID. Failures of the pattern surface as LumasetException, those of a gamma
 * value as standard exceptions.
 */
#include "lumaset/xrandr_parser.h"

#include <glob.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "lumaset/lumaset_exception.h"
#include "lumaset/pcre_pattern.h"
#include "lumaset/properties.h"
#include "lumaset/text_words.h"
#include "platform/command_runner.h"
#include "platform/number_text.h"

namespace lumaset {
namespace {

// One alternative per recorded property: its name (blanks escaped for the
// verbose syntax), ":", optional white space, and the value up to its last
// non-blank character, captured under the property's key.
std::string build_properties_regexp() {
  std::string out;
  for (const auto& p : properties) {
    if (!out.empty()) out += "|";
    for (char c : p.xrandr_name) {
      if (c == ' ') out += "\\";
      out += c;
    }
    out += ":\\s*(?P<";
    out += p.key;
    out += ">[\\S ]*\\S+)";
  }
  return out;
}

}  // namespace

// Must stay above XRANDR_OUTPUT_REGEXP, which copies this text: objects in one source file are
// initialised in order of definition.
const std::string XrandrOutput::XRANDR_PROPERTIES_REGEXP = build_properties_regexp();

// White space and "#" comments are ignored here, so a literal blank is escaped. The geometry is
// optional, and options_of treats an output without it as off. Among the property lines the
// general alternative comes last, since it would otherwise take Gamma, EDID and the recorded
// properties without capturing them. In the mode list, only the alternative with "*current"
// captures a name and a rate; the other one refuses such an entry, so these captures belong to the
// mode in use.
const std::string XrandrOutput::XRANDR_OUTPUT_REGEXP = std::string(R"RE(
    ^\s*
    (?P<output>\S[^ ]*)\s+                                  # output name
    (?:disconnected|unknown\ connection|(?P<connected>connected))\s*
    (?P<primary>primary\ )?
    (?:\s*                                                  # geometry of an output in use
        (?P<width>[0-9]+)x(?P<height>[0-9]+)\+(?P<x>-?[0-9]+)\+(?P<y>-?[0-9]+)\s+
        (?:\(0x[0-9a-fA-F]+\)\s+)?                          # mode XID
        (?P<rotate>(?:normal|left|right|inverted))\s+
        (?:(?P<reflect>X\ and\ Y|X|Y)\ axis)?
    )?
    [\ \t]*\([^\)]+\)                                       # supported rotations
    (?:\s*[0-9]+mm\sx\s[0-9]+mm)?                           # physical size
    (?:[\ \t]*panning\ (?P<panning>[0-9]+x[0-9]+\+[0-9]+\+[0-9]+))?
    (?:[\ \t]*tracking\ (?P<tracking>[0-9]+x[0-9]+\+[0-9]+\+[0-9]+))?
    (?:[\ \t]*border\ (?P<border>(?:[0-9]+/){3}[0-9]+))?
    (?:\s*(?:                                               # property lines
        Gamma:(?P<gamma>(?:inf|-?[0-9\.\-:\ e])+)
        | CRTC:\s*(?P<crtc>[0-9]+)
        | Transform:(?P<transform>(?:[\-0-9\.\ ]+\s+){3})
        | EDID:(?P<edid>\s*?(?:\n\t\t[0-9a-f]+)+)
        | )RE") + XrandrOutput::XRANDR_PROPERTIES_REGEXP + R"RE(
        | (?![0-9])[^:\s][^:\n]+:.*(?:\s\t[\t\ ].+)*        # any other property
    ))+
    \s*
    (?P<modes>(?:
        (?P<mode_name>\S+).+?\*current.*\s+h:\s+width\s+(?P<mode_width>[0-9]+).+\s+v:\s+height\s+(?P<mode_height>[0-9]+).+clock\s+(?P<rate>[0-9\.]+)Hz\s*
        | \S+(?:(?!\*current).)+\s+h:.+\s+v:.+\s*
    )*)
)RE";

// "preferred" is captured only where "+preferred" stands right before the white space that leads
// to "h:". The empty alternative after the bar is cut off by mode_pattern.
const std::string XrandrOutput::XRANDR_OUTPUT_MODES_REGEXP = R"RE(
    (?P<name>\S+).+?(?P<preferred>\+preferred)?\s+h:\s+width\s+(?P<width>[0-9]+).+\s+v:\s+height\s+(?P<height>[0-9]+).+clock\s+(?P<rate>[0-9\.]+)Hz\s*
    |
)RE";

namespace {

constexpr uint32_t kVerbose = PCRE2_EXTENDED;
// Anchoring is compiled in: the JIT does not take PCRE2_ANCHORED at match
// time and would hand such matches to the much slower interpreter.
constexpr uint32_t kVerboseAnchored = PCRE2_EXTENDED | PCRE2_ANCHORED;

// The compiled patterns, built once per process. A pattern the engine
// rejects is remembered as absent, so every parse reports it.
const PcrePattern* output_pattern() {
  // Compiled on the first call, under the language's guarantee that a static local is initialised
  // once even with several threads. The object is never deleted, so callers may keep the pointer
  // but do not own it.
  static const PcrePattern* compiled = []() -> const PcrePattern* {
    try {
      return new PcrePattern(XrandrOutput::XRANDR_OUTPUT_REGEXP, kVerboseAnchored);
    } catch (const PatternError&) {
      return nullptr;
    }
  }();
  return compiled;
}

// The mode entry without its empty alternative: the scan below steps over
// the positions where no entry starts, as an empty match would.
const PcrePattern* mode_pattern() {
  static const PcrePattern* compiled = []() -> const PcrePattern* {
    std::string entry = XrandrOutput::XRANDR_OUTPUT_MODES_REGEXP;
    // Searching from the end finds the bar of the empty alternative even if the entry itself gains
    // one.
    const auto bar = entry.rfind('|');
    if (bar != std::string::npos) entry.erase(bar);
    try {
      return new PcrePattern(entry, kVerboseAnchored);
    } catch (const PatternError&) {
      return nullptr;
    }
  }();
  return compiled;
}

// Reads one gamma part as a number; anything else is an unexpected error.
double read_gamma_part(const std::string& part) {
  const std::string text(TrimSpace(part));
  // Catches "1.0::1.0" and a trailing colon, where strtod would see no text at all.
  if (text.empty()) throw std::invalid_argument("could not convert string to float: '" + part + "'");
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The whole part has to be consumed, so "1.0-2" fails instead of being read as 1.0. "inf" is a
  // number to strtod and passes.
  if (end != text.c_str() + text.size()) {
    throw std::invalid_argument("could not convert string to float: '" + part + "'");
  }
  return value;
}

// Rounds to three decimal places from the exact binary value, ties to even.
double round3(double value) {
  // Infinity has no decimals to round; it arises when the reciprocal of a tiny part overflows.
  if (!std::isfinite(value)) return value;
  // The first call only measures the length; the buffer gets one more byte for the terminating
  // zero.
  const int size = std::snprintf(nullptr, 0, "%.3f", value);
  std::string buffer(static_cast<size_t>(size) + 1, '\0');
  std::snprintf(buffer.data(), buffer.size(), "%.3f", value);
  return std::strtod(buffer.c_str(), nullptr);
}

// xrandr prints the reciprocal of each gamma component; profiles keep the
// value that "--gamma" takes.
std::string convert_gamma(std::string_view captured) {
  const std::string text(TrimSpace(captured));
  std::string out;
  size_t start = 0;
  while (true) {
    const size_t colon = text.find(':', start);
    const std::string part = text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    const double v = read_gamma_part(part);
    if (v == 0) throw std::domain_error("float division by zero");
    // For "1.3:0.91:0.77" the components are 0.769, 1.099 and 1.299. The lower bound keeps a
    // component above zero: a part of 5000 gives 0.0002, which rounds to 0 and becomes 1e-10, as
    // do "inf" and negative parts.
    const double component = std::max(round3(1.0 / v), 1e-10);
    if (!out.empty() || start != 0) out += ":";
    out += platform::FormatNumber(component);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return out;
}

// X keeps a mode's width and height in 16 bits; larger digits are cut to
// that bound so that sums and areas of sizes stay far from any overflow.
std::string clamp_mode_dimension(std::string digits) {
  constexpr size_t kMaxDigits = 5;
  constexpr unsigned long kMax = MAX_MODE_DIMENSION;
  // For text that is empty or all zeros the search finds nothing, and the minimum turns that into
  // the text's length.
  const size_t first = std::min(digits.find_first_not_of('0'), digits.size());
  // The length test runs first, so std::stoul sees at most five digits and cannot overflow.
  // "99999" passes it but exceeds the bound and becomes "65535"; "1920" is returned unchanged.
  if (digits.size() - first > kMaxDigits || (first < digits.size() && std::stoul(digits.substr(first)) > kMax))
    return std::to_string(kMax);
  return digits;
}

std::vector<ModeInfo> collect_modes(std::string_view modes) {
  const PcrePattern* pattern = mode_pattern();
  if (!pattern) {
    throw LumasetException("Parsing XRandR output failed, there is an error in the regular expression.",
                           nullptr, true);
  }
  std::vector<ModeInfo> out;
  size_t pos = 0;
  // Each match is anchored at pos, so the scan advances one byte where no entry starts and jumps
  // behind an entry it has read. Every round moves pos forward, which ends the loop.
  while (pos < modes.size()) {
    auto m = pattern->match(modes, pos);
    if (!m || m->end() == pos) {
      ++pos;
      continue;
    }
    ModeInfo info;
    // Dereferenced without a test because the name is a mandatory part of the entry pattern.
    info.name = std::string(*m->group("name"));
    if (auto p = m->group("preferred")) info.preferred = std::string(*p);
    // Clamped here, before the numbers leave the parser, so users of the mode table can rely on
    // MAX_MODE_DIMENSION.
    info.width = clamp_mode_dimension(m->group_or("width", ""));
    info.height = clamp_mode_dimension(m->group_or("height", ""));
    info.rate = m->group_or("rate", "");
    out.push_back(std::move(info));
    pos = m->end();
  }
  return out;
}

bool is_header_line(std::string_view line) {
  const size_t space = line.find(' ');
  // A line that starts with a blank is not a header.
  if (space == std::string_view::npos || space == 0) return false;
  const std::string_view rest = line.substr(space + 1);
  return rest.starts_with("connected") || rest.starts_with("disconnected") ||
         rest.starts_with("unknown connection");
}

// Empties every "Screen <digit>..." line, keeping its line break.
std::string drop_screen_lines(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  // A start equal to the size stands for the empty last line after a final line break; the search
  // then finds no further break and the loop ends.
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    const size_t end = nl == std::string::npos ? text.size() : nl;
    std::string_view line(text.data() + start, end - start);
    // Position 7 is the character after "Screen "; the length test keeps the access in range.
    // std::isdigit needs the cast because a negative char is outside its domain.
    const bool screen = line.size() >= 9 && line.starts_with("Screen ") &&
                        std::isdigit(static_cast<unsigned char>(line[7]));
    if (!screen) out.append(line);
    if (nl == std::string::npos) break;
    out += '\n';
    start = nl + 1;
  }
  return out;
}


// The chunk with every CR of a CR LF pair removed.
std::string without_carriage_returns(const std::string& raw_chunk) {
  std::string chunk;
  chunk.reserve(raw_chunk.size());
  for (size_t i = 0; i < raw_chunk.size(); ++i) {
    // The EDID pattern expects a line break directly after each run of hex digits, so a CR left in
    // between would end the capture after the first line. A CR without a following LF stays.
    if (raw_chunk[i] == '\r' && i + 1 < raw_chunk.size() && raw_chunk[i + 1] == '\n') continue;
    chunk += raw_chunk[i];
  }
  return chunk;
}

[[noreturn]] void pattern_broken() {
  throw LumasetException("Parsing XRandR output failed, there is an error in the regular expression.",
                         nullptr, true);
}

// The output pattern matched against the whole chunk; anything else is a
// parse failure that names where the match ended.
PcreMatch match_whole_chunk(const std::string& chunk) {
  const PcrePattern* pattern = output_pattern();
  if (!pattern) pattern_broken();
  std::optional<PcreMatch> match;
  try {
    // An exception from the engine is reported like a pattern that did not compile, whereas a
    // plain mismatch goes on to the detailed message below.
    match = pattern->match(chunk, 0);
  } catch (const PatternError&) {
    pattern_broken();
  }
  if (!match) {
    throw LumasetException("Parsing XRandR output failed, the regular expression did not match: " +
                               debug_regexp(XrandrOutput::XRANDR_OUTPUT_REGEXP, chunk),
                           nullptr, true);
  }
  // The pattern is anchored only at its start, so a match may stop early. Without this test the
  // rest of the chunk, such as a mode entry in an unexpected form, would be lost silently.
  if (match->end() < chunk.size()) {
    const size_t left = chunk.size() - match->end();
    throw LumasetException("Parsing XRandR output failed, " + std::to_string(left) +
                               " bytes left unmatched after regular expression, starting at byte " +
                               std::to_string(match->end()) + " with ..'" +
                               chunk.substr(match->end(), 10) + "'.",
                           nullptr, true);
  }
  return std::move(*match);
}

std::vector<ModeInfo> listed_modes(const PcreMatch& m) {
  const auto modes_text = m.group("modes");
  // An output that lists no modes is normal and yields an empty list; text from which no entry can
  // be read is an error.
  if (!modes_text || modes_text->empty()) return {};
  std::vector<ModeInfo> modes = collect_modes(*modes_text);
  if (modes.empty())
    throw LumasetException("Parsing XRandR output failed, couldn't find any display modes", nullptr, true);
  return modes;
}

// A connected output's EDID without white space, or the stand-in for one
// whose EDID xrandr does not show; nothing when disconnected.
std::optional<std::string> edid_of(const PcreMatch& m, const std::string& name) {
  // Unknown connections end here too, since the pattern sets this group for "connected" alone.
  if (!m.group("connected")) return std::nullopt;
  auto e = m.group("edid");
  if (!e) return XrandrOutput::EDID_UNAVAILABLE + "-" + name;
  std::string joined;
  for (char c : *e)
    if (!IsSpace(c)) joined += c;
  return joined;
}

// The mode as profiles store it: the mode's name, else the size (as the
// unrotated mode when the output is turned sideways).
std::string mode_option(const PcreMatch& m) {
  const std::string width = m.group_or("width", "");
  const std::string height = m.group_or("height", "");
  const std::string rotate = m.group_or("rotate", "");
  // Present only when the mode list marks a current mode; its name needs no correction for
  // rotation.
  if (auto mode_name = m.group("mode_name")) return std::string(*mode_name);
  // The header gives the size as displayed. A 1920x1080 mode turned left appears there as
  // 1080x1920, so the two numbers are swapped back.
  if (rotate != "left" && rotate != "right") return width + "x" + height;
  return height + "x" + width;
}

// "panning[/tracking[/border]]".
std::string panning_option(const PcreMatch& m, std::string_view panning) {
  std::string value(panning);
  if (auto tracking = m.group("tracking")) {
    value += "/" + std::string(*tracking);
    // The fields are told apart by their place, so a border without a tracking area is left out.
    if (auto border = m.group("border")) value += "/" + std::string(*border);
  }
  return value;
}

// The transform as nine comma-separated numbers; nothing for the identity.
std::optional<std::string> transform_option(std::string_view transform) {
  std::string joined;
  for (const std::string_view word : SplitWhitespace(transform)) {
    if (!joined.empty()) joined += ",";
    joined += word;
  }
  // Compared as text in xrandr's own format. The default in XrandrOutput is written "1,0,0,...",
  // so its removal of defaults would not recognise this spelling.
  if (joined == "1.000000,0.000000,0.000000,0.000000,1.000000,0.000000,0.000000,0.000000,1.000000")
    return std::nullopt;
  return joined;
}

// The options of an output: "off" alone for one without a mode, else its
// mode, rotation, position and the other captured settings and properties.
Options options_of(const PcreMatch& m, const std::string& name, std::ostream& warnings) {
  Options options;
  // Width is captured with the geometry, so this covers disconnected outputs as well as connected
  // ones that show no picture.
  if (!m.group("width")) {
    options["off"] = std::nullopt;
    return options;
  }
  options["mode"] = mode_option(m);
  // "normal" is stored here as well; the XrandrOutput constructor drops it as a default.
  options["rotate"] = m.group_or("rotate", "");
  if (m.group("primary")) options["primary"] = std::nullopt;
  // The remaining case is "X and Y", since the pattern accepts just these three forms.
  if (auto reflect = m.group("reflect")) options["reflect"] = *reflect == "X" ? "x" : *reflect == "Y" ? "y" : "xy";
  // A geometry ending in "+1920+0" becomes "1920x0", the form that sort_key reads.
  if (m.group("x") || m.group("y")) options["pos"] = m.group_or("x", "0") + "x" + m.group_or("y", "0");
  if (auto panning = m.group("panning")) options["panning"] = panning_option(m, *panning);
  if (auto captured = m.group("transform")) {
    if (auto transform = transform_option(*captured)) {
      options["transform"] = *transform;
      // Under a transformation the header shows the transformed size, so the size used in place of
      // a mode name may not be a real mode.
      if (!m.group("mode_name")) {
        warnings << "Warning: Output " << name
                 << " has a transformation applied. Could not determine correct mode! Using `"
                 << *options["mode"] << "'." << std::endl;
      }
    }
  }
  if (auto gamma = m.group("gamma")) options["gamma"] = convert_gamma(*gamma);
  if (auto crtc = m.group("crtc")) options["crtc"] = std::string(*crtc);
  // Comes from the entry marked "*current", so it is absent when no mode is marked.
  if (auto rate = m.group("rate")) options["rate"] = std::string(*rate);
  for (const auto& p : properties) {
    const std::string key(p.key);
    // The group name and the option share the property's key; option_vector strips the prefix
    // again to find the property.
    if (auto value = m.group(key.c_str())) options[std::string(PROPERTY_KEY_PREFIX) + key] = std::string(*value);
  }
  return options;
}

}  // namespace

std::string gamma_option(std::string_view printed) { return convert_gamma(printed); }

std::pair<Configuration, ModeTable> parse_xrandr_output(platform::CommandRunner& runner,
                                                        const std::string& lid_state_glob) {
  // Stays empty when xrandr cannot be started, which the overload for text reports as "Failed to
  // run xrandr".
  std::string text;
  try {
    text = runner.RunPipeline({{"xrandr", "-q", "--verbose"}});
  } catch (const platform::ProcessError&) {
    // No xrandr to start: no output, as from an xrandr without a server.
  }
  return parse_xrandr_output(text, lid_state_glob);
}

std::pair<Configuration, ModeTable> parse_xrandr_output(const std::string& xrandr_text,
                                                        const std::string& lid_state_glob) {
  if (xrandr_text.empty()) throw LumasetException("Failed to run xrandr");
  // Trimming follows the removal because an emptied Screen line leaves its line break behind. A
  // Screen line between two outputs would otherwise end up in the chunk of the first.
  const std::string text(TrimSpace(drop_screen_lines(xrandr_text)));

  // Offsets of the header lines.
  std::vector<size_t> headers;
  for (size_t start = 0; start < text.size();) {
    size_t nl = text.find('\n', start);
    const size_t end = nl == std::string::npos ? text.size() : nl;
    // Text before the first header belongs to no chunk and is ignored.
    if (is_header_line(std::string_view(text).substr(start, end - start))) headers.push_back(start);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  if (headers.empty()) throw LumasetException("No output boundaries found", nullptr, true);

  Configuration config;
  ModeTable modes;
  for (size_t i = 0; i < headers.size(); ++i) {
    // A chunk runs up to the next header, and the last one to the end of the text.
    const size_t end = i + 1 < headers.size() ? headers[i + 1] : text.size();
    const std::string chunk = text.substr(headers[i], end - headers[i]);
    const std::string key(SplitWhitespace(std::string_view(chunk).substr(0, chunk.find('\n'))).at(0));
    auto [output, output_modes] = from_xrandr_output(chunk);
    // If a name occurs twice, the later chunk replaces the earlier one.
    config.insert_or_assign(key, std::move(output));
    // Outputs without listed modes get no entry, so a lookup in the table has to allow for a
    // missing name.
    if (!output_modes.empty()) modes.insert_or_assign(key, std::move(output_modes));
  }

  const auto with_edid = std::count_if(config.begin(), config.end(),
                                       [](const auto& e) { return e.second.edid.has_value(); });
  // A closed panel is disregarded only if another output is connected: with eDP-1 and DP-1 present
  // eDP-1 loses its EDID, while a lone eDP-1 keeps it. Its options stay as parsed.
  if (with_edid > 1) {
    for (auto& [name, output] : config) {
      if (is_closed_lid(name, lid_state_glob)) output.edid.reset();
    }
  }
  return {std::move(config), std::move(modes)};
}

// The mode list is read before the options, so a chunk with unreadable modes fails before any
// warning is written.
std::pair<XrandrOutput, std::vector<ModeInfo>> from_xrandr_output(const std::string& raw_chunk,
                                                                  std::ostream& warnings) {
  const std::string chunk = without_carriage_returns(raw_chunk);
  const PcreMatch m = match_whole_chunk(chunk);
  std::vector<ModeInfo> modes = listed_modes(m);
  const std::string name = m.group_or("output", "");
  std::optional<std::string> edid = edid_of(m, name);
  return {XrandrOutput(name, std::move(edid), options_of(m, name, warnings)), std::move(modes)};
}

std::string debug_regexp(const std::string& pattern_text, const std::string& text) {
  std::unique_ptr<PcrePattern> pattern;
  try {
    // Compiled separately from output_pattern, because partial matching needs its own JIT code.
    // This runs only once a chunk has already failed.
    pattern = std::make_unique<PcrePattern>(pattern_text, kVerbose,
                                            PcrePattern::JitFor::kPartialMatchesToo);
  } catch (const PatternError& e) {
    return std::string("The regular expression could not be compiled: ") + e.what();
  }
  // Binary search for the longest prefix that could still grow into a match. low is a length that
  // passed, or 0; high is the upper limit. If 6 of 8 bytes can match, the tries are 4 (yes), 6
  // (yes) and 7 (no), which sets high to 6 and ends the loop.
  size_t low = 0, high = text.size();
  while (low != high) {
    const size_t half = (low + high) / 2;
    // Ends the search when the two bounds are adjacent, where low could not advance. Past this
    // line half is at least 1, so half - 1 cannot wrap around.
    if (half == low) break;
    bool matched = false;
    try {
      matched = pattern->matches_partially(std::string_view(text).substr(0, half));
    } catch (const PatternError&) {
      // An engine error counts as no match, so the search still produces a message for the
      // exception being built.
      matched = false;
    }
    if (matched) {
      low = half;
    } else {
      high = half - 1;
    }
  }
  const size_t p = low;
  // Shows at most 20 bytes before the position, fewer near the start of the text.
  const size_t before = p >= 20 ? p - 20 : 0;
  return "Regular expression matched until position " + std::to_string(p) + ", ..'" +
         text.substr(before, p - before) + "', and did not match from '" + text.substr(p, 10) + "'..";
}

bool is_closed_lid(const std::string& output_name, const std::string& lid_state_glob) {
  // Decided by name first, so other outputs cause no file access.
  if (!output_name.starts_with("eDP") && !output_name.starts_with("LVDS")) return false;
  // Zeroed so that globfree below is valid whatever glob returned.
  glob_t found{};
  const int rc = glob(lid_state_glob.c_str(), 0, nullptr, &found);
  std::optional<std::string> only;
  // Copied into a string because globfree releases the path list. With several matching files it
  // is unclear which lid belongs to the panel, so the result is false.
  if (rc == 0 && found.gl_pathc == 1) only = found.gl_pathv[0];
  globfree(&found);
  if (!only) return false;
  std::ifstream in(*only, std::ios::binary);
  if (!in) return false;
  std::stringstream content;
  content << in.rdbuf();
  // A state file reading "state: closed" matches; one reading "open" does not.
  return content.str().find("close") != std::string::npos;
}

}  // namespace lumaset
