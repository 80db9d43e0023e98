// Number text shared by both programs: the shortest decimal text that reads
// back as the same double, written positionally with at least one digit
// after the point when the decimal exponent lies in [-4, 15] (45.0, 0.0001,
// -228.0), otherwise as digits, "e", sign and at least two exponent digits
// (1e-05, 1.5e+16). Negative zero is "-0.0"; infinities "inf"/"-inf"; NaN "nan".
//
// ParseDecimal reads what std::from_chars reads as a double (an optional
// "-", decimal digits with an optional point and exponent, "inf", "infinity",
// "nan", "nan(chars)"), the whole text or nothing; a value beyond the range
// of double (overflow, or underflow to zero) is nothing too. It goes through
// strtod, because the standard library's own reader calls the rounding-mode
// functions of the maths library, which the programs do not load otherwise.
//
// Thread-safe: pure functions (the programs never change the C locale).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

std::string FormatNumber(double value);

std::optional<double> ParseDecimal(std::string_view text);

// The shortest "d.ddde+XX" text that reads back as `value` (finite, not
// zero), the nearest one among equally short texts: what std::to_chars
// writes in scientific form.
std::string ShortestScientific(double value);

}  // namespace platform
