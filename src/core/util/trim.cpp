/*
 * Finds the first character that is not white space, then the last; a text of blanks alone comes
 * out empty.
 */
#include "core/util/trim.h"

#include <cstring>

#include "core/util/text.h"

namespace vrn {

char* zarn_trim(char* text) {
  const auto isBlank = [](char c) { return c != '\0' && kWhiteSpace.find(c) != std::string_view::npos; };
  while (isBlank(*text)) ++text;
  char* end = text + std::strlen(text);
  while (end > text && isBlank(end[-1])) --end;
  *end = '\0';
  return text;
}

}  // namespace vrn
