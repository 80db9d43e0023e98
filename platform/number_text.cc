/*
 * Turns doubles into text and back without stream formatting. The reader checks the whole text
 * against its own grammar first and only then lets strtod compute the value, so what strtod
 * accepts beyond that grammar does not get through. The writer takes the shortest digits from
 * ShortestScientific and only moves the point or rewrites the exponent.
 */
#include "platform/number_text.h"

#include <cmath>
#include <cstdlib>

namespace platform {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// `lower` must hold lower-case letters only: setting bit 0x20 folds "N" to "n", and no other
// character lands on a letter that way.
bool SameLetters(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if ((text[i] | 0x20) != lower[i]) return false;
  return true;
}

// "nan" or "nan(" letters, digits and "_" ")", in any case.
bool IsNanText(std::string_view text) {
  if (text.size() < 3 || !SameLetters(text.substr(0, 3), "nan")) return false;
  text.remove_prefix(3);
  if (text.empty()) return true;
  // A lone "(" fails here, as its last character is not ")", so at least two characters remain and
  // the size - 2 below cannot wrap.
  if (text.front() != '(' || text.back() != ')') return false;
  for (char c : text.substr(1, text.size() - 2))
    if (!IsDigit(c) && !((c | 0x20) >= 'a' && (c | 0x20) <= 'z') && c != '_') return false;
  return true;
}

}  // namespace

std::optional<double> ParseDecimal(std::string_view text) {
  std::string_view rest = text;
  if (!rest.empty() && rest.front() == '-') rest.remove_prefix(1);
  const bool special = SameLetters(rest, "inf") || SameLetters(rest, "infinity") || IsNanText(rest);
  // Remembers whether the mantissa has a digit other than 0, to tell a true zero such as "0e5"
  // from an underflow such as "1e-400".
  bool nonzero_digit = false;
  if (!special) {
    size_t i = 0, digits = 0;
    for (; i < rest.size() && IsDigit(rest[i]); ++i, ++digits) nonzero_digit |= rest[i] != '0';
    if (i < rest.size() && rest[i] == '.')
      for (++i; i < rest.size() && IsDigit(rest[i]); ++i, ++digits) nonzero_digit |= rest[i] != '0';
    // "5." and ".5" pass, "." does not.
    if (digits == 0) return std::nullopt;
    if (i < rest.size() && (rest[i] == 'e' || rest[i] == 'E')) {
      ++i;
      if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) ++i;
      const size_t exponent_start = i;
      while (i < rest.size() && IsDigit(rest[i])) ++i;
      if (i == exponent_start) return std::nullopt;
    }
    if (i != rest.size()) return std::nullopt;
  }
  // strtod needs a terminating NUL, which a string_view does not promise.
  const std::string copy(text);
  const double value = std::strtod(copy.c_str(), nullptr);
  // Written-out infinities are kept; "1e400", which only overflows to infinity, is refused.
  if (!special && (std::isinf(value) || (value == 0 && nonzero_digit))) return std::nullopt;
  return value;
}

std::string FormatNumber(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

  // Shortest round-trip digits in scientific form: "-d.ddde+XX".
  std::string sci = ShortestScientific(value);
  bool negative = sci[0] == '-';
  if (negative) sci.erase(0, 1);
  size_t e_pos = sci.find('e');
  int exponent = std::atoi(sci.c_str() + e_pos + 1);
  std::string digits;
  for (size_t i = 0; i < e_pos; ++i)
    if (sci[i] != '.') digits += sci[i];

  std::string out = negative ? "-" : "";
  if (exponent >= -4 && exponent <= 15) {
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<size_t>(-exponent - 1), '0');
      out += digits;
    } else {
      // The number of digits before the point. 1234.5 has digits "12345" and exponent 3, so four
      // go before the point: "1234.5". 1200 has digits "12" and is padded with two zeros:
      // "1200.0".
      size_t int_len = static_cast<size_t>(exponent) + 1;
      if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
      } else {
        out += digits.substr(0, int_len);
        out += '.';
        out += digits.substr(int_len);
      }
    }
  } else {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    int abs_exp = std::abs(exponent);
    if (abs_exp < 10) out += '0';
    out += std::to_string(abs_exp);
  }
  return out;
}

}  // namespace platform
