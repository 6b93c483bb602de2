#include "core/base/format.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vrn {
namespace {

// Puts this thread into the "C" locale, whatever the application has chosen for the process.
class ClassicLocale {
 public:
  ClassicLocale() : previous_(uselocale(classic())) {}
  ~ClassicLocale() { uselocale(previous_); }
  ClassicLocale(const ClassicLocale&) = delete;
  ClassicLocale& operator=(const ClassicLocale&) = delete;

 private:
  static locale_t classic() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);  // A constant of the C library: no memory.
    return locale;
  }

  locale_t previous_;
};

// C libraries differ in whether strerror_r returns the text or a status.
[[maybe_unused]] const char* errorText(const char* returned, const char*) { return returned; }
[[maybe_unused]] const char* errorText(int, const char* buffer) { return buffer; }

}  // namespace

size_t formatIntoV(std::span<char> buffer, const char* pattern, va_list arguments) {
  const ClassicLocale classic;
  const int length = std::vsnprintf(buffer.data(), buffer.size(), pattern, arguments);
  if (length >= 0) return static_cast<size_t>(length);
  if (!buffer.empty()) buffer[0] = '\0';
  return 0;
}

size_t formatInto(std::span<char> buffer, const char* pattern, ...) {
  va_list arguments;
  va_start(arguments, pattern);
  const size_t length = formatIntoV(buffer, pattern, arguments);
  va_end(arguments);
  return length;
}

String formatV(const char* pattern, va_list arguments) {
  char shortText[GS_SPFL];
  va_list firstTry;
  va_copy(firstTry, arguments);
  const size_t length = formatIntoV(shortText, pattern, firstTry);
  va_end(firstTry);
  if (length < sizeof shortText) return {shortText, length};

  String text(length, '\0');
  formatIntoV({text.data(), length + 1}, pattern, arguments);
  return text;
}

String format(const char* pattern, ...) {
  va_list arguments;
  va_start(arguments, pattern);
  String text = formatV(pattern, arguments);
  va_end(arguments);
  return text;
}

void appendFormat(String& text, const char* pattern, ...) {
  va_list arguments;
  va_start(arguments, pattern);
  text += formatV(pattern, arguments);
  va_end(arguments);
}

char* GS_Spf(char (&buffer)[GS_SPFL], const char* pattern, ...) {
  va_list arguments;
  va_start(arguments, pattern);
  formatIntoV(buffer, pattern, arguments);
  va_end(arguments);
  return buffer;
}

double parseDouble(const char* text, const char** end) {
  const ClassicLocale classic;
  return std::strtod(text, const_cast<char**>(end));
}

const char* GS_ErrnoText() {
  thread_local char buffer[GS_SPFL];
  return errorText(strerror_r(errno, buffer, sizeof buffer), buffer);
}

char* strSplitNext(char*& cursor, const char* delimiters) {
  char* token = cursor;
  if (!token) return nullptr;
  cursor = std::strpbrk(token, delimiters);
  if (cursor) *cursor++ = '\0';
  return token;
}

}  // namespace vrn
