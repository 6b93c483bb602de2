#include "zarn/graph/weight_text.h"

#include <cmath>

#include "core/base/format.h"

namespace vrn {

double zarn_round_half_even(double value) {
  const double candidate = value >= 0 ? std::trunc(value + 0.5) : std::trunc(value - 0.5);
  const bool halfway = value - std::floor(value) == 0.5;
  if (halfway && candidate > 0 && std::fmod(candidate, 2.0) == 1.0) return candidate - 1;
  return candidate;
}

int32_t zarn_round_to_int(double value) {
  return static_cast<int32_t>(value >= 0 ? std::trunc(value + 0.5) : std::trunc(value - 0.5));
}

uint32_t zarn_weight_digits(int bits) {
  if (bits <= 0) return 0;
  return static_cast<uint32_t>(std::ceil(bits * std::log10(2.0)));
}

String zarn_format_weight(float weight, uint32_t digits) {
  const double scale = std::pow(10.0, digits);
  const double rounded = zarn_round_half_even(scale * weight) / scale + 0.0;
  String text = format("%.*f", static_cast<int>(digits), rounded);
  if (text.find('.') != String::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

}  // namespace vrn
