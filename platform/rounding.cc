#include "platform/rounding.h"

namespace platform {
namespace {

// From 2^52 on every double is a whole number; below it the integer part
// fits a long long and x minus it is exact.
constexpr double kAllWhole = 4503599627370496.0;

bool HasFraction(double x) { return x > -kAllWhole && x < kAllWhole; }  // false for NaN too

}  // namespace

double RoundDown(double x) {
  if (!HasFraction(x) || x == 0) return x;
  const double toward_zero = static_cast<double>(static_cast<long long>(x));
  return toward_zero > x ? toward_zero - 1 : toward_zero;
}

double RoundHalfToEven(double x) {
  if (!HasFraction(x) || x == 0) return x;
  long long whole = static_cast<long long>(x);
  const double fraction = x - static_cast<double>(whole);
  const bool odd = (whole & 1) != 0;
  if (fraction > 0.5 || (fraction == 0.5 && odd)) ++whole;
  if (fraction < -0.5 || (fraction == -0.5 && odd)) --whole;
  if (whole == 0) return x < 0 ? -0.0 : 0.0;
  return static_cast<double>(whole);
}

}  // namespace platform
