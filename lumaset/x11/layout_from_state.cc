/*
 * Turns a RandrState into the outputs' options and mode lists without writing or matching any
 * text. layout_from_state walks the outputs once, filling one Built for each, and returns nothing
 * at the first name, property or number that is not plain. Warnings wait in a local stream
 * meanwhile, so a refused state leaves no trace and the caller can take another way. After the
 * walk the Built records are moved into the Configuration and the ModeTable, and closed lids may
 * lose their EDID.
 */
#include "lumaset/x11/layout_from_state.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "lumaset/properties.h"
#include "lumaset/x11/xrandr_query_text.h"
#include "lumaset/xrandr_parser.h"

namespace lumaset {

namespace {

// vsnprintf returns the length the whole text would have, so a longer text is cut to the 127
// characters the buffer holds; a failed conversion gives an empty string.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
  char buffer[128];
  va_list args;
  va_start(args, pattern);
  const int size = std::vsnprintf(buffer, sizeof buffer, pattern, args);
  va_end(args);
  if (size < 0) return "";
  return std::string(buffer, std::min(static_cast<size_t>(size), sizeof buffer - 1));
}

bool name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

bool plain_output_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), name_character);
}

// A leading blank is refused because first_word would cut such a name to nothing.
bool plain_mode_name(std::string_view name) {
  return !name.empty() && name.front() != ' ' &&
         std::all_of(name.begin(), name.end(), [](char c) { return c == ' ' || name_character(c); });
}

