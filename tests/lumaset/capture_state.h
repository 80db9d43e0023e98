// The RandR state behind a captured "xrandr -q --verbose" text, rebuilt from
// the text for tests: outputs, CRTCs (at the indexes the capture names, one
// more per output that names none, for its rotations), modes with their
// timings, transforms, panning, gamma ramps that fit to the printed gamma,
// and the properties lumaset records with their types (numbers as 32-bit
// integers, words as atoms). Modes listed after the last output are taken
// for that output's.
//
// Thread-safety: a pure function.
#pragma once

#include <string>

#include "lumaset/x11/randr_state.h"

namespace lumaset_test {

// Throws std::runtime_error for a line it cannot place.
lumaset::RandrState StateFromCapture(const std::string& text);

}  // namespace lumaset_test
