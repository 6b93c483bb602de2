#include "core/base/result.h"

#include <algorithm>

namespace vrn {
namespace {

// Hands the formatted text to `use`. Only a text too long for the stack is put together on the heap.
template <typename Use>
[[gnu::format(printf, 1, 0)]] void withFormatted(const char* pattern, va_list arguments, Use use) {
  char onStack[GS_SPFL];
  va_list again;
  va_copy(again, arguments);
  const size_t length = formatIntoV(onStack, pattern, again);
  va_end(again);
  if (length < sizeof onStack) {
    use(std::string_view(onStack, length));
  } else {
    use(std::string_view(formatV(pattern, arguments)));
  }
}

}  // namespace

GS_Result::~GS_Result() { adopt(inline_, nullptr); }

void GS_Result::assign(std::string_view head, std::initializer_list<std::string_view> pieces) {
  size_t size = 1 + head.size();
  for (const std::string_view piece : pieces) size += piece.size();

  // The new text is put together apart from the old one, which the pieces may point into.
  char scratch[kInlineSize];
  const bool fitsInline = size <= kInlineSize;
  char* joined = fitsInline ? scratch : static_cast<char*>(heapMalloc(size));
  char* end = std::copy(head.begin(), head.end(), joined);
  for (const std::string_view piece : pieces) end = std::copy(piece.begin(), piece.end(), end);
  *end = '\0';

  if (fitsInline) {
    std::copy_n(scratch, size, inline_);
    adopt(inline_, nullptr);
  } else {
    adopt(joined, heapFree);
  }
}

void GS_Result::adopt(const char* text, Disposer dispose) {
  if (dispose_) dispose_(const_cast<char*>(text_));
  text_ = text;
  dispose_ = dispose;
}

void GS_ResultSet(GS_Result* result, std::string_view text) {
  if (result) result->assign(text);
}

void GS_ResultSet(GS_Result* result, const char* text, GS_Result::Disposer dispose) {
  if (result && text) {
    result->adopt(text, dispose);
  } else {
    GS_ResultClear(result);
  }
}

void GS_ResultAppend(GS_Result* result, std::initializer_list<std::string_view> pieces) {
  if (result) result->assign(result->text(), pieces);
}

void GS_ResultClear(GS_Result* result) {
  if (result) result->assign({});
}

bool leaveMessage(GS_Result* result, const Status& status) {
  if (status.hasMessage()) GS_ResultSet(result, status.message());
  return status.ok();
}

void GS_SpfResult(GS_Result* result, const char* pattern, ...) {
  if (!result) return;
  va_list arguments;
  va_start(arguments, pattern);
  withFormatted(pattern, arguments, [result](std::string_view text) { result->assign(text); });
  va_end(arguments);
}

void GS_ApfResult(GS_Result* result, const char* pattern, ...) {
  if (!result) return;
  va_list arguments;
  va_start(arguments, pattern);
  withFormatted(pattern, arguments, [result](std::string_view text) { result->assign(result->text(), {text}); });
  va_end(arguments);
}

}  // namespace vrn
