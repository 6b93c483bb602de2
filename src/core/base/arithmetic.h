// Integer arithmetic whose edge behaviour is part of the result. Trained models depend on exact wrap-around,
// saturation and rounding, so each has a name here and is defined for every argument.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

namespace vrn {

// The nearest value that `To` can hold.
template <std::integral To, std::integral From>
constexpr To saturate(From value) {
  using Limits = std::numeric_limits<To>;
  if (std::cmp_less(value, Limits::min())) return Limits::min();
  if (std::cmp_greater(value, Limits::max())) return Limits::max();
  return static_cast<To>(value);
}

// Truncates towards zero, as a cast does, but holds at the limits and takes NaN as 0.
template <std::integral To, std::floating_point From>
constexpr To saturate(From value) {
  using Limits = std::numeric_limits<To>;
  if (value <= static_cast<From>(Limits::min())) return Limits::min();
  if (value >= static_cast<From>(Limits::max())) return Limits::max();
  return value == value ? static_cast<To>(value) : To{0};  // NOLINT(misc-redundant-expression)
}

constexpr int8_t saturate8(auto value) { return saturate<int8_t>(value); }
constexpr int16_t saturate16(auto value) { return saturate<int16_t>(value); }
constexpr int32_t saturate32(auto value) { return saturate<int32_t>(value); }

// Holds at +-32767, so that the result can be negated.
template <std::signed_integral T>
constexpr int16_t saturateSymmetric16(T value) {
  return static_cast<int16_t>(std::clamp<T>(value, -INT16_MAX, INT16_MAX));
}

// The low bits, in two's complement.
constexpr int16_t wrap16(std::integral auto value) { return static_cast<int16_t>(value); }
constexpr int32_t wrap32(std::integral auto value) { return static_cast<int32_t>(value); }

namespace detail {
// An unsigned type at least as wide as T that is not promoted to int.
template <typename T>
using Modular = std::make_unsigned_t<std::common_type_t<T, int>>;
}  // namespace detail

// Arithmetic modulo the width of the first operand.
template <std::integral T>
constexpr T wrappingAdd(T a, std::type_identity_t<T> b) {
  return static_cast<T>(static_cast<detail::Modular<T>>(a) + static_cast<detail::Modular<T>>(b));
}

template <std::integral T>
constexpr T wrappingSub(T a, std::type_identity_t<T> b) {
  return static_cast<T>(static_cast<detail::Modular<T>>(a) - static_cast<detail::Modular<T>>(b));
}

template <std::integral T>
constexpr T wrappingMul(T a, std::type_identity_t<T> b) {
  return static_cast<T>(static_cast<detail::Modular<T>>(a) * static_cast<detail::Modular<T>>(b));
}

template <std::integral T>
constexpr T wrappingNegate(T value) {
  return wrappingSub(T{0}, value);
}

// value x 2^bits modulo the width of T, for any bits >= 0.
template <std::integral T>
constexpr T shiftLeft(T value, int bits) {
  return bits < static_cast<int>(8 * sizeof(T)) ? static_cast<T>(static_cast<detail::Modular<T>>(value) << bits) : T{0};
}

// floor(value / 2^bits), for any bits >= 0.
template <std::integral T>
constexpr T shiftRight(T value, int bits) {
  if (bits < static_cast<int>(8 * sizeof(T))) return static_cast<T>(value >> bits);
  return std::cmp_less(value, 0) ? static_cast<T>(-1) : T{0};
}

// Shifts left for a positive exponent and right for a negative one.
template <std::integral T>
constexpr T shiftBy(T value, int exponent) {
  return exponent >= 0 ? shiftLeft(value, exponent) : shiftRight(value, -std::max(exponent, -64));
}

// For value >= 0 and divisor > 0.
template <std::integral T>
constexpr T divideRoundingUp(T value, std::type_identity_t<T> divisor) {
  return static_cast<T>(value / divisor + (value % divisor != 0));
}

template <std::integral T>
constexpr T roundUpToMultiple(T value, std::type_identity_t<T> step) {
  return static_cast<T>(divideRoundingUp(value, step) * step);
}

// The value of an enumerator.
template <typename Enum>
constexpr std::underlying_type_t<Enum> toInt(Enum value) {
  return static_cast<std::underlying_type_t<Enum>>(value);
}

}  // namespace vrn
