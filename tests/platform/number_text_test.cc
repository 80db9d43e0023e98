/*
 * Holds number formatting and parsing against the standard library: FormatNumber's digits against
 * std::to_chars, ParseDecimal's results against std::from_chars. Fixed tables pin the layout and
 * the refused texts, while a large generated set covers the digits.
 */
#include "platform/number_text.h"

#include <charconv>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

struct Case {
  double value;
  const char* text;
};

TEST(FormatNumber, ShortestRoundTripText) {
  // Whole values keep a ".0". Exponents appear below 1e-4 and from 1e16 on, with at least two
  // digits: 0.0001 and 1e15 are written out, 1e-05 and 1e+16 are not.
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

// The digits are the standard library's shortest round-trip digits, for
// random bit patterns and for the powers of two and their neighbours, where
// the gaps to the adjacent doubles differ in size.
TEST(FormatNumber, SameDigitsAsTheStandardLibrary) {
  std::vector<double> values;
  // The fixed seed makes a failure repeat with the same values.
  std::mt19937_64 random(20261215);
  while (values.size() < 200000) {
    const uint64_t bits = random();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (std::isfinite(v) && v != 0) values.push_back(v);
  }
  // These are the exponents of the smallest subnormal and of the largest power of two. The
  // neighbour below the smallest is 0, which the filter drops.
  for (int e = -1074; e <= 1023; ++e) {
    const double p = std::ldexp(1.0, e);
    for (double v : {p, std::nextafter(p, 0.0), std::nextafter(p, INFINITY)})
      if (std::isfinite(v) && v != 0) values.insert(values.end(), {v, -v});
  }
  for (double v : {45.3, 0.1, 1e23, 5e-324, 9.5, 99.95, 2.5e-8, 1.7976931348623157e308}) values.push_back(v);
  int mismatches = 0;
  for (double v : values) {
    char buf[64];
    // Without a precision this gives the shortest digits that read back: 45.3 becomes 4.53e+01, so
    // the digits are 453 and the exponent is 1.
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    const bool negative = sci[0] == '-';
    if (negative) sci.erase(0, 1);
    const size_t e = sci.find('e');
    const int exponent = std::atoi(sci.c_str() + e + 1);
    std::string digits;
    for (size_t i = 0; i < e; ++i)
      if (sci[i] != '.') digits += sci[i];
    // The text without its point and exponent decoration holds the same digits.
    std::string text = platform::FormatNumber(v);
    // Outside the plain range the exponent is cut off, or its digits would count as the number's
    // own. What remains no longer holds the value, so the read-back below covers the plain range
    // only.
    if (exponent < -4 || exponent > 15) text = text.substr(0, text.find('e'));
    // Padding zeros are removed next: 0.0001 gives 00001 and then 1; 100.0 gives 1000 and is cut
    // to 1, as long as the reference.
    std::string text_digits;
    for (char c : text)
      if (c >= '0' && c <= '9') text_digits += c;
    while (text_digits.size() > 1 && text_digits.front() == '0') text_digits.erase(0, 1);
    while (text_digits.size() > digits.size() && text_digits.back() == '0') text_digits.pop_back();
    // The count goes up before it is compared, so only the first five are printed while later ones
    // still fail the final check.
    if (text_digits != digits && ++mismatches <= 5) ADD_FAILURE() << v << ": " << text << " vs " << sci;
    if (std::strtod(text.c_str(), nullptr) != v && exponent >= -4 && exponent <= 15 && ++mismatches <= 5)
      ADD_FAILURE() << v << " does not read back from " << text;
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace

namespace {

// Reads what std::from_chars reads, whole texts only.
TEST(ParseDecimal, ReadsWhatFromCharsReads) {
  const char* texts[] = {"0", "-0", "42", "-42.5", "3.", ".5", "-.5", "1e3", "1E-3", "2.5e+2", "007.10",
                         "123456789012345678901234567890", "0.1", "4.9e-324", "1.7976931348623157e308",
                         "inf", "-INF", "Infinity", "nan", "-nan", "NaN(abc_1)"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const std::string_view t(text);
    double expected = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), expected);
    // Checks the table itself: a text that from_chars does not read whole does not belong here.
    ASSERT_TRUE(ec == std::errc() && ptr == t.data() + t.size());
    const std::optional<double> got = platform::ParseDecimal(t);
    ASSERT_TRUE(got.has_value());
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(*got));
    } else {
      EXPECT_EQ(*got, expected);
    }
    // Equality takes -0 and 0 as the same and says nothing about NaN, so the sign is compared
    // separately.
    EXPECT_EQ(std::signbit(*got), std::signbit(expected));
  }
}

TEST(ParseDecimal, RefusesWhatFromCharsRefusesOrDoesNotReadWhole) {
  // Besides malformed texts this holds values out of range: 1e999 and 1e-999 are refused, not
  // turned into infinity and zero.
  const char* texts[] = {"", "-", "+1", " 1", "1 ", "1.5x", "e5", ".", "-.", "1e", "1e+", "0x10",
                         "0x1p3", "in", "infinit", "nan(", "nan(a b)", "1,5", "1e999", "-1e999", "1e-999"};
  for (const char* text : texts) EXPECT_FALSE(platform::ParseDecimal(text).has_value()) << text;
}

}  // namespace
