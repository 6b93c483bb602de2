/*
 * Reads a semantics text into a transducer and hands it on in one of three forms, together with
 * the reader's warning and a flag telling whether some arc emits other than it reads.
 * compileSemantics does the work and reports failure through its result. The two functions below
 * it wrap it for callers that want a numeric code, a message and output parameters.
 */
#include "grammar/transducer/compile_semantics.h"

#include "grammar/transducer/semantics.h"
#include "zarn/graph/operations.h"
#include "zarn/optimize/determinize.h"
#include "zarn/optimize/minimize.h"

namespace vrn {

ZarnOr<CompiledSemantics> compileSemantics(std::string_view text, zarn_symtab* inputs, zarn_symtab* outputs,
                                           SemanticsForm form) {
  ZarnOr<RegexRead> read = readSemantics(text, inputs, outputs);
  if (!read.ok()) return read.takeStatus();
  RcPtr<dynatrans> made = std::move(read->transducer);
  CompiledSemantics compiled{.warning = std::move(read->warning)};
  switch (form) {
    case SemanticsForm::InputProjection: {
      // `made` is dropped as soon as the copy stands, so the reader's transducer and the
      // projection are not held at once.
      const RcPtr<dynatrans> copy = zarn_to_dynamic(*made);
      made.reset();
      // Tested before projecting, because a projection to the input side no longer shows what the
      // arcs emitted.
      compiled.notAcceptor = !zarn_is_acceptor(*copy);
      compiled.transducer = zarn_minimized_input_projection(*copy);
      // The view stops while it is made where the grammar has no deterministic form; its callers walk all of it anyway.
      zarn_num_states(*compiled.transducer);
      // Asked after the state count above has walked the view; asked earlier, it could miss a stop
      // that comes later in the walk.
      if (ZarnStatus stopped = zarn_determinize_status(*compiled.transducer); !stopped.ok()) return stopped;
      break;
    }
    case SemanticsForm::AsRead:
      compiled.notAcceptor = !zarn_is_acceptor(*made);
      compiled.transducer = std::move(made);
      break;
    default:
      compiled.transducer = zarn_to_dynamic(*made);
      made.reset();
      compiled.notAcceptor = !zarn_is_acceptor(*compiled.transducer);
      break;
  }
  return compiled;
}

ZarnCode zarn_compile_semantics(TransPtr& out, std::optional<String>& messages, std::string_view text,
                                zarn_symtab* inputs, zarn_symtab* outputs, const void* /*unused*/, int32_t mode,
                                uint32_t* notAcceptor) {
  ZarnOr<CompiledSemantics> compiled = compileSemantics(text, inputs, outputs, static_cast<SemanticsForm>(mode));
  const ZarnStatus& outcome = compiled.ok() ? compiled->warning : compiled.status();
  // Written on every outcome, so a message left from an earlier call is cleared even when this one
  // has nothing to say.
  messages = outcome.hasMessage() ? std::optional<String>(outcome.message()) : std::nullopt;
  // Errors leave here, before `notAcceptor` and `out` are written; a warning goes on and is
  // returned with both set.
  if (!compiled.ok()) return zarnCode(outcome);
  if (notAcceptor) *notAcceptor = compiled->notAcceptor ? 1 : 0;
  const ZarnCode code = zarnCode(outcome);
  out = std::move(compiled->transducer);
  return code;
}

ZarnCode zarn_compile_semantics_raw(TransPtr& out, std::optional<String>& messages, std::string_view text,
                                    zarn_symtab* inputs, zarn_symtab* outputs, const void* unused) {
  return zarn_compile_semantics(out, messages, text, inputs, outputs, unused,
                                static_cast<int32_t>(SemanticsForm::AsRead), nullptr);
}

}  // namespace vrn
