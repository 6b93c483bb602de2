// Running out of memory inside a transducer operation is a failure of the operation, not the end of the process.
//
// An operation runs its work in zarnGuarded, which opens a HeapFailureScope: a request that the heap cannot meet on
// this thread unwinds to the innermost guard, every object on the way giving its memory back as it goes, and the
// operation answers OutOfMemory from its component, with the text of the request that failed where there is room for
// that text.
#pragma once

#include <cstdio>
#include <new>
#include <type_traits>

#include "core/base/heap.h"
#include "core/util/zarn_error.h"

namespace vrn {

template <typename Fn>
auto zarnGuarded(ZarnComponent component, Fn&& fn) -> std::invoke_result_t<Fn> {
  // The failure's text is kept here, and the answer made once the work has let go of what it held. Where even the
  // message cannot be had, the code goes alone.
  char text[64];
  {
    const HeapFailureScope scope;
    try {
      return fn();
    } catch (const std::bad_alloc& error) {
      std::snprintf(text, sizeof text, "%s", error.what());
    }
  }
  const ZarnError code = zarnError(ZarnKind::OutOfMemory, component);
  try {
    const HeapFailureScope scope;
    return ZarnStatus(code, text);
  } catch (const std::bad_alloc&) {
    return ZarnStatus(code);
  }
}

}  // namespace vrn
