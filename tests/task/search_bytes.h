// Packed searches of versions 10 to 16, small but with every array filled, written field by field from the table of
// their differences.
#pragma once

#include <bit>
#include <vector>

#include "task/packed_bytes.h"

namespace vrn::test {

struct SearchShape {
  int version;
  uint16_t flags = 0x0004;
  std::vector<uint16_t> map = {0, 1};  // Versions 13 and 14: the index map, as long as the words.
  bool emptyRetired = false;           // Versions 13 and 14: the u16 list that version 15 dropped.
};

// One search as its version packs it.
inline std::string searchBytes(const SearchShape& shape) {
  const int v = shape.version;
  const bool retired = !shape.emptyRetired;
  PackedBytes b;
  b.u16(1).u16(1).u16(1).u16(1);  // models, initial, final, entry scores
  if (v == 10) b.u16(2);          // the retired count of version 10 (a u32 list)
  if (v >= 12) b.u16(1);          // duration weights
  if (v == 13 || v == 14) b.u16(retired ? 1 : 0);
  if (v >= 13) b.u16(shape.map.size());  // the index map's length
  b.u16(1).u16(2).u16(7).u16(1);         // labels, words, outputs, nets
  b.u32(2).u32(0).u32(1).u32(3).u32(std::bit_cast<uint32_t>(10.0f));
  b.u16(0x0016).u32(0xABCD0001);  // net first output, names CRC
  // The state model: minimum and maximum duration, output, (speaker output,) score offset.
  b.u8(2).u8(9).u16(5);
  if (v >= 15) b.u16(5);
  b.u16(0xFFF0);
  b.u32(0).bytes(std::string("ab\0", 3));
  b.u16(0).u16(0).u16(0xFFFF).u16(0xFFFF).u16(0xFFFF).u16(0xFFFF).u32(0x20000000).u32(1);
  b.u32(0x55).u32(1).u32(0).u16(0xFF00);  // arcs, initial, final, entry score
  if (v == 10) b.u16(0x1111).u16(0x2222).u32(0x33333333).u32(0x44444444).u16(0x5555);  // retired words and list
  if (v >= 12) b.u16(0x0100);                                                          // duration weight
  if (v >= 11) b.u16(shape.flags).u32(1).u16(0x0200);                                  // flags, a state threshold
  b.u32(1).u16(0x0300);                                                                // aux
  if ((v == 13 || v == 14) && retired) b.u16(0x0400);
  if (v >= 13) {
    for (const uint16_t entry : shape.map) b.u16(entry);
  }
  if (v >= 15) b.u16(0xFC00);
  // Version 16: trace table size, the three confidence words and the confidence weight.
  if (v >= 16) b.u32(0x00012345).u16(0x0123).u16(0x0456).u16(0x0789).u32(std::bit_cast<uint32_t>(0.375f));
  return b.str();
}

}  // namespace vrn::test
