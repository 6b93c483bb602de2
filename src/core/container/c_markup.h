// Text that element types add to generated C: a free text at the top, and a note, such as an alignment attribute, for
// the definition of a particular array.
#pragma once

#include "core/base/maps.h"
#include "core/base/rc.h"

namespace vrn {

struct CntrSrcMarkup {
  static constexpr const char* kRcName = "CntrSrcMarkup";

  String text;
  Map<const void*, String> notes;  // By the address of the array.
};

inline RcPtr<CntrSrcMarkup> Cntr_SrcMarkupNew() { return makeRc<CntrSrcMarkup>(); }

// Null clears the free text.
inline void Cntr_SrcMarkupAppend(CntrSrcMarkup& markup, const char* text) {
  if (text) {
    markup.text += text;
  } else {
    markup.text.clear();
  }
}

inline void Cntr_SrcMarkupSet(CntrSrcMarkup& markup, const void* array, std::string_view note) {
  markup.notes[array] = note;
}

// Both give the empty text where there is none, or no markup.
inline const char* Cntr_SrcMarkupFind(const CntrSrcMarkup* markup, const void* array) {
  return markup && markup->notes.contains(array) ? markup->notes.at(array).c_str() : "";
}

inline const char* Cntr_SrcMarkupText(const CntrSrcMarkup* markup) { return markup ? markup->text.c_str() : ""; }

}  // namespace vrn
