#include "core/base/result.h"

#include <algorithm>

namespace vrn {

GS_Result::~GS_Result() { adopt(inline_, nullptr); }

void GS_Result::assign(std::initializer_list<std::string_view> pieces) {
  size_t size = 1;
  for (const std::string_view piece : pieces) size += piece.size();

  // The new text is put together apart from the old one, which the pieces may point into.
  char scratch[kInlineSize];
  const bool fitsInline = size <= kInlineSize;
  char* joined = fitsInline ? scratch : static_cast<char*>(heapMalloc(size));
  char* end = joined;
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
  if (result) result->assign({text});
}

void GS_ResultSet(GS_Result* result, const char* text, GS_Result::Disposer dispose) {
  if (result && text) {
    result->adopt(text, dispose);
  } else {
    GS_ResultClear(result);
  }
}

void GS_ResultAppend(GS_Result* result, std::initializer_list<std::string_view> pieces) {
  if (!result) return;
  String tail;
  for (const std::string_view piece : pieces) tail += piece;
  result->assign({result->text(), tail});
}

void GS_ResultClear(GS_Result* result) {
  if (result) result->assign({});
}

void GS_SpfResult(GS_Result* result, const char* pattern, ...) {
  if (!result) return;
  va_list arguments;
  va_start(arguments, pattern);
  result->assign({formatV(pattern, arguments)});
  va_end(arguments);
}

void GS_ApfResult(GS_Result* result, const char* pattern, ...) {
  if (!result) return;
  va_list arguments;
  va_start(arguments, pattern);
  result->assign({result->text(), formatV(pattern, arguments)});
  va_end(arguments);
}

}  // namespace vrn
