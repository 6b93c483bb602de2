// Sums, products and shifts of signed vectors whose values have 16 or 32 bits. The arithmetic has twice the bits of
// its widest operand and wraps, and a result keeps the low bits that fit.
#include <cmath>

#include "core/util/rounding.h"
#include "elements/vector/vector_element.h"

namespace vrn {
namespace {

// Implements four integer vector elements: a sum to one value, a pointwise addition, a pointwise
// multiplication or division, and a shift by an amount read at each step. The shared base fixes
// the vector size at initialisation and then lets the derived class declare its ports. A step
// knows its ports only by their size in bytes, so visitValues works out the value type from that
// size and the declared count, and runs generic code for it. This works only for widths of 2 and 4
// bytes, which is why the predicate here turns away 3.
constexpr Range kValueWidth{2, 4, "%s must be 2 or 4, not %i.", DataFlowRC::OutOfRange,
                            [](double bytes) { return bytes != 3; }};
constexpr Range kRightShift{0, 63, "%s must be >=0 and < 64, not %i."};
// A negative amount is a left shift, which only Multiply accepts.
constexpr Range kEitherShift{-63, 63, "-64 < %s < 64 is required, not %i."};

// One 32-bit operand is enough to make it 64 bits: Wide<int16_t, int32_t> is int64_t.
template <typename... Values>
using Wide = std::conditional_t<((sizeof(Values) == sizeof(int16_t)) && ...), int32_t, int64_t>;

// Calls `visit` with the first element of the port, as `count` values of the type that makes it so.
void visitValues(const DataFlowPort& port, size_t count, auto visit) {
  // With a count of 10, a port of 20 bytes holds 16-bit values and one of 40 bytes 32-bit values.
  // Any other size is also read as 32-bit, so the count must be the one that the port was declared
  // with.
  if (port.elementSize == count * sizeof(int16_t)) {
    visit(port.front<int16_t>());
  } else {
    visit(port.front<int32_t>());
  }
}

class Arithmetic : public VectorElement {
 protected:
  static constexpr auto widthSettings() {
    return settingTable(setting<&Arithmetic::sourceWidth_>(Key::SrcElementSize).required().within(kValueWidth),
                        resultWidthSetting());
  }
  static constexpr Setting resultWidthSetting() {
    return setting<&Arithmetic::resultWidth_>(Key::DstElementSize).required().within(kValueWidth);
  }
  static constexpr Setting shiftSetting(Range range) {
    return setting<&Arithmetic::shift_>(Key::RightShift).required().within(range);
  }

  virtual Status declarePorts() = 0;

  size_t sourceWidth_ = 0;  // Bytes.
  size_t resultWidth_ = 0;
  int shift_ = 0;
  size_t count_ = 0;  // The vector size that the ports were declared with.

 private:
  Status init() final {
    // A later write to the vector size must not reach the steps before the ports are declared
    // anew. Ports of 10 values of 4 bytes have 40 bytes, which a count of 20 would take for 16-bit
    // values.
    count_ = vectorSize_;
    return declarePorts();
  }
};

class Sum final : public Arithmetic {
 public:
  static constexpr ElementInfo kInfo{ElementClass::Pointwise1, "pointwise1-add", "vector element sum with right-shift"};

  static constexpr auto settings() {
    return settingTable(widthSettings(), shiftSetting(kRightShift), VectorElement::settings(),
                        setting<&Sum::negate_>(Key::Negate0).within(kZeroOrOne));
  }

 private:
  Status declarePorts() override { return declare({vectorIn("in:0", sourceWidth_), scalarOut(resultWidth_)}); }

  Status step(PortSpan inputs, PortSpan outputs) override {
    visitValues(inputs[0], count_, [&]<typename X>(std::span<X> x) {
      Wide<X> sum = 0;
      // Up to 65536 values of 16 bits cannot wrap the 32-bit sum, since 65536 x -32768 is exactly
      // its minimum.
      for (const X value : x) sum = wrappingAdd(sum, value);
      sum = shiftRight(sum, shift_);
      // The sign is applied after the shift, whereas Add applies its signs before it.
      if (negate_) sum = wrappingNegate(sum);
      // The output is a vector of one value, so its width alone picks the type. The cast drops
      // high bits: 70000 becomes 4464 in 16 bits.
      visitValues(outputs[0], 1, [&]<typename Out>(std::span<Out> out) { out[0] = static_cast<Out>(sum); });
    });
    return DataFlowRC::Ok;
  }

  bool negate_ = false;
};

class Add final : public Arithmetic {
 public:
  static constexpr ElementInfo kInfo{ElementClass::Pointwise2, "pointwise2-add",
                                     "pointwise integer vector addition with right-shift"};

  static constexpr auto settings() {
    return settingTable(widthSettings(), shiftSetting(kRightShift), VectorElement::settings(),
                        setting<&Add::negateX_>(Key::Negate0).within(kZeroOrOne),
                        setting<&Add::negateY_>(Key::Negate1).within(kZeroOrOne));
  }

 private:
  Status declarePorts() override {
    return declare({vectorIn("in:0", sourceWidth_), vectorIn("in:1", sourceWidth_), vectorOut(resultWidth_)});
  }

