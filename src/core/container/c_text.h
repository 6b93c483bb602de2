// The words of generated C: identifiers and numbers.
#pragma once

#include "core/base/memory.h"

namespace vrn {

enum class FloatFormat : int32_t { Decimal, Hexadecimal };

// Writes `number` in base 52 with the digits a to z and A to Z, or, if that spells a reserved word of C or C++, a macro
// such as NULL, or `reserved`, the next number that does not. Returns the number after the one used.
uint64_t Cntr_SrcName(uint64_t number, std::string_view reserved, String& name);

// Both append a blank, the constant and a comma. `size` is that of the value's type, in bytes.
void appendHexItem(String& text, uint64_t value, size_t size);
void appendFloatItem(String& text, double value, size_t size, FloatFormat format);

}  // namespace vrn
