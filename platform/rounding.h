// Rounding doubles to whole numbers in integer arithmetic, with the results
// of the C library's floor() and nearbyint() (default rounding mode), so that
// the programs need no maths library at run time: loading it cost the agent
// about 380 KiB of resident memory for these two functions.
//
// Thread-safety: pure functions.
#pragma once

namespace platform {

// The largest whole number not above `x` (floor). Infinities and NaN come
// back unchanged.
double RoundDown(double x);

// The nearest whole number, a tie going to the even neighbour (nearbyint in
// the default rounding mode); the sign of a zero result follows `x`.
// Infinities and NaN come back unchanged.
double RoundHalfToEven(double x);

}  // namespace platform
