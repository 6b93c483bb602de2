/*
 * Turns a weight into short decimal text by scaling it to a whole number of units, rounding, and
 * placing the point among the digits. zarn_append_weight does the work and zarn_format_weight
 * wraps it with a fresh string. Values too large for exact units, or with more than nine decimals,
 * take a slower route through the general formatter.
 */
#include "zarn/graph/weight_text.h"

#include <charconv>
#include <cmath>
#include <iterator>

#include "core/base/format.h"

namespace vrn {

double zarn_round_half_even(double value) {
  const double candidate = value >= 0 ? std::trunc(value + 0.5) : std::trunc(value - 0.5);
  const bool halfway = value - std::floor(value) == 0.5;
  // 2.5 first becomes 3, which is odd, and steps back to 2; 3.5 becomes 4 and stays. -2.5 stays at
  // -3, as only positive candidates are adjusted.
  if (halfway && candidate > 0 && std::fmod(candidate, 2.0) == 1.0) return candidate - 1;
  return candidate;
}

int32_t zarn_round_to_int(double value) {
  // The rounded value must fit in 32 bits, since the cast is undefined outside that range.
  return static_cast<int32_t>(value >= 0 ? std::trunc(value + 0.5) : std::trunc(value - 0.5));
}

uint32_t zarn_weight_digits(int bits) {
  if (bits <= 0) return 0;
  return static_cast<uint32_t>(std::ceil(bits * std::log10(2.0)));
}

void zarn_append_weight(String& text, float weight, uint32_t digits) {
  static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  const double scale = digits < std::size(kPowers) ? kPowers[digits] : std::pow(10.0, digits);
  const double scaled = zarn_round_half_even(scale * weight);
  // A whole number of units that a double holds exactly prints as its digits with the point put in; others go
  // through the general format.
  constexpr double kExact = 4.0e15;
  // NaN and infinity fail this comparison and so never reach the integer cast.
  if (digits <= 9 && std::fabs(scaled) < kExact) {
    auto units = static_cast<int64_t>(scaled);
    if (units < 0) {
      text += '-';
      units = -units;
    }
    char buffer[24];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, units);
    auto length = static_cast<uint32_t>(end - buffer);
    // With two digits, 0.05 is 5 units: one zero fills the gap and gives "0.05". Zero units lose
    // their only digit and leave "0".
    if (length <= digits) {
      // Below one: zeros after the point.
      text += "0";
      uint32_t kept = length;
      while (kept > 0 && buffer[kept - 1] == '0') --kept;
      if (kept == 0) return;
      text += '.';
      text.append(digits - length, '0');
      text.append(buffer, kept);
      return;
    }
    // 12.5 with two digits is 1250 units: two whole digits, then "50" cut to "5".
    const uint32_t whole = length - digits;
    text.append(buffer, whole);
    uint32_t kept = length;
    while (kept > whole && buffer[kept - 1] == '0') --kept;
    if (kept == whole) return;
    text += '.';
    text.append(buffer + whole, kept - whole);
    return;
  }
  // Adding 0.0 turns a negative zero into a positive one, so no "-0" is printed.
  const double rounded = scaled / scale + 0.0;
  String formatted = format("%.*f", static_cast<int>(digits), rounded);
  // Without a point, the zeros belong to the whole number, as in 100, and must stay.
  if (formatted.find('.') != String::npos) {
    while (formatted.back() == '0') formatted.pop_back();
    if (formatted.back() == '.') formatted.pop_back();
  }
  text += formatted;
}

String zarn_format_weight(float weight, uint32_t digits) {
  String text;
  zarn_append_weight(text, weight, digits);
  return text;
}

}  // namespace vrn
