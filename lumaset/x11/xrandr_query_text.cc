/*
 * Writes a RandrState out as text in one pass over its outputs: header line, gamma, CRTC index,
 * panning, transform, properties and modes, then the modes no output listed. The helpers append to
 * one string, so the order of calls is the order of the text. An output leads to its CRTC by id
 * and the CRTC to its mode by id; where either lookup gives null, the parts that depend on it are
 * left out. The gamma fit has a precomputed answer for one well-known ramp and otherwise solves
 * for brightness and exponents with logarithms.
 */
#include "lumaset/x11/xrandr_query_text.h"

#include "lumaset/x11/maths_library.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <set>
#include <string_view>

namespace lumaset {

namespace {

// The property names whose lines the parser reads (properties.h) and EDID.
constexpr std::string_view kEdid = "EDID";

void append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a stack buffer first, and a second time into a string of the exact size when the
// text is longer. A formatting error appends nothing.
void append(std::string& out, const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int size = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (size < 0) return;
  // vsnprintf's count leaves out the terminating NUL, so 511 characters still fit; at 512 the last
  // one would be cut off.
  if (static_cast<size_t>(size) < sizeof buffer) {
    out.append(buffer, static_cast<size_t>(size));
    return;
  }
  std::string big(static_cast<size_t>(size) + 1, '\0');
  // The first vsnprintf used up the argument list, so it has to be started again before the
  // second.
  va_start(args, format);
  std::vsnprintf(big.data(), big.size(), format, args);
  va_end(args);
  out.append(big.data(), static_cast<size_t>(size));
}

}  // namespace

const RandrMode* find_mode(const RandrState& state, uint32_t id) {
  // Id 0 is RandR's None: a CRTC that is switched off has no mode.
  if (id == 0) return nullptr;
  for (const auto& mode : state.modes)
    if (mode.id == id) return &mode;
  return nullptr;
}

// The CRTC and its index in the resources' list.
std::pair<const RandrCrtc*, int> find_crtc(const RandrState& state, uint32_t id) {
  if (id == 0) return {nullptr, -1};
  // The index counts entries whose info did not arrive too, since it is the position in the
  // server's list and not among the known CRTCs.
  for (size_t i = 0; i < state.crtcs.size(); ++i)
    if (state.crtcs[i].id == id && state.crtcs[i].known) return {&state.crtcs[i], static_cast<int>(i)};
  return {nullptr, -1};
}

namespace {

const char* rotation_name(uint16_t rotation) {
  static const char* const names[] = {"normal", "left", "inverted", "right"};
  // No direction bit at all reads as normal; with several set, the loop below takes the lowest.
  // 0x4 gives i = 2, "inverted".
  if ((rotation & 0xf) == 0) return "normal";
  for (int i = 0; i < 4; ++i)
    if (rotation & (1 << i)) return names[i];
  return "invalid rotation";
}

const char* reflection_name(uint16_t rotation) {
  switch (rotation & 0x30) {
    case 0x10: return "X axis";
    case 0x20: return "Y axis";
    case 0x30: return "X and Y axis";
    default: return "none";
  }
}

}  // namespace

uint16_t output_rotations(const RandrState& state, const RandrOutput& output) {
  bool found = false;
  uint16_t rotations = 1;
  for (uint32_t id : output.crtcs) {
    const RandrCrtc* crtc = find_crtc(state, id).first;
    if (!crtc) continue;
    // The first CRTC found replaces the starting 1, later ones narrow it: 0x3f and then 0x33 leave
    // 0x33. Without this distinction the result could never hold more than "normal", which is what
    // an output with no known CRTC gets.
    rotations = found ? static_cast<uint16_t>(rotations & crtc->rotations) : crtc->rotations;
    found = true;
  }
  return rotations;
}

namespace {

double mode_hsync(const RandrMode& mode) {
  return mode.htotal ? static_cast<double>(mode.dot_clock) / mode.htotal : 0;
}

void append_mode(std::string& out, const RandrMode& mode, bool current, bool preferred) {
  static const std::pair<const char*, uint32_t> flags[] = {
      {"+HSync", 0x1}, {"-HSync", 0x2}, {"+VSync", 0x4}, {"-VSync", 0x8},  {"Interlace", 0x10},
      {"DoubleScan", 0x20}, {"CSync", 0x40}, {"+CSync", 0x80}, {"-CSync", 0x100},
  };
  out += "  ";
  out += mode.name;
  append(out, " (0x%x) %6.3fMHz", mode.id, static_cast<double>(mode.dot_clock) / 1000000.0);
  for (const auto& [word, flag] : flags)
    if (mode.flags & flag) {
      out += ' ';
      out += word;
    }
  if (current) out += " *current";
  if (preferred) out += " +preferred";
  out += '\n';
  append(out, "        h: width  %4d start %4d end %4d total %4d skew %4d clock %6.2fKHz\n", mode.width,
         mode.hsync_start, mode.hsync_end, mode.htotal, mode.hskew, mode_hsync(mode) / 1000);
  append(out, "        v: height %4d start %4d end %4d total %4d           clock %6.2fHz\n", mode.height,
         mode.vsync_start, mode.vsync_end, mode.vtotal, refresh_rate(mode));
}

// Items are held as 32 bits whatever the property's format, so the casts cut them back to their
// width and sign: 0xff in format 8 prints as -1 for an INTEGER and 255 for a CARDINAL. An atom
// without a recorded name matches none of the later cases and ends as '?'.
void append_value(std::string& out, const RandrState& state, const RandrProperty& property, uint32_t item) {
  if (property.type == ATOM_TYPE_ATOM && property.format == 32) {
    auto name = state.atom_names.find(item);
    if (name != state.atom_names.end()) {
      out += name->second;
      return;
    }
  }
  if (property.type == ATOM_TYPE_INTEGER) {
    if (property.format == 8) return append(out, "%" PRId8, static_cast<int8_t>(item));
    if (property.format == 16) return append(out, "%" PRId16, static_cast<int16_t>(item));
    if (property.format == 32) return append(out, "%" PRId32, static_cast<int32_t>(item));
  }
  if (property.type == ATOM_TYPE_CARDINAL) {
    if (property.format == 8) return append(out, "%" PRIu8, static_cast<uint8_t>(item));
    if (property.format == 16) return append(out, "%" PRIu16, static_cast<uint16_t>(item));
    if (property.format == 32) return append(out, "%" PRIu32, item);
  }
  out += '?';
}

}  // namespace

std::string property_value_text(const RandrState& state, const RandrProperty& property) {
  std::string out;
  for (size_t k = 0; k < property.items.size(); ++k) {
    if (k != 0 && k % 16 == 0) out += "\n\t\t";
    append_value(out, state, property, property.items[k]);
    out += ' ';
  }
  return out;
}

bool tracking_shown(const RandrPanning& p) {
  // A tracking size of 0 switches that axis off, whatever its borders hold. Otherwise an area
  // equal to the panning area with no borders is not worth showing, and a difference on one axis
  // is enough to show both.
  return (p.track_width != 0 &&
          (p.track_left != p.left || p.track_width != p.width || p.border_left != 0 || p.border_right != 0)) ||
         (p.track_height != 0 &&
          (p.track_top != p.top || p.track_height != p.height || p.border_top != 0 || p.border_bottom != 0));
}

namespace {

void append_property(std::string& out, const RandrState& state, const RandrProperty& property) {
  out += '\t';
  out += property.name;
  out += ": ";
  // An EDID is written as unseparated hex, 16 bytes a line, so 128 bytes make 8 lines of 32
  // digits. One of another type or format goes through the ordinary value text below.
  if (property.name == kEdid && property.format == 8 && property.type == ATOM_TYPE_INTEGER) {
    out += "\n\t\t";
    for (size_t k = 0; k < property.items.size(); ++k) {
      if (k != 0 && k % 16 == 0) out += "\n\t\t";
      append(out, "%02" PRIx8, static_cast<uint8_t>(property.items[k]));
    }
    out += '\n';
    return;
  }
  out += property_value_text(state, property);
  out += '\n';
}

}  // namespace

bool panning_shown(const RandrCrtc* crtc) { return crtc && crtc->panning && crtc->panning->width > 0; }

namespace {

// `mode` must have been looked up through `crtc`: a non-null mode is taken as proof that crtc can
// be dereferenced.
void append_header(std::string& out, const RandrState& state, const RandrOutput& output, const RandrCrtc* crtc,
                   const RandrMode* mode) {
  static const char* const connections[] = {"connected", "disconnected", "unknown connection"};
  out += output.name;
  out += ' ';
  // Values above 2 are clamped to the last name, which keeps the index inside the table.
  out += connections[std::min<unsigned>(output.connection, 2)];
  if (state.primary != 0 && output.id == state.primary) out += " primary";
  if (mode) {
    append(out, " %dx%d+%d+%d", crtc->width, crtc->height, crtc->x, crtc->y);
    append(out, " (0x%x)", mode->id);
    append(out, " %s", rotation_name(crtc->rotation));
    if (crtc->rotation & 0x30) append(out, " %s", reflection_name(crtc->rotation));
  }
  static const char* const directions[] = {"normal", "left", "inverted", "right"};
  const uint16_t rotations = output_rotations(state, output);
  out += " (";
  bool first = true;
  auto word = [&](const char* text) {
    if (!first) out += ' ';
    first = false;
    out += text;
  };
  for (int i = 0; i < 4; ++i)
    if ((rotations >> i) & 1) word(directions[i]);
  if (rotations & 0x10) word("x axis");
  if (rotations & 0x20) word("y axis");
  out += ')';
  if (mode) append(out, " %" PRIu32 "mm x %" PRIu32 "mm", output.mm_width, output.mm_height);
  if (panning_shown(crtc)) {
    const RandrPanning& p = *crtc->panning;
    append(out, " panning %dx%d+%d+%d", p.width, p.height, p.left, p.top);
    if (tracking_shown(p))
      append(out, " tracking %dx%d+%d+%d border %d/%d/%d/%d", p.track_width, p.track_height, p.track_left,
             p.track_top, p.border_left, p.border_top, p.border_right, p.border_bottom);
  }
  out += '\n';
}

}  // namespace

double refresh_rate(const RandrMode& mode) {
  double vtotal = mode.vtotal;
  // Worked in double so that halving an odd total keeps its half line: 74250000 Hz with htotal
  // 2200 and vtotal 1125 interlaced gives 74250000 / (2200 × 562.5) = 60 Hz.
  if (mode.flags & MODE_FLAG_DOUBLE_SCAN) vtotal *= 2;
  if (mode.flags & MODE_FLAG_INTERLACE) vtotal /= 2;
  if (mode.htotal && vtotal) return static_cast<double>(mode.dot_clock) / (static_cast<double>(mode.htotal) * vtotal);
  return 0;
}

std::optional<GammaFit> fit_gamma(const RandrCrtc& crtc) {
  // The ramps X servers start with: the fit's result as glibc's log gives
  // it, which spares most runs loading the maths library.
  constexpr size_t kInitialSize = 256;
  auto initial = [](const std::vector<uint16_t>& ramp) {
    if (ramp.size() != kInitialSize) return false;
    for (size_t i = 0; i < kInitialSize; ++i)
      if (ramp[i] != i << 8) return false;
    return true;
  };
  if (initial(crtc.red) && initial(crtc.green) && initial(crtc.blue)) {
    // What fit_gamma_by_maths computes for this ramp, about 1.00567: log(32512 / 65280) / log(128
    // / 256), from entry 127. A change to the fit there must be carried over here, or the two
    // paths disagree.
    constexpr double gamma = 0x1.017381d83b463p+0;
    return GammaFit{gamma, gamma, gamma, static_cast<double>(0xff00) / 65535};
  }
  return fit_gamma_by_maths(crtc);
}

std::optional<GammaFit> fit_gamma_by_maths(const RandrCrtc& crtc) {
  // The shortest ramp sets the size, so one index is valid in all three; a single empty ramp means
  // no fit.
  const size_t size = std::min({crtc.red.size(), crtc.green.size(), crtc.blue.size()});
  if (size == 0) return std::nullopt;
  // The highest entry below 0xffff. Entries above it are clamped and no longer follow the curve,
  // so they cannot be used for the fit.
  auto last_unclamped = [size](const std::vector<uint16_t>& ramp) -> size_t {
    for (size_t i = size - 1; i > 0; --i)
      if (ramp[i] < 0xffff) return i;
    return 0;
  };
  const size_t last_red = last_unclamped(crtc.red);
  const size_t last_green = last_unclamped(crtc.green);
  const size_t last_blue = last_unclamped(crtc.blue);
  const std::vector<uint16_t>* best = &crtc.red;
  size_t last_best = last_red;
  if (last_green > last_best) {
    last_best = last_green;
    best = &crtc.green;
  }
  if (last_blue > last_best) {
    last_best = last_blue;
    best = &crtc.blue;
  }
  // Keeps middle (last_best / 2) below last_best, so that i1 and i2 differ and log(i1 / i2) is not
  // 0.
  if (last_best == 0) last_best = 1;
  if (last_best >= size) return GammaFit{1, 1, 1, 0};  // a ramp of one entry

  const auto log = maths_library().log;
  const auto exp = maths_library().exp;
  const double n = static_cast<double>(size);
  const size_t middle = last_best / 2;
  // Entry i stands for the input (i + 1) / size: the first is above 0, where log is defined, and
  // the last is exactly 1.
  const double i1 = static_cast<double>(middle + 1) / n;
  const double v1 = static_cast<double>((*best)[middle]) / 65535;
  const double i2 = static_cast<double>(last_best + 1) / n;
  const double v2 = static_cast<double>((*best)[last_best]) / 65535;
  GammaFit fit;
  if (v2 < 0.0001) return GammaFit{1, 1, 1, 0};  // a black screen
  // At input 1 the power is 1 whatever the gamma, so an unclamped last entry is the brightness
  // itself. Otherwise two points of v = brightness × i^gamma are solved for brightness: a
  // 256-entry ramp of 1.5 × input is clamped from entry 170 on, and entries 84 and 169 (0.498 and
  // 0.996) give back 1.5.
  if (last_best + 1 == size)
    fit.brightness = v2;
  else
    fit.brightness = exp((log(v2) * log(i1) - log(v1) * log(i2)) / log(i1 / i2));
  // Solves the same equation for gamma at the middle of the ramp's own unclamped part, with the
  // brightness shared by the three colours; it must therefore run after brightness is set.
  auto component = [&](const std::vector<uint16_t>& ramp, size_t last) {
    return log(static_cast<double>(ramp[last / 2]) / fit.brightness / 65535) / log(static_cast<double>(last / 2 + 1) / n);
  };
  fit.red = component(crtc.red, last_red);
  fit.green = component(crtc.green, last_green);
  fit.blue = component(crtc.blue, last_blue);
  return fit;
}

std::string xrandr_query_text(const RandrState& state) {
  std::string out;
  // Ids of the modes written under some output; the rest follow at the end.
  std::set<uint32_t> shown;
  for (const RandrOutput& output : state.outputs) {
    const auto [crtc, crtc_index] = find_crtc(state, output.crtc);
    const RandrMode* mode = crtc ? find_mode(state, crtc->mode) : nullptr;
    append_header(out, state, output, crtc, mode);

    if (crtc) {
      if (const auto gamma = fit_gamma(*crtc)) {
        // The # flag keeps trailing zeros, so 1.00567 prints as "1.0" and not "1".
        append(out, "\tGamma:      %#.2g:%#.2g:%#.2g\n", gamma->red, gamma->green, gamma->blue);
        append(out, "\tBrightness: %#.2g\n", gamma->brightness);
      }
      append(out, "\tCRTC:       %d\n", crtc_index);
    }
    if (panning_shown(crtc)) {
      const RandrPanning& p = *crtc->panning;
      append(out, "\tPanning:    %dx%d+%d+%d\n", p.width, p.height, p.left, p.top);
      append(out, "\tTracking:   %dx%d+%d+%d\n", p.track_width, p.track_height, p.track_left, p.track_top);
      append(out, "\tBorder:     %d/%d/%d/%d\n", p.border_left, p.border_top, p.border_right, p.border_bottom);
    }
    // An output without a CRTC still gets transform lines, taken from a default-constructed one.
    static const RandrCrtc identity;
    const RandrCrtc& transformed = crtc ? *crtc : identity;
    out += "\tTransform: ";
    for (int y = 0; y < 3; ++y) {
      // Matrix entries are 16.16 fixed point, row by row: 65536 prints as 1.000000.
      for (int x = 0; x < 3; ++x) append(out, " %f", static_cast<double>(transformed.transform[size_t(y * 3 + x)]) / 65536);
      if (y < 2) out += "\n\t           ";
    }
    out += "\n\t           filter: ";
    out += transformed.filter.value_or("");
    out += '\n';
    for (const RandrProperty& property : output.properties) append_property(out, state, property);

    for (size_t j = 0; j < output.modes.size(); ++j) {
      const RandrMode* listed = find_mode(state, output.modes[j]);
      if (!listed) continue;
      // Comparing addresses works because both pointers come from find_mode on the same state. The
      // preferred modes are the first `preferred` entries of the output's list.
      append_mode(out, *listed, listed == mode, j < output.preferred);
      shown.insert(listed->id);
    }
  }
  for (const RandrMode& mode : state.modes)
    if (!shown.contains(mode.id)) append_mode(out, mode, false, false);
  return out;
}

}  // namespace lumaset
