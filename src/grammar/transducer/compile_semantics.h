// Semantics text compiled into the transducer that a grammar network or the light NLU is built from.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/base/memory.h"
#include "core/util/zarn_error.h"
#include "zarn/graph/trans.h"

namespace vrn {

enum class SemanticsForm : int32_t {
  InputProjection = 0,  // The minimized input side, over the input table.
  AsRead = 1,           // The reader's transducer itself.
  DynamicCopy = 2,      // A dynamic copy over new tables, empty inputs folded to "ε"; so is any other mode.
};

// A compiled semantics text.
struct CompiledSemantics {
  TransPtr transducer;       // Never null.
  ZarnStatus warning;        // As the reader's (RegexRead).
  bool notAcceptor = false;  // Some arc emits other than it reads; in the projected form, judged before projecting.
};

// Reads `text` (readSemantics) and gives it the form asked for.
ZarnOr<CompiledSemantics> compileSemantics(std::string_view text, zarn_symtab* inputs, zarn_symtab* outputs,
                                           SemanticsForm form);

// The same in the form of the named operation: answers 0, kRegexWarnings with the transducer set, or the reader's
// error code with `out` untouched. `messages` receives the reader's text (errors or warnings, perhaps several lines)
// or nothing. `notAcceptor`, when given, receives 1 or 0 after a success. `unused` is not read, and any `mode` that
// names no form gives a dynamic copy.
ZarnCode zarn_compile_semantics(TransPtr& out, std::optional<String>& messages, std::string_view text,
                                zarn_symtab* inputs, zarn_symtab* outputs, const void* unused, int32_t mode,
                                uint32_t* notAcceptor);

// The reader's transducer as it comes (SemanticsForm::AsRead).
ZarnCode zarn_compile_semantics_raw(TransPtr& out, std::optional<String>& messages, std::string_view text,
                                    zarn_symtab* inputs, zarn_symtab* outputs, const void* unused);

}  // namespace vrn