// Printable characters, blanks among them: one line the patterns read whole.
bool printable(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

// printf's "%.2f" of a rate: the nearest hundredth's digits, from the
// product by 100 unless that lies so near the middle of two hundredths that
// only printf's exact rounding tells (its error is below 1e-10 here).
std::string two_decimals(double value) {
  // Written as a negation so that NaN, for which both comparisons are false, goes to printf too.
  if (!(value >= 0 && value < 1e7)) return format("%.2f", value);
  const double scaled = value * 100;
  auto hundredths = static_cast<uint64_t>(scaled);
  const double fraction = scaled - static_cast<double>(hundredths);
  if (fraction > 0.5 - 1e-6 && fraction < 0.5 + 1e-6) return format("%.2f", value);
  // Rounding the whole count of hundredths carries by itself: 59.997 gives 5999.7, 5999 is raised
  // to 6000 and the text is 60.00.
  if (fraction > 0.5) ++hundredths;
  std::string text = std::to_string(hundredths / 100);
  text += '.';
  text += static_cast<char>('0' + hundredths % 100 / 10);
  text += static_cast<char>('0' + hundredths % 10);
  return text;
}

std::string size_text(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

std::string first_word(std::string_view name) { return std::string(name.substr(0, name.find(' '))); }

const char* rotation_word(uint16_t rotation) {
  // The low four bits hold the rotation; with several set the lowest wins, and with none it is
  // normal.
  if (rotation & 0x1 || (rotation & 0xf) == 0) return "normal";
  if (rotation & 0x2) return "left";
  if (rotation & 0x4) return "inverted";
  return "right";
}

ModeInfo mode_info(const RandrMode& mode, bool preferred) {
  ModeInfo info;
  info.name = first_word(mode.name);
  if (preferred) info.preferred = "+preferred";
  info.width = std::to_string(std::min<unsigned>(mode.width, MAX_MODE_DIMENSION));
  info.height = std::to_string(std::min<unsigned>(mode.height, MAX_MODE_DIMENSION));
  info.rate = two_decimals(refresh_rate(mode));
  return info;
}

// Whether the parser would take the property's line for an output's header.
bool reads_as_header(std::string_view name, std::string_view value) {
  // The colon is followed by a blank, so find succeeds even for a name without one. A property
  // TearFree with the value "connected" leaves "connected" after the first blank and is taken for
  // a header.
  const std::string line = "\t" + std::string(name) + ": " + std::string(value);
  const size_t space = line.find(' ');
  const std::string_view rest = std::string_view(line).substr(space + 1);
  return rest.starts_with("connected") || rest.starts_with("disconnected") || rest.starts_with("unknown connection");
}

// The property's value as the parser captures it, or nothing when the
// parser's reading of its line is not plain.
std::optional<std::string> property_value(const RandrState& state, const RandrProperty& property) {
  if (property.items.empty() || property.items.size() > 16) return std::nullopt;
  const std::string text = property_value_text(state, property);
  if (!printable(text) || reads_as_header(property.name, text)) return std::nullopt;
  // Blanks at both ends are cut; a text that is empty or only blanks has no value to capture.
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::nullopt;
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::optional<std::string> option_key_of(std::string_view property_name) {
  for (const auto& p : properties)
    if (p.xrandr_name == property_name) return std::string(PROPERTY_KEY_PREFIX) + std::string(p.key);
  return std::nullopt;
}

// What is gathered of one output until the whole state proves plain; no edid means the output is
// not connected.
struct Built {
  std::string name;
  std::optional<std::string> edid;
  Options options;
  std::vector<ModeInfo> modes;
};

}  // namespace

std::optional<std::pair<Configuration, ModeTable>> layout_from_state(const RandrState& state,
                                                                     const std::string& lid_state_glob,
                                                                     std::ostream& warnings) {
  // The modes that no output lists are appended to built.back() below, which needs at least one
  // output.
  if (state.outputs.empty()) return std::nullopt;
  for (const RandrMode& mode : state.modes)
    if (!plain_mode_name(mode.name)) return std::nullopt;

  std::ostringstream said;  // the warnings, given once the state proves plain
  std::vector<Built> built;
  std::set<std::string> names;
  std::set<uint32_t> shown;
  for (const RandrOutput& output : state.outputs) {
    // The Configuration is keyed by name, so a second output of the same name would overwrite the
    // first.
    if (!plain_output_name(output.name) || !names.insert(output.name).second) return std::nullopt;
    if (output_rotations(state, output) == 0) return std::nullopt;  // "()": no header the parser reads
    const auto [crtc, crtc_index] = find_crtc(state, output.crtc);
    const RandrMode* mode = crtc ? find_mode(state, crtc->mode) : nullptr;
    if (crtc && crtc->filter && !printable(*crtc->filter)) return std::nullopt;

    Built b;
    b.name = output.name;
    // Stays null when the CRTC runs a mode that this output does not list; the mode option, the
    // rate and the transform warning depend on it.
    const RandrMode* current = nullptr;
    for (size_t j = 0; j < output.modes.size(); ++j) {
      const RandrMode* listed = find_mode(state, output.modes[j]);
      if (!listed) continue;
      shown.insert(listed->id);
      b.modes.push_back(mode_info(*listed, j < output.preferred));
      if (listed == mode) current = listed;
    }

    const RandrProperty* edid = nullptr;
    for (const RandrProperty& property : output.properties) {
      if (property.name == "EDID") {
        if (property.format != 8 || property.type != ATOM_TYPE_INTEGER || property.items.empty()) return std::nullopt;
        edid = &property;
      } else if (!property_value(state, property)) {
        return std::nullopt;
      }
    }
    if (output.connection == 0) {
      if (edid) {
        std::string hex;
        static constexpr char digits[] = "0123456789abcdef";
        hex.reserve(edid->items.size() * 2);
        // Format 8 was checked above, so each item is one byte: 0x4c gives "4c".
        for (uint32_t byte : edid->items) {
          hex += digits[(byte >> 4) & 0xf];
          hex += digits[byte & 0xf];
        }
        b.edid = std::move(hex);
      } else {
        b.edid = XrandrOutput::EDID_UNAVAILABLE + "-" + output.name;
      }
    }

    if (panning_shown(crtc) && tracking_shown(*crtc->panning)) {
      const RandrPanning& p = *crtc->panning;
      if (p.border_left < 0 || p.border_top < 0 || p.border_right < 0 || p.border_bottom < 0) return std::nullopt;
    }

    // An output without a running mode is only "off", though its listed modes are kept. Past this
    // branch crtc is not null, since mode is looked up only through it.
    if (!mode) {
      b.options["off"] = std::nullopt;
      built.push_back(std::move(b));
      continue;
    }
    Options& o = b.options;
    const char* rotate = rotation_word(crtc->rotation);
    // The CRTC's size is that after rotation, so left and right swap it back: 1080x1920 turned
    // left gives 1920x1080.
    if (current)
      o["mode"] = first_word(current->name);
    else if (std::string_view(rotate) == "left" || std::string_view(rotate) == "right")
      o["mode"] = size_text(crtc->height, crtc->width);
    else
      o["mode"] = size_text(crtc->width, crtc->height);
    o["rotate"] = rotate;
    if (state.primary != 0 && output.id == state.primary) o["primary"] = std::nullopt;
    if (crtc->rotation & 0x30) o["reflect"] = (crtc->rotation & 0x30) == 0x10 ? "x" : (crtc->rotation & 0x30) == 0x20 ? "y" : "xy";
    o["pos"] = size_text(crtc->x, crtc->y);
    if (panning_shown(crtc)) {
      const RandrPanning& p = *crtc->panning;
      std::string panning = format("%dx%d+%d+%d", p.width, p.height, p.left, p.top);
      if (tracking_shown(p))
        panning += format("/%dx%d+%d+%d/%d/%d/%d/%d", p.track_width, p.track_height, p.track_left, p.track_top,
                          p.border_left, p.border_top, p.border_right, p.border_bottom);
      o["panning"] = panning;
    }
    std::string transform;
    // 16.16 fixed point over 65536: 98304 becomes 1.500000. The smallest step, 1/65536, still
    // shows as 0.000015, so comparing the texts below tells any other matrix from the identity.
    for (int32_t value : crtc->transform) transform += (transform.empty() ? "" : ",") + format("%f", value / 65536.0);
    if (transform != "1.000000,0.000000,0.000000,0.000000,1.000000,0.000000,0.000000,0.000000,1.000000") {
      o["transform"] = transform;
      if (!current)
        said << "Warning: Output " << output.name
                 << " has a transformation applied. Could not determine correct mode! Using `" << *o["mode"] << "'."
                 << std::endl;
    }
    if (const auto gamma = fit_gamma(*crtc)) {
      // Two significant digits with the trailing zero kept: 1 gives 1.0. From about 100 on, %g
      // turns to an exponent, 1.0e+02, whose letter the next line refuses.
      const std::string text = format("%#.2g:%#.2g:%#.2g", gamma->red, gamma->green, gamma->blue);
      if (text.find_first_not_of("0123456789.:") != std::string::npos) return std::nullopt;
      try {
        o["gamma"] = gamma_option(text);
      } catch (const std::exception&) {
        return std::nullopt;  // the parse fails as it fails
      }
    }
    o["crtc"] = std::to_string(crtc_index);
    if (current) o["rate"] = two_decimals(refresh_rate(*current));
    // The dereference rests on the property loop above, which has already returned for a property
    // other than the EDID without a plain value.
    for (const RandrProperty& property : output.properties)
      if (const auto key = option_key_of(property.name)) o[*key] = *property_value(state, property);
    built.push_back(std::move(b));
  }
  // The modes no output lists follow the last output's, as xrandr prints them.
  for (const RandrMode& mode : state.modes)
    if (!shown.contains(mode.id)) built.back().modes.push_back(mode_info(mode, false));

  Configuration config;
  ModeTable modes;
  for (Built& b : built) {
    config.insert_or_assign(b.name, XrandrOutput(b.name, std::move(b.edid), std::move(b.options)));
    if (!b.modes.empty()) modes.insert_or_assign(b.name, std::move(b.modes));
  }
  // Placeholders count too. A single EDID in the configuration is kept even behind a closed lid;
  // from two on, each output that is_closed_lid reports loses its own.
  const auto with_edid =
      std::count_if(config.begin(), config.end(), [](const auto& e) { return e.second.edid.has_value(); });
  if (with_edid > 1) {
    for (auto& [name, output] : config)
      if (is_closed_lid(name, lid_state_glob)) output.edid.reset();
  }
  warnings << said.str() << std::flush;
  return std::make_pair(std::move(config), std::move(modes));
}

}  // namespace lumaset
