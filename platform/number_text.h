// Number text shared by both programs: the shortest decimal text that reads
// back as the same double, written positionally with at least one digit
// after the point when the decimal exponent lies in [-4, 15] (45.0, 0.0001,
// -228.0), otherwise as digits, "e", sign and at least two exponent digits
// (1e-05, 1.5e+16). Negative zero is "-0.0"; infinities "inf"/"-inf"; NaN "nan".
//
// Thread-safe: pure functions.
#pragma once

#include <string>

namespace platform {

std::string FormatNumber(double value);

}  // namespace platform