  Status step(PortSpan inputs, PortSpan outputs) override {
    visitValues(inputs[0], count_, [&]<typename X>(std::span<X> x) {
      // Both inputs are declared with the same width, so the type found for the first holds for
      // the second.
      const std::span<X> y = inputs[1].front<X>();
      // Signs of the wide type also widen the products and their sum. Even -32768 negated fits, so
      // no wrapping helper is needed below.
      const Wide<X> signX = negateX_ ? -1 : 1;
      const Wide<X> signY = negateY_ ? -1 : 1;
      // The shift is copied because writes through a span of 32-bit integers could alias the
      // member and force a reload for each value.
      visitValues(outputs[0], count_, [&, shift = shift_]<typename Out>(std::span<Out> out) {
        for (size_t i = 0; i < out.size(); ++i) {
          // With x = 100, y = 50, the second input negated and a shift of 1, the result is (100 -
          // 50) / 2 = 25.
          out[i] = static_cast<Out>(shiftRight(signX * x[i] + signY * y[i], shift));
        }
      });
    });
    return DataFlowRC::Ok;
  }

  bool negateX_ = false;
  bool negateY_ = false;
};

class Multiply final : public Arithmetic {
 public:
  static constexpr ElementInfo kInfo{ElementClass::Pointwise2, "pointwise2-mul",
                                     "pointwise integer vector multiplication with right-shift"};

  static constexpr auto settings() {
    return settingTable(setting<&Multiply::setBothWidths>(Key::SrcElementSize).within(kValueWidth),
                        setting<&Multiply::widthX_>(Key::ElementSizeIn0).within(kValueWidth),
                        setting<&Multiply::widthY_>(Key::ElementSizeIn1).within(kValueWidth), resultWidthSetting(),
                        shiftSetting(kEitherShift), VectorElement::settings(),
                        setting<&Multiply::divides_>(Key::Invert1).within(kZeroOrOne));
  }

 private:
  // Replaces both widths, so a width for a single input lasts only if it is written after this
  // one.
  void setBothWidths(size_t width) { widthX_ = widthY_ = width; }

  Status declarePorts() override {
    // Zero means that a width was never written, as the range excludes it. No width setting is
    // required on its own, because the shared one or the two single ones will do.
    if (widthX_ == 0 || widthY_ == 0) return require({Key::SrcElementSize});
    return declare({vectorIn("in:0", widthX_), vectorIn("in:1", widthY_), vectorOut(resultWidth_)});
  }

  Status step(PortSpan inputs, PortSpan outputs) override {
    // Each of the three ports has its own width, so combine is instantiated for eight combinations
    // of types.
    visitValues(inputs[0], count_, [&](auto x) {
      visitValues(inputs[1], count_,
                  [&](auto y) { visitValues(outputs[0], count_, [&](auto out) { combine(x, y, out); }); });
    });
    return DataFlowRC::Ok;
  }

  // A left shift comes before the operation and a right shift after it, so that neither loses bits.
  template <typename X, typename Y, typename Out>
  void combine(std::span<X> x, std::span<Y> y, std::span<Out> out) const {
    using W = Wide<X, Y>;
    // At most one of the two is above zero: a shift of -3 gives left 3 and right 0, and a shift of
    // 5 gives left 0 and right 5.
    const int left = std::max(-shift_, 0);
    const int right = std::max(shift_, 0);
    if (divides_) {
      // Shifting the dividend first keeps fraction bits: 1 / 3 with a shift of -10 is 1024 / 3 =
      // 341, where shifting the quotient would give 0.
      for (size_t i = 0; i < out.size(); ++i) out[i] = quotient<Out, W>(shiftLeft<W>(x[i], left), y[i], right);
    } else {
      for (size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<Out>(shiftRight(wrappingMul(shiftLeft<W>(x[i], left), y[i]), right));
      }
    }
  }

  // A quotient that does not exist is the largest result of its sign.
  template <typename Out, typename W>
  static Out quotient(W dividend, W divisor, int right) {
    using Limits = std::numeric_limits<Out>;
    if (divisor == 0) return dividend == 0 ? 0 : dividend > 0 ? Limits::max() : Limits::min();
    // The true quotient is one above the largest W, and computing it would be undefined behaviour.
    if (divisor == -1 && dividend == std::numeric_limits<W>::min()) return Limits::max();
    // Division truncates towards zero, so -7 / 2 is -3 before the shift. Unlike the limits above,
    // this result is shifted and not saturated.
    return static_cast<Out>(shiftRight(dividend / divisor, right));
  }

  size_t widthX_ = 0;
  size_t widthY_ = 0;
  bool divides_ = false;
};

class ScaledShift final : public Arithmetic {
 public:
  static constexpr ElementInfo kInfo{ElementClass::VectorScalar, "vecscalar-shift",
                                     "apply scaled right-shift to a vector"};

  static constexpr auto settings() {
    // There is no fixed shift setting, as the amount comes from the scalar port.
    return settingTable(widthSettings(), VectorElement::settings(), setting<&ScaledShift::scale_>(Key::Scale));
  }

 private:
  Status declarePorts() override {
    return declare({vectorIn("in:0", sourceWidth_), scalarIn("scalar:0"), vectorOut(resultWidth_)});
  }

  Status step(PortSpan inputs, PortSpan outputs) override {
    // A scalar of 7 with a scale of 0.25 gives 1.75 and so an exponent of 2. Saturation keeps a
    // large product within the range of int.
    const int exponent = saturate32(roundHalfUp(inputs[1].front<int16_t>()[0] * scale_));
    visitValues(inputs[0], count_, [&](auto x) {
      visitValues(outputs[0], count_, [&]<typename Out>(std::span<Out> out) {
        for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<Out>(shiftBy<int32_t>(x[i], exponent));
      });
    });
    return DataFlowRC::Ok;
  }

  double scale_ = 1;
};

}  // namespace

VRN_ELEMENT(dataFlow_register_pointwise1Add, Sum)
VRN_ELEMENT(dataFlow_register_pointwise2Add, Add)
VRN_ELEMENT(dataFlow_register_pointwise2Mul, Multiply)
VRN_ELEMENT(dataFlow_register_vecscalarShift, ScaledShift)

}  // namespace vrn
