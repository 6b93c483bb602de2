#include "core/container/c_text.h"

#include <algorithm>
#include <cmath>

#include "core/base/format.h"

namespace vrn {
namespace {

constexpr std::string_view kNameDigits = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kHexDigits = "0123456789abcdef";

// Names that a generated one must not be: the keywords of C and C++, and names that common headers define, such as
// NULL.
// clang-format off
constexpr std::string_view kReservedWords[] = {
    "EOF", "NULL", "alignas", "alignof", "and", "asm", "auto", "bitand", "bitor", "bool", "break", "brk", "case",
    "catch", "char", "class", "compl", "complex", "concept", "const", "consteval", "constexpr", "constinit", "continue",
    "decltype", "default", "delete", "div", "do", "double", "dup", "else", "enum", "explicit", "export", "extern",
    "false", "final", "float", "for", "friend", "goto", "if", "imaginary", "import", "inline", "int", "long", "module",
    "mutable", "namespace", "new", "noexcept", "noreturn", "not", "nullptr", "operator", "or", "override", "private",
    "protected", "public", "reflexpr", "register", "requires", "restrict", "return", "short", "signed", "sizeof",
    "static", "struct", "switch", "synchronized", "template", "this", "throw", "true", "try", "typedef", "typeid",
    "typename", "union", "unsigned", "using", "virtual", "void", "volatile", "while", "xor",
};
// clang-format on
static_assert(std::ranges::is_sorted(kReservedWords));

String numeral(uint64_t number) {
  String name;
  do {
    name.insert(name.begin(), kNameDigits[number % kNameDigits.size()]);
    number /= kNameDigits.size();
  } while (number != 0);
  return name;
}

}  // namespace

uint64_t Cntr_SrcName(uint64_t number, std::string_view reserved, String& name) {
  do {
    name = numeral(number++);
  } while (name == reserved || std::ranges::binary_search(kReservedWords, std::string_view(name)));
  return number;
}

void appendHexItem(String& text, uint64_t value, size_t size) {
  constexpr std::string_view kPrefix = " 0x";
  char item[kPrefix.size() + 2 * sizeof value + 1];
  char* end = std::ranges::copy(kPrefix, item).out;
  for (size_t digit = 2 * size; digit-- > 0;) *end++ = kHexDigits[(value >> 4 * digit) % kHexDigits.size()];
  *end++ = ',';
  text.append(item, end - item);
}

void appendFloatItem(String& text, double value, size_t size, FloatFormat format) {
  if (!std::isfinite(value)) {
    // C has no constants for these without <math.h>.
    appendFormat(text, " %s(%s/0.0),", std::signbit(value) ? "-" : "", std::isnan(value) ? "0.0" : "1.0");
  } else if (format == FloatFormat::Hexadecimal) {
    appendFormat(text, " %a,", value);
  } else {
    appendFormat(text, size == sizeof(float) ? " %+.8ef," : " %+.16e,", value);
  }
}

}  // namespace vrn
