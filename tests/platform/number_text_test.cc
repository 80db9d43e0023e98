#include "platform/number_text.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

struct Case {
  double value;
  const char* text;
};

TEST(FormatNumber, ShortestRoundTripText) {
  const Case cases[] = {
      {45.0, "45.0"},          {0.0001, "0.0001"},        {-228.0, "-228.0"},
      {1e-05, "1e-05"},        {1e16, "1e+16"},           {1.5e-07, "1.5e-07"},
      {-0.0, "-0.0"},          {0.0, "0.0"},              {12.5, "12.5"},
      {100.0, "100.0"},        {1.40625, "1.40625"},      {-0.46875, "-0.46875"},
      {1e15, "1000000000000000.0"}, {1.25e15, "1250000000000000.0"},
      {123456789012345678.0, "1.2345678901234568e+17"},   {0.1 + 0.2, "0.30000000000000004"},
      {1e-10, "1e-10"},        {1.667, "1.667"},          {1e100, "1e+100"},
      {std::numeric_limits<double>::infinity(), "inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::FormatNumber(c.value), c.text) << c.text;
}

}  // namespace
