/*
 * Turns a double into text by letting std::to_chars find the shortest round-trip digits and then
 * only moving the point. Non-finite values return early, exponents outside -4 to 15 keep the
 * scientific form, and the rest are rebuilt from sign, digits and exponent.
 */
#include "app/wire/decimal_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

std::string decimalText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

  // Shortest round-trip digits in scientific form: "-d.ddde±XX".
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  if (ec != std::errc()) return "nan";  // cannot happen with 64 bytes
  std::string_view sci(buf, static_cast<size_t>(end - buf));

  size_t e = sci.find('e');
  int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  std::string_view mantissa = sci.substr(0, e);
  // The sign comes from the text, not from a comparison with zero, so -0.0 keeps its minus.
  bool negative = !mantissa.empty() && mantissa[0] == '-';
  if (negative) mantissa.remove_prefix(1);
  std::string digits;  // significant digits without the point
  for (char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }

  if (exponent < -4 || exponent >= 16) return std::string(sci);

  std::string out = negative ? "-" : "";
  if (exponent < 0) {
    out += "0.";
    // For 0.00012 the digits are "12" and the exponent is -4, so three zeros go in between.
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out += digits;
    return out;
  }
  size_t intDigits = static_cast<size_t>(exponent) + 1;
  // 100 has the digit "1" and three integer places, so two zeros are added.
  if (digits.size() <= intDigits) {
    out += digits;
    out.append(intDigits - digits.size(), '0');
    out += ".0";
  } else {
    out += digits.substr(0, intDigits);
    out += '.';
    out += digits.substr(intDigits);
  }
  return out;
}
