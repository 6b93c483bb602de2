// Functions of unsigned vectors, such as power spectra: root, square, logarithm and entropy.
#include <cmath>

#include "dsp/fixed/fixed_math.h"
#include "elements/vector/vector_element.h"

namespace vrn {
namespace {

// Applies a function to each value.
template <typename In, typename Out, Out (*kFunction)(In)>
class Mapping : public VectorElement {
  // Both ports have the same number of values, so the output has room for one result per input
  // value.
  Status init() final { return declare({vectorIn("in:0", sizeof(In)), vectorOut(sizeof(Out))}); }

  Status step(PortSpan inputs, PortSpan outputs) final {
    std::ranges::transform(inputs[0].front<In>(), outputs[0].front<Out>().begin(), kFunction);
    return DataFlowRC::Ok;
  }
};

// Without the widening, the operands would be promoted to int, and 65535 x 65535 would overflow
// it.
uint32_t square(uint16_t value) { return uint32_t{value} * value; }

struct Square final : Mapping<uint16_t, uint32_t, square> {
  static constexpr ElementInfo kInfo{ElementClass::Pointwise1, "pointwise1-square", "pointwise integer square"};
};

// The root of a 32-bit value is below 65536, hence the narrower output.
struct SquareRoot final : Mapping<uint32_t, uint16_t, modFeatureLibSqrt> {
  static constexpr ElementInfo kInfo{ElementClass::Pointwise1, "pointwise1-sqrt", "pointwise integer square root"};
};

// ln(value x 2^exponent) in Q10.
class Logarithm final : public VectorElement {
 public:
  static constexpr ElementInfo kInfo{ElementClass::Pointwise1Shift, "pointwise1shift-log",
                                     "pointwise integer natural logarithm"};

  static constexpr auto settings() {
    return settingTable(setting<&Logarithm::config_>(Key::Config).required().invalidates(), VectorElement::settings());
  }

 private:
  Status init() override {
    // The table is checked before any port is declared, so no step runs with an unusable one.
    if (!isUsableLogTable(*config_)) return DataFlowRC::InitFailed;
    return declare({vectorIn("in:0", sizeof(uint32_t)), scalarIn("right-shift"), vectorOut(sizeof(int16_t))});
  }

  Status step(PortSpan inputs, PortSpan outputs) override {
    // One exponent, read anew at each step, applies to the whole vector.
    const int exponent = inputs[1].front<int16_t>()[0];
    std::ranges::transform(inputs[0].front<uint32_t>(), outputs[0].front<int16_t>().begin(), [&](uint32_t value) {
      // Zero has no logarithm, so with an exponent of 0 it gets the lowest output. With any other
      // exponent, the library function handles it.
      return value == 0 && exponent == 0 ? int16_t{INT16_MIN} : modFeatureLibLog(*config_, value, exponent);
    });
    return DataFlowRC::Ok;
  }

  RecordRef<LogTableRecord> config_;
};

// From 0, when one value holds everything, to 1, when all are equal.
double flatness(std::span<const uint32_t> values) {
  double total = 0;
  for (const uint32_t value : values) total += value;
  // A vector of zeros counts as flat, which also avoids dividing zero by zero.
  if (total == 0) return 1;
  // The logarithm of 1 is 0, so the division at the end would fail for a single value.
  if (values.size() == 1) return 0;

  double entropy = 0;
  for (const uint32_t value : values) {
    const double share = value / total;
    // A zero adds nothing, but computing 0 x log(0) would give NaN and spoil the sum.
    if (value != 0) entropy -= share * std::log(share);
  }
  // Dividing by the entropy of equal values makes the result independent of the vector size. For
  // 1, 1, 2, 0 the shares are 0.25, 0.25, 0.5 and 0, and 1.5 ln 2 / ln 4 is 0.75.
  return entropy / std::log(static_cast<double>(values.size()));
}

// In Q12.
class Entropy final : public VectorElement {
 public:
  static constexpr ElementInfo kInfo{ElementClass::Pointwise1, "pointwise1-entropy", "entropy of a vector"};

  static constexpr auto settings() {
    return settingTable(VectorElement::settings(), setting<&Entropy::invert_>(Key::Invert0).within(kZeroOrOne));
  }

 private:
  Status init() override { return declare({vectorIn("in:0", sizeof(uint32_t)), scalarOut(sizeof(int16_t))}); }

  Status step(PortSpan inputs, PortSpan outputs) override {
    const double entropy = flatness(inputs[0].front<uint32_t>());
    // A flatness of 0.75 is written as 3072, or as 1024 when inverted. Inversion makes a single
    // peak the highest output, and a vector of zeros then gives 0.
    outputs[0].front<int16_t>()[0] = saturate16(kOneQ12 * (invert_ ? 1 - entropy : entropy));
    return DataFlowRC::Ok;
  }

  bool invert_ = false;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_pointwise1Entropy, Entropy)
VRN_ELEMENT(dataFlow_register_pointwise1Sqrt, SquareRoot)
VRN_ELEMENT(dataFlow_register_pointwise1Square, Square)
VRN_ELEMENT(dataFlow_register_pointwise1shiftLog, Logarithm)

}  // namespace vrn
