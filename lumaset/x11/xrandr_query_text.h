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

// A mode's refresh rate as xrandr computes it (Hz; 0 for a mode without
// totals), counting double-scan and interlaced lines.
double refresh_rate(const RandrMode& mode);

}  // namespace lumaset
