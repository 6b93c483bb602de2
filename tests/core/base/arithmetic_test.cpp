#include "core/base/arithmetic.h"

// A constant expression may not have undefined behaviour, so these also show that none is involved.
namespace vrn {

static_assert(saturate16(40000u) == 32767 && saturate16(-40000) == -32768 && saturate<uint8_t>(-1) == 0);
static_assert(saturate32(2147483648.0F) == INT32_MAX && saturate32(-1.9) == -1);
static_assert(saturate32(std::numeric_limits<double>::quiet_NaN()) == 0);
static_assert(wrappingAdd(INT32_MAX, 1) == INT32_MIN && wrappingNegate(INT32_MIN) == INT32_MIN);
static_assert(wrappingMul(uint16_t{65535}, 65535) == 1);
static_assert(shiftRight(-3, 1) == -2 && shiftRight(-3, 40) == -1 && shiftRight(3u, 32) == 0);
static_assert(shiftBy(-3, 30) == 1 << 30 && shiftBy(1, 32) == 0 && shiftBy(-1, INT32_MIN) == -1);

}  // namespace vrn
