// The text "xrandr -q --verbose" prints for a RandR state, written from the
// state itself: what the query parser (xrandr_parser.h) reads then comes
// out of the same digits xrandr computes and prints (refresh rates from dot
// clocks and timings, the gamma fitted to the ramps, transforms, CRTC
// indexes, EDIDs), so the layout read from the X server equals the layout
// read from xrandr's output.
//
// Every line written is a line xrandr prints, in xrandr's order. Lines the
// parser does not read are left out: the screen line, the identifier,
// timestamp, subpixel, clone and possible-CRTC lines, the properties lumaset
// does not record and the ranges or values properties support.
//
// Thread-safety: a pure function.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "lumaset/x11/randr_state.h"

namespace lumaset {

std::string xrandr_query_text(const RandrState& state);

// Gamma and brightness as xrandr fits them to a CRTC's ramps: each ramp is
// taken for brightness × input^gamma. Nothing for a CRTC without ramps.
// Throws RandrError when the maths library cannot be loaded.
struct GammaFit {
  double red = 0, green = 0, blue = 0, brightness = 0;
};
std::optional<GammaFit> fit_gamma(const RandrCrtc& crtc);
// The same, always computed (fit_gamma knows the result for the ramps X
// servers start with).
std::optional<GammaFit> fit_gamma_by_maths(const RandrCrtc& crtc);

// The mode of that id in the resources (the first, as xrandr finds it), or
// nullptr.
const RandrMode* find_mode(const RandrState& state, uint32_t id);

// The CRTC of that id whose info arrived, and its index in the resources'
// list; nullptr and -1 for none.
std::pair<const RandrCrtc*, int> find_crtc(const RandrState& state, uint32_t id);

// The rotations every CRTC the output may use supports.
uint16_t output_rotations(const RandrState& state, const RandrOutput& output);

// What xrandr prints of a property's value after "NAME: ": each item and a
// blank, a line break and two tabs before every 16th.
std::string property_value_text(const RandrState& state, const RandrProperty& property);

// Whether xrandr shows the CRTC's panning (in the header line and on lines
// of its own), and whether the tracking and border beside it.
bool panning_shown(const RandrCrtc* crtc);
bool tracking_shown(const RandrPanning& panning);

// A mode's refresh rate as xrandr computes it (Hz; 0 for a mode without
// totals), counting double-scan and interlaced lines.
double refresh_rate(const RandrMode& mode);

}  // namespace lumaset
