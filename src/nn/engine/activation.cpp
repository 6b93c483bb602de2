/*
 * Computes the integer exponential and logarithm from small constant tables. Both first bring the
 * argument into the one range that their table covers, counting the factors of two, and then undo
 * that count on the result: dnnExp by repeated squaring, dnnLn by subtracting ln 2 each time.
 */
#include "nn/engine/activation.h"

namespace vrn {
namespace {

constexpr int kExpBits = 11;
constexpr int kExpCellBits = 5;

// Entry j is 2048 x exp(-(63.5 - j) / 64).
constexpr std::array<int16_t, kActivationTableLength + 1> kExpTable{
    759,  771,  783,  796,  808,  821,  834,  847,  860,  874,  888,  902,  916,  930,  945,  960,  975,
    990,  1006, 1022, 1038, 1054, 1071, 1088, 1105, 1122, 1140, 1158, 1176, 1195, 1213, 1233, 1252, 1272,
    1292, 1312, 1333, 1354, 1375, 1397, 1419, 1441, 1464, 1487, 1510, 1534, 1558, 1583, 1607, 1633, 1659,
    1685, 1711, 1738, 1765, 1793, 1822, 1850, 1879, 1909, 1939, 1970, 2001, 2032, 2064,
};

constexpr int32_t kLnOne = 8192;
constexpr int32_t kLn2 = 5678;
constexpr int32_t kLnOfZero = -94314;  // ln 0.00001.
constexpr int kLnCellBits = 7;

// Entry j is 8192 x ln(1 + (j + 0.5) / 64).
constexpr std::array<int16_t, kActivationTableLength> kLnTable{
    64,   190,  314,  436,  557,  675,  792,  908,  1022, 1134, 1244, 1354, 1462, 1568, 1673, 1777,
    1879, 1980, 2080, 2179, 2276, 2373, 2468, 2562, 2655, 2747, 2838, 2928, 3017, 3105, 3193, 3279,
    3364, 3449, 3532, 3615, 3697, 3778, 3858, 3938, 4017, 4095, 4172, 4248, 4324, 4399, 4474, 4548,
    4621, 4693, 4765, 4836, 4907, 4977, 5047, 5115, 5184, 5251, 5318, 5385, 5451, 5517, 5582, 5646,
};

}  // namespace

// Halves the argument into the table's range, and squares the result as often.
int32_t dnnExp(int32_t a) {
  auto magnitude = static_cast<uint32_t>(wrappingNegate(a));
  int halvings = 0;
  for (; magnitude >= 1 << kExpBits; magnitude >>= 1) ++halvings;

  const size_t cell = kActivationTableLength - 1 - (magnitude >> kExpCellBits);
  const auto fraction = static_cast<int32_t>(magnitude % (1 << kExpCellBits));
  int32_t value = kExpTable[cell] + (fraction * (kExpTable[cell + 1] - kExpTable[cell]) >> kExpCellBits);
  // For a = -6144, which is -3.0, two halvings leave 1536 and the table gives 960. Squaring gives
  // 450 and then 98, where the exact value is 102.
  for (; halvings > 0; --halvings) value = value * value >> kExpBits;
  return value;
}

int32_t dnnLn(int32_t x) {
  // Zero would never leave the doubling loop below.
  if (x <= 0) return kLnOfZero;
  if (x > 2 * kLnOne) return kLn2;
  int doublings = 0;
  for (; x < kLnOne; x *= 2) ++doublings;
  // Without the limit, x = 16384 would give cell 64, one past the end.
  const size_t cell = std::min<size_t>((x - kLnOne) >> kLnCellBits, kLnTable.size() - 1);
  return kLnTable[cell] - kLn2 * doublings;
}

}  // namespace vrn
