// Result codes of the transducer library and its tables: 0 for success, else the kind of failure in the high byte and
// the component that met it in the low byte.
#pragma once

#include <cstdint>

namespace vrn {

using ZarnCode = uint32_t;

inline constexpr ZarnCode kZarnOk = 0;

enum class ZarnKind : uint8_t {
  OutOfMemory = 0x05,
};

enum class ZarnComponent : uint8_t {
  FixedHash = 0x10,
};

constexpr ZarnCode zarnCode(ZarnKind kind, ZarnComponent component) {
  return static_cast<ZarnCode>(kind) << 24 | static_cast<ZarnCode>(component);
}

}  // namespace vrn
