// Reading a text from the front, the same in every locale. The results are views into the text.
#pragma once

#include <algorithm>
#include <string_view>

namespace vrn {

inline constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// What precedes the first of the given characters; the whole text if it has none.
constexpr std::string_view textBefore(std::string_view text, std::string_view stops) {
  return text.substr(0, text.find_first_of(stops));
}

// Takes off `length` characters, or all there are.
constexpr std::string_view takeFront(std::string_view& text, size_t length) {
  const std::string_view taken = text.substr(0, length);
  text.remove_prefix(taken.size());
  return taken;
}

// Takes off characters for as long as they are among the given ones.
constexpr std::string_view takeWhile(std::string_view& text, std::string_view characters) {
  return takeFront(text, text.find_first_not_of(characters));
}

// Takes off all before the first of the separators, and that too. Adjacent separators give empty fields.
constexpr std::string_view takeField(std::string_view& text, std::string_view separators) {
  const std::string_view field = takeFront(text, text.find_first_of(separators));
  takeFront(text, 1);
  return field;
}

// The next field that is not empty; empty at the end of the text.
constexpr std::string_view takeWord(std::string_view& text, std::string_view separators) {
  takeWhile(text, separators);
  return takeField(text, separators);
}

// What a message quotes of a text from a file: its first bytes, and "..." when there were more. Printed as
// "%.*s%s" with length, text and more.
struct Quoted {
  int length;
  const char* text;
  const char* more;
};
constexpr Quoted quoted(std::string_view text) {
  constexpr size_t kMostQuoted = 64;
  return {static_cast<int>(std::min(text.size(), kMostQuoted)), text.data(), text.size() > kMostQuoted ? "..." : ""};
}

}  // namespace vrn
