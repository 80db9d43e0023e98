#include "platform/number_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// The mantissa digits of a "%.*e" text one unit of the last digit further
// from zero ("9.99e+05" -> "1.00e+06").
std::string OneUnitFurther(const std::string& sci) {
  std::string out = sci;
  const size_t e = out.find('e');
  size_t i = e;
  while (i-- > 0) {
    if (out[i] == '.' || out[i] == '-') continue;
    if (out[i] != '9') {
      ++out[i];
      return out;
    }
    out[i] = '0';
  }
  // Every digit was a 9: the mantissa becomes 1.00... and the exponent grows.
  const size_t first = out[0] == '-' ? 1 : 0;
  out[first] = '1';
  const int exponent = std::atoi(out.c_str() + e + 1) + 1;
  char tail[16];
  std::snprintf(tail, sizeof tail, "e%c%02d", exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
  return out.substr(0, e) + tail;
}

// A normal double whose stored mantissa bits are all zero.
bool IsPowerOfTwo(double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return (bits & ((uint64_t{1} << 52) - 1)) == 0 && ((bits >> 52) & 0x7ff) != 0;
}

}  // namespace

// The shortest "d.ddde+XX" text that reads back as `value` (finite, not
// zero), the nearest one among equally short texts: what std::to_chars
// writes in scientific form, built from printf's exactly rounded digits (the
// standard library's writer calls the rounding-mode functions of the maths
// library, which the programs do not load otherwise). The nearest text of a
// precision reads back unless a shorter gap lies on its side, which happens
// only below a power of two; the text one unit further out is tried there.
std::string ShortestScientific(double value) {
  char buf[48];
  for (int precision = 0; precision < 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*e", precision, value);
    const double read_back = std::strtod(buf, nullptr);
    if (read_back == value) return buf;
    if (IsPowerOfTwo(value) && std::fabs(read_back) < std::fabs(value)) {
      const std::string further = OneUnitFurther(buf);
      if (std::strtod(further.c_str(), nullptr) == value) return further;
    }
  }
  std::snprintf(buf, sizeof buf, "%.16e", value);
  return buf;
}

}  // namespace platform
