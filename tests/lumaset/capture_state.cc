/*
 * Turns the text of a verbose xrandr listing into a RandrState, so that tests can start from a
 * captured setup. A first pass reads the text line by line: a header line opens an output, and the
 * lines after it add modes, properties, gamma, transform and CRTC index to that newest output.
 * What belongs to a CRTC waits in vectors that run parallel to the outputs, because the index
 * comes after the header. A second pass then creates the CRTCs and copies the waiting values into
 * them.
 */
#include "tests/lumaset/capture_state.h"

#include <cmath>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "lumaset/properties.h"

namespace lumaset_test {

using lumaset::RandrCrtc;
using lumaset::RandrMode;
using lumaset::RandrOutput;
using lumaset::RandrProperty;
using lumaset::RandrState;

namespace {

// The listing gives no ids for CRTCs, outputs or atoms, so they are numbered from these bases in
// order of index or first appearance. Mode ids are taken from the text.
constexpr uint32_t kCrtcBase = 0x1000;
constexpr uint32_t kOutputBase = 0x2000;
constexpr uint32_t kAtomBase = 0x3000;

// Builds the mask of supported rotations by searching for each word, so "normal left inverted
// right x axis y axis" gives 63. "normal" must start the text or follow a space; the other words
// count wherever they occur.
uint16_t rotations_of(const std::string& words) {
  static const std::map<std::string, uint16_t> bits = {{"normal", 1},    {"left", 2},    {"inverted", 4},
                                                       {"right", 8},     {"x axis", 16}, {"y axis", 32}};
  uint16_t out = 0;
  for (const auto& [word, bit] : bits) {
    const size_t at = words.find(word);
    if (at != std::string::npos && (word != "normal" || at == 0 || words[at - 1] == ' ')) out |= bit;
  }
  return out;
}

// Gives the one rotation in use plus its reflection bits: "left" with "X axis" is 2 + 16 = 18. An
// empty reflect adds nothing. A rotate word outside the map throws, but the header pattern admits
// just these four.
uint16_t rotation_of(const std::string& rotate, const std::string& reflect) {
  static const std::map<std::string, uint16_t> rotations = {{"normal", 1}, {"left", 2}, {"inverted", 4}, {"right", 8}};
  uint16_t out = rotations.at(rotate);
  if (reflect == "X axis") out |= 16;
  if (reflect == "Y axis") out |= 32;
  if (reflect == "X and Y axis") out |= 48;
  return out;
}

// Ramps that give gamma g and brightness b where xrandr fits them.
void set_gamma(RandrCrtc& crtc, double r, double g, double b, double brightness) {
  constexpr size_t size = 256;
  auto ramp = [&](double exponent) {
    std::vector<uint16_t> out(size);
    for (size_t i = 0; i < size; ++i) {
      // The position i / 255 runs from 0 to 1 and is raised to the exponent before scaling. With
      // brightness 0.5 the last entry is 32767.5, stored as 32767; a brightness above 1 flattens
      // at 65535 instead of wrapping in 16 bits.
      const double v = brightness * std::pow(static_cast<double>(i) / (size - 1), exponent) * 65535;
      out[i] = static_cast<uint16_t>(std::min(65535.0, v));
    }
    return out;
  };
  crtc.red = ramp(r);
  crtc.green = ramp(g);
  crtc.blue = ramp(b);
}

// Decides which properties are kept. EDID is accepted by name ahead of the table, and the rest
// must match the name xrandr prints.
bool is_lumaset_property(const std::string& name) {
  if (name == "EDID") return true;
  for (const auto& p : lumaset::properties)
    if (p.xrandr_name == name) return true;
  return false;
}

// Holds what the header line says about a CRTC until the second pass knows which CRTC that is. An
// empty geometry means the header showed no size or mode.
struct Header {
  std::optional<RandrCrtc> geometry;  // x, y, size, mode, rotation
  uint16_t rotations = 1;
  std::optional<lumaset::RandrPanning> panning;
};

}  // namespace

// Apart from "Screen " lines, the text must begin with an output header. Empty text gives a state
// without outputs or CRTCs.
RandrState StateFromCapture(const std::string& text) {
  // Groups 4 to 10 are the active geometry, 11 the supported rotations, 12 and 13 the size in
  // millimetres, 14 to 17 the panning and 18 to 25 its tracking and border. Adding a group shifts
  // the numbers used below.
  static const std::regex header_line(
      R"(^(\S+) (connected|disconnected|unknown connection)( primary)?)"
      R"((?: (\d+)x(\d+)\+(-?\d+)\+(-?\d+) \(0x([0-9a-f]+)\) (normal|left|inverted|right)(?: (X axis|Y axis|X and Y axis))?)?)"
      R"( \(([^)]*)\)(?: (\d+)mm x (\d+)mm)?)"
      R"((?: panning (\d+)x(\d+)\+(\d+)\+(\d+)(?: tracking (\d+)x(\d+)\+(\d+)\+(\d+) border (-?\d+)/(-?\d+)/(-?\d+)/(-?\d+))?)?\s*$)");
  static const std::regex mode_line(
      R"(^  (.+) \(0x([0-9a-f]+)\) +([0-9.]+)MHz((?: (?:[-+]?HSync|[-+]?VSync|Interlace|DoubleScan|[-+]?CSync))*)( \*current)?( \+preferred)?\s*$)");
  // This and the next pattern stop at "clock" and are searched, not matched whole, so the rest of
  // the line may hold anything.
  static const std::regex h_line(R"(^        h: width +(\d+) start +(\d+) end +(\d+) total +(\d+) skew +(\d+) clock)");
  static const std::regex v_line(R"(^        v: height +(\d+) start +(\d+) end +(\d+) total +(\d+) +clock)");
  static const std::regex property_line(R"(^\t([^\t:][^:]*): ?(.*)$)");
  static const std::regex tracking_line(R"(^\tTracking: +(\d+)x(\d+)\+(\d+)\+(\d+)\s*$)");
  static const std::regex gamma_line(R"(^\tGamma: +([^:]+):([^:]+):(\S+)\s*$)");
  static const std::regex brightness_line(R"(^\tBrightness: +(\S+)\s*$)");
  static const std::regex transform_row(R"(^\t(?:Transform:|          ) +(\S+) +(\S+) +(\S+)\s*$)");
  static const std::regex filter_line(R"(^\t +filter: ?(.*)$)");

  RandrState state;
  std::vector<Header> headers;
  std::vector<std::optional<size_t>> crtc_index;  // per output
  // These vectors get one entry per header, so index o means the same output in each.
  std::vector<std::array<double, 4>> gammas;       // per output: r, g, b, brightness (r < 0: none)
  std::vector<std::vector<double>> transforms;     // per output
  std::vector<std::optional<std::string>> filters;
  std::map<std::string, uint32_t> atoms;
  // Points into state.modes at the mode whose timing lines come next, and is null when those lines
  // should be ignored. It is set again after each push, since growth of the vector can move the
  // modes.
  RandrMode* last_mode = nullptr;
  RandrProperty* edid = nullptr;
  size_t max_crtc = 0;
  // Tells "no CRTC named" from "CRTC 0 named", which max_crtc alone cannot.
  bool any_crtc = false;

  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (line.starts_with("Screen ")) continue;
    if (std::regex_match(line, m, header_line)) {
      RandrOutput output;
      output.id = kOutputBase + static_cast<uint32_t>(state.outputs.size());
      output.name = m[1];
      output.connection = m[2] == "connected" ? 0 : m[2] == "disconnected" ? 1 : 2;
      if (m[3].matched) state.primary = output.id;
      Header header;
      if (m[4].matched) {
        RandrCrtc crtc;
        crtc.width = static_cast<uint16_t>(std::stoi(m[4]));
        crtc.height = static_cast<uint16_t>(std::stoi(m[5]));
        crtc.x = static_cast<int16_t>(std::stoi(m[6]));
        crtc.y = static_cast<int16_t>(std::stoi(m[7]));
        crtc.mode = static_cast<uint32_t>(std::stoul(m[8], nullptr, 16));
        crtc.rotation = rotation_of(m[9], m[10]);
        header.geometry = crtc;
      }
      header.rotations = rotations_of(m[11]);
      if (m[12].matched) {
        output.mm_width = static_cast<uint32_t>(std::stoul(m[12]));
        output.mm_height = static_cast<uint32_t>(std::stoul(m[13]));
      }
      if (m[14].matched) {
        lumaset::RandrPanning p;
        p.width = static_cast<uint16_t>(std::stoi(m[14]));
        p.height = static_cast<uint16_t>(std::stoi(m[15]));
        p.left = static_cast<uint16_t>(std::stoi(m[16]));
        p.top = static_cast<uint16_t>(std::stoi(m[17]));
        if (m[18].matched) {
          p.track_width = static_cast<uint16_t>(std::stoi(m[18]));
          p.track_height = static_cast<uint16_t>(std::stoi(m[19]));
          p.track_left = static_cast<uint16_t>(std::stoi(m[20]));
          p.track_top = static_cast<uint16_t>(std::stoi(m[21]));
          p.border_left = static_cast<int16_t>(std::stoi(m[22]));
          p.border_top = static_cast<int16_t>(std::stoi(m[23]));
          p.border_right = static_cast<int16_t>(std::stoi(m[24]));
          p.border_bottom = static_cast<int16_t>(std::stoi(m[25]));
        }
        header.panning = p;
      }
      state.outputs.push_back(std::move(output));
      headers.push_back(header);
      crtc_index.emplace_back();
      gammas.push_back({-1, -1, -1, -1});
      transforms.emplace_back();
      filters.emplace_back();
      // Both pointers belong to the previous output, so its trailing state must not leak into this
      // one.
      last_mode = nullptr;
      edid = nullptr;
      continue;
    }
    if (state.outputs.empty()) throw std::runtime_error("a line before the first output: " + line);
    RandrOutput& output = state.outputs.back();
    const size_t o = state.outputs.size() - 1;
    if (std::regex_match(line, m, mode_line)) {
      RandrMode mode;
      mode.id = static_cast<uint32_t>(std::stoul(m[2], nullptr, 16));
      mode.name = m[1];
      // Converts MHz to Hz, so 148.500 becomes 148500000. Rounding guards against a product that
      // falls just below the whole number.
      mode.dot_clock = static_cast<uint32_t>(std::llround(std::stod(m[3]) * 1e6));
      static const std::map<std::string, uint32_t> flags = {
          {"+HSync", 1},      {"-HSync", 2},       {"+VSync", 4},  {"-VSync", 8},   {"Interlace", 16},
          {"DoubleScan", 32}, {"CSync", 64},       {"+CSync", 128}, {"-CSync", 256}};
      std::istringstream words(m[4].str());
      for (std::string word; words >> word;) mode.flags |= flags.at(word);
      // A count, not a position: two modes marked "+preferred" give 2.
      if (m[6].matched) ++output.preferred;
      // The output lists the id even when another output has already described the mode.
      output.modes.push_back(mode.id);
      bool known = false;
      for (auto& existing : state.modes)
        if (existing.id == mode.id) known = true;
      if (!known) {
        state.modes.push_back(mode);
        last_mode = &state.modes.back();
      } else {
        // A repeated mode keeps the timings first read, so its h and v lines are skipped.
        last_mode = nullptr;
      }
      continue;
    }
    if (std::regex_search(line, m, h_line)) {
      if (last_mode) {
        last_mode->width = static_cast<uint16_t>(std::stoi(m[1]));
        last_mode->hsync_start = static_cast<uint16_t>(std::stoi(m[2]));
        last_mode->hsync_end = static_cast<uint16_t>(std::stoi(m[3]));
        last_mode->htotal = static_cast<uint16_t>(std::stoi(m[4]));
        last_mode->hskew = static_cast<uint16_t>(std::stoi(m[5]));
      }
      continue;
    }
    if (std::regex_search(line, m, v_line)) {
      if (last_mode) {
        last_mode->height = static_cast<uint16_t>(std::stoi(m[1]));
        last_mode->vsync_start = static_cast<uint16_t>(std::stoi(m[2]));
        last_mode->vsync_end = static_cast<uint16_t>(std::stoi(m[3]));
        last_mode->vtotal = static_cast<uint16_t>(std::stoi(m[4]));
      }
      continue;
    }
    // EDID bytes follow on lines with two tabs, two hex digits per byte, and each byte becomes one
    // item: "00ff" adds 0 and 255. The first line that reaches past this test ends the block.
    if (edid && line.starts_with("\t\t")) {
      const std::string hex = line.substr(2);
      for (size_t i = 0; i + 1 < hex.size(); i += 2) edid->items.push_back(static_cast<uint32_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
      continue;
    }
    // Must be cleared before another property is pushed, because that push can move the one it
    // points to.
    edid = nullptr;
    if (std::regex_match(line, m, tracking_line)) {
      // Tracking the header leaves out (it equals the panning or is none).
      if (headers[o].panning) {
        headers[o].panning->track_width = static_cast<uint16_t>(std::stoi(m[1]));
        headers[o].panning->track_height = static_cast<uint16_t>(std::stoi(m[2]));
        headers[o].panning->track_left = static_cast<uint16_t>(std::stoi(m[3]));
        headers[o].panning->track_top = static_cast<uint16_t>(std::stoi(m[4]));
      }
      continue;
    }
    if (std::regex_match(line, m, gamma_line)) {
      gammas[o][0] = std::stod(m[1]);
      gammas[o][1] = std::stod(m[2]);
      gammas[o][2] = std::stod(m[3]);
      continue;
    }
    if (std::regex_match(line, m, brightness_line)) {
      gammas[o][3] = std::stod(m[1]);
      continue;
    }
    if (std::regex_match(line, m, transform_row)) {
      // Each row adds three numbers, so a complete matrix leaves nine in row order.
      for (int i = 1; i <= 3; ++i) transforms[o].push_back(std::stod(m[i]));
      continue;
    }
    if (std::regex_match(line, m, filter_line)) {
      filters[o] = m[1];
      continue;
    }
    if (line.starts_with("\tCRTC: ")) {
      // Skips the tab and "CRTC: ", seven characters; std::stoul passes over further padding.
      crtc_index[o] = std::stoul(line.substr(7));
      max_crtc = std::max(max_crtc, *crtc_index[o]);
      any_crtc = true;
      continue;
    }
    if (std::regex_match(line, m, property_line)) {
      const std::string name = m[1];
      // Gamma, CRTC and similar lines also fit the property pattern, which is why their own tests
      // come first.
      if (!is_lumaset_property(name)) continue;
      RandrProperty property;
      property.name = name;
      if (name == "EDID") {
        property.type = lumaset::ATOM_TYPE_INTEGER;
        property.format = 8;
        output.properties.push_back(property);
        edid = &output.properties.back();
        continue;
      }
      property.format = 32;
      std::istringstream words(m[2].str());
      bool numbers = true;
      std::vector<std::string> items;
      for (std::string word; words >> word;) {
        items.push_back(word);
        // One word that is not a whole number makes the entire value a list of atoms. A value
        // without words stays an integer property with no items.
        numbers = numbers && std::regex_match(word, std::regex("-?[0-9]+"));
      }
      property.type = numbers ? lumaset::ATOM_TYPE_INTEGER : lumaset::ATOM_TYPE_ATOM;
      for (const auto& item : items) {
        if (numbers) {
          // Negative numbers wrap to their 32-bit pattern, so -1 is stored as 0xFFFFFFFF.
          property.items.push_back(static_cast<uint32_t>(std::stol(item)));
        } else {
          // A word already seen keeps its atom, on whichever output it appeared. New words take
          // the next number: 0x3000, then 0x3001.
          auto [at, fresh] = atoms.emplace(item, kAtomBase + static_cast<uint32_t>(atoms.size()));
          property.items.push_back(at->second);
          state.atom_names[at->second] = item;
        }
      }
      output.properties.push_back(std::move(property));
      continue;
    }
    // The other lines (ranges, supported values, clone and CRTC lists) are
    // what the written text leaves out.
  }

  // The CRTCs at the indexes named, and one more for each output without.
  state.crtcs.resize(any_crtc ? max_crtc + 1 : 0);
  // Indexes may have gaps: if just 0 and 2 are named, CRTC 1 still exists, with mode 0 and no
  // output.
  for (size_t i = 0; i < state.crtcs.size(); ++i) {
    state.crtcs[i].id = kCrtcBase + static_cast<uint32_t>(i);
    state.crtcs[i].known = true;
    state.crtcs[i].mode = 0;
  }
  for (size_t o = 0; o < state.outputs.size(); ++o) {
    RandrOutput& output = state.outputs[o];
    if (!crtc_index[o]) {
      RandrCrtc spare;
      // Spares go after the named CRTCs, so the named indexes stay valid. With CRTCs 0 and 1
      // named, the first spare is 0x1002.
      spare.id = kCrtcBase + static_cast<uint32_t>(state.crtcs.size());
      spare.known = true;
      spare.rotations = headers[o].rotations;
      state.crtcs.push_back(spare);
      output.crtcs = {spare.id};
      continue;
    }
    // Taken anew for each output, as adding a spare can move the vector. Outputs naming the same
    // index share this entry, and values from the later one replace the earlier.
    RandrCrtc& crtc = state.crtcs[*crtc_index[o]];
    output.crtc = crtc.id;
    output.crtcs = {crtc.id};
    crtc.rotations = headers[o].rotations;
    // Without geometry the CRTC stays at mode 0, meaning off.
    if (headers[o].geometry) {
      const RandrCrtc& g = *headers[o].geometry;
      crtc.x = g.x;
      crtc.y = g.y;
      crtc.width = g.width;
      crtc.height = g.height;
      crtc.mode = g.mode;
      crtc.rotation = g.rotation;
    }
    crtc.panning = headers[o].panning;
    // A negative red value marks an output that had no Gamma line, and its ramps are left as they
    // were.
    if (gammas[o][0] >= 0) set_gamma(crtc, gammas[o][0], gammas[o][1], gammas[o][2], gammas[o][3]);
    // Anything but three full rows is ignored. The values become 16.16 fixed point, so 1.0 is
    // stored as 65536 and 0.5 as 32768.
    if (transforms[o].size() == 9)
      for (size_t i = 0; i < 9; ++i) crtc.transform[i] = static_cast<int32_t>(std::lround(transforms[o][i] * 65536));
    crtc.filter = filters[o];
  }
  return state;
}

}  // namespace lumaset_test
