#include "platform/rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace platform {
namespace {

// Every value rounds as the C library rounds it, sign of zero included.
TEST(Rounding, MatchesTheLibraryFunctions) {
  const double inf = std::numeric_limits<double>::infinity();
  const double values[] = {
      0.0, -0.0, 0.3, -0.3, 0.5, -0.5, 0.7, -0.7, 1.5, -1.5, 2.5, -2.5, 3.4999999, 42.0, -42.0,
      86399.5, 86400.5, 1e15 + 0.5, -1e15 - 0.5,
      4503599627370495.5, -4503599627370495.5,  // the last doubles with a fraction
      4503599627370497.0, 9.3e18, -9.3e18, 1e300, -1e300, inf, -inf,
      std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min()};
  for (double x : values) {
    SCOPED_TRACE(x);
    EXPECT_EQ(RoundDown(x), std::floor(x));
    EXPECT_EQ(std::signbit(RoundDown(x)), std::signbit(std::floor(x)));
    EXPECT_EQ(RoundHalfToEven(x), std::nearbyint(x));
    EXPECT_EQ(std::signbit(RoundHalfToEven(x)), std::signbit(std::nearbyint(x)));
  }
  EXPECT_TRUE(std::isnan(RoundDown(std::nan(""))));
  EXPECT_TRUE(std::isnan(RoundHalfToEven(std::nan(""))));
}

}  // namespace
}  // namespace platform
