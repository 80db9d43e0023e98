// The C library's logarithm and exponential, loaded from libm when the
// gamma of a layout is first fitted (dlopen) instead of linked: lumaset
// links no maths library (its own numbers round in integer arithmetic), and
// the fit must use the very functions xrandr's fit uses to print the same
// digits.
//
// Thread-safe: loaded once (a function-local static).
#pragma once

namespace lumaset {

struct MathsLibrary {
  double (*log)(double) = nullptr;
  double (*exp)(double) = nullptr;
};

// Throws RandrError (randr_error.h) when libm or a function cannot be found.
const MathsLibrary& maths_library();

}  // namespace lumaset
