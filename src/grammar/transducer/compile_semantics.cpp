#include "grammar/transducer/compile_semantics.h"

#include "grammar/transducer/semantics.h"
#include "zarn/graph/operations.h"
#include "zarn/optimize/minimize.h"

namespace vrn {

ZarnCode zarn_compile_semantics(TransPtr& out, std::optional<String>& messages, std::string_view text,
                                zarn_symtab* inputs, zarn_symtab* outputs, const void* /*unused*/, int32_t mode,
                                uint32_t* notAcceptor) {
  ZarnCode code = kZarnOk;
  RcPtr<dynatrans> read = zarn_read_semantics(text, inputs, outputs, &code, &messages);
  if (!read) return code == kZarnOk ? kRegexSyntaxError : code;

  TransPtr result;
  bool acceptor = false;
  switch (static_cast<SemanticsForm>(mode)) {
    case SemanticsForm::InputProjection: {
      const RcPtr<dynatrans> copy = zarn_to_dynamic(*read);
      read.reset();
      acceptor = zarn_is_acceptor(*copy);
      result = zarn_minimized_input_projection(*copy);
      break;
    }
    case SemanticsForm::AsRead:
      acceptor = zarn_is_acceptor(*read);
      result = std::move(read);
      break;
    default:
      result = zarn_to_dynamic(*read);
      read.reset();
      acceptor = zarn_is_acceptor(*result);
      break;
  }
  if (notAcceptor) *notAcceptor = acceptor ? 0 : 1;
  out = std::move(result);
  return code;
}

ZarnCode zarn_compile_semantics_raw(TransPtr& out, std::optional<String>& messages, std::string_view text,
                                    zarn_symtab* inputs, zarn_symtab* outputs, const void* unused) {
  return zarn_compile_semantics(out, messages, text, inputs, outputs, unused,
                                static_cast<int32_t>(SemanticsForm::AsRead), nullptr);
}

}  // namespace vrn
