/*
 * Builds the search's transducers from grammar text in stages, each replacing the caller's
 * TransPtr. compileGrammar yields G; buildLg derives a lexicon from it, composes the two and
 * finishes the result. That LG then supplies the input symbols for buildHc, and both machines go
 * into composeHclg, so the calls must run in that order. compileSemantic stands apart and needs
 * only the text. Every built machine passes through finishTransducer, and steps report failure
 * through Status, with no state kept between calls.
 */
#include "grammar/transducer/search_graphs.h"

#include "core/base/format.h"
#include "zarn/classes/classtrans.h"
#include "zarn/compose/compose.h"
#include "zarn/graph/operations.h"
#include "zarn/nano/nanotrans.h"
#include "zarn/networks/ambiguity.h"
#include "zarn/networks/hmm.h"
#include "zarn/networks/lexicon.h"
#include "zarn/optimize/determinize.h"
#include "zarn/optimize/minimize.h"

namespace vrn {
namespace {

// Between words a grammar lets the pause of the lexicon pass.
constexpr const char* kWordPause = "<wp>";
constexpr const char* kEpsilon = "\xCE\xB5";

Status failedWith(DataFlowRC code, const String& text) { return Status(code, text); }

// The first line of a compiler message.
String firstLine(std::string_view messages) { return String(messages.substr(0, messages.find('\n'))); }

// The pause loops on every state; a transducer that cannot be changed in place is copied first.
Status addWordPauses(TransPtr& t) {
  if (t->kind() != TransKind::Dynamic) t = zarn_copy_shared_symbols(*t);
  if (const uint32_t code = zarn_add_self_loops(*t, kWordPause, kWordPause, 0); code != 0) {
    return failedWith(DataFlowRC::Failed, format("Error adding silence self-loops: %s", zarn_error_kind_text(code)));
  }
  return {};
}

}  // namespace

StatusOr<CompiledGrammar> compileGrammar(std::string_view text, SemanticsForm form) {
  ZarnOr<CompiledSemantics> compiled = compileSemantics(text, nullptr, nullptr, form);
  // A compiler warning counts as a failure too.
  if (const ZarnStatus& outcome = compiled.ok() ? compiled->warning : compiled.status(); failed(outcome)) {
    // Of several warning lines only the first is reported; a message without a newline is kept
    // whole.
    return failedWith(DataFlowRC::InvalidArgument,
                      format("Compiling grammar: %s", firstLine(outcome.message()).c_str()));
  }
  CompiledGrammar grammar{std::move(compiled->transducer), compiled->notAcceptor};
  // The ambiguity object is needed only during the call that rewrites G, so it is freed at once. A
  // dynamic copy skips this and keeps its labels as compiled.
  if (form != SemanticsForm::DynamicCopy) {
    Owned<zarn_ambiguity> ambiguity = zarn_ambiguity_new(*grammar.g);
    grammar.g = zarn_disambiguate(*ambiguity, *grammar.g);
    zarn_ambiguity_free(std::move(ambiguity));
  }
  return grammar;
}

// Any failure leaves `t` null, because it is released before the first conversion. Without
// `minimise` the machine is only converted and sorted, and a single state stays as it is.
Status finishTransducer(TransPtr& t, bool minimise, int32_t weightBits) {
  // A lazy composition holds every state that it has made. Minimising reads an editable copy, and the composition goes
  // before the work starts instead of lasting through it.
  if (minimise && t->kind() == TransKind::Composition) t = zarn_copy_shared_symbols(*t);
  // When not minimising, `source` shares the machine with `t`, which keeps it alive once `t` is
  // cleared.
  TransPtr source = minimise ? zarn_minimize(*t) : t;
  // Used for the machine itself and again for its widened copy; `nano` is assigned only on
  // success.
  const auto convert = [weightBits](const zarn_trans& from, RcPtr<nanotrans>& nano) -> Status {
    ZarnOr<RcPtr<nanotrans>> made = toNano(from, weightBits, zarn_input_symbols(from), zarn_output_symbols(from));
    // A minimisation of a machine without a deterministic form stopped short of the whole machine.
    if (const ZarnStatus stopped = zarn_determinize_status(from); made.ok() && !stopped.ok()) {
      return failedWith(DataFlowRC::Failed,
                        format("FST conversion to ltran failed (0x%x). %.*s", zarnCode(stopped),
                               static_cast<int>(stopped.message().size()), stopped.message().data()));
    }
    if (!made.ok()) {
      return failedWith(DataFlowRC::Failed,
                        format("FST conversion to ltran failed (0x%x). %.*s", zarnCode(made),
                               static_cast<int>(made.status().message().size()), made.status().message().data()));
    }
    // Reached only when both the conversion and the determinisation status of `from` are good.
    nano = std::move(*made);
    return {};
  };
  RcPtr<nanotrans> nano;
  t = nullptr;  // The minimised machine no longer needs what it was made from.
  VRN_TRY(convert(*source, nano));
  // The search needs an arc to walk: a machine of one state gets an empty one to a new final state.
  if (minimise && zarn_num_states(*nano) == 1) {
    RcPtr<dynatrans> widened = zarn_copy_shared_symbols(*nano);
    // States count from 0, so the state count is the next free number: with one state, start is 0,
    // `added` is 1, and the empty arc runs 0 to 1 with weight 0. State 0 also serves when no start
    // is marked.
    const uint32_t start = zarn_start_states(*widened).empty() ? 0 : zarn_start_states(*widened).front();
    const uint32_t added = static_cast<uint32_t>(zarn_num_states(*widened));
    zarn_add_arc(*widened, start, added, kEpsilon, kEpsilon, 0);
    zarn_add_final(*widened, added);
    VRN_TRY(convert(*widened, nano));
  }
  // Sorting comes after the widening, which replaces `nano` with a fresh conversion.
  zarn_sort_arcs(*nano);
  t = TransPtr(std::move(nano));
  return {};
}

Status wrapAsClassTransducer(TransPtr& t) {
  RcPtr<classtrans2> wrapped = zarn_classtrans2_new();
  const ZarnStatus set = setMainNetwork(wrapped.get(), *t);
  t = nullptr;
  if (!set.ok()) return failedWith(DataFlowRC::Failed, format("class: %s", zarn_error_kind_text(set.code())));
  t = TransPtr(std::move(wrapped));
  return {};
}

Status buildLg(std::string_view text, const PronunciationTools& tools, const LgRequest& request, TransPtr& lg,
               LgReport& report) {
  // Cleared first, so an early return never leaves findings from a previous call.
  report = {};
  lg = nullptr;
  const SemanticsForm form =
      request.judgeOutputs || request.separateSemantics ? SemanticsForm::InputProjection : SemanticsForm::AsRead;
  StatusOr<CompiledGrammar> compiled = compileGrammar(text, form);
  if (!compiled.ok()) return compiled.takeStatus();
  TransPtr g = std::move(compiled->g);
  report.compiled = true;
  // Stays false when judging was not requested, even if the grammar is no acceptor.
  report.outputsDiffer = request.judgeOutputs && compiled->notAcceptor;

  String lexicon;
  // The lexicon is taken from G before addWordPauses puts the pause label on its states.
  VRN_TRY(lexiconText(*g, tools, lexicon));
  TransPtr l;
  {
    // L is built over G's input table, so that the words of both sides agree when composed. The
    // phone map lives only for this block.
    const Owned<zarn_phone_map> map = zarn_am_phone_map(*tools.names);
    zarn_lexicon_from_text(lexicon, l, nullptr, zarn_input_symbols(*g), map.get(), 0, false);
  }
  if (!l) return failedWith(DataFlowRC::Failed, "Could not build lexicon FST.");

  report.hasClasses = zarn_count_class_labels(*g) > 0;
  VRN_TRY(addWordPauses(g));
  ZarnOr<TransPtr> composed = composeTrans(*l, *g);
  // A null result with a good status also counts as failure; having no code of its own, it is
  // reported as BadData.
  if (!composed.ok() || !*composed) {
    const ZarnError failure = composed.ok() ? zarnError(ZarnKind::BadData) : composed.status().code();
    return failedWith(DataFlowRC::Failed, format("L o G composition failed: %s", zarn_error_kind_text(failure)));
  }
  lg = std::move(*composed);
  VRN_TRY(finishTransducer(lg, true, request.weightBits));
  // Wrapping comes last, since finishTransducer would replace the wrapper with a plain nano
  // machine.
  if (report.hasClasses) VRN_TRY(wrapAsClassTransducer(lg));
  return {};
}

Status buildHc(const Names& names, const zarn_trans& lg, int32_t frameStack, int32_t weightBits, TransPtr& hc) {
  hc = zarn_am_hc_all_symbols(names, &lg, nullptr, zarn_input_symbols(lg), false, false, frameStack);
  if (!hc) return failedWith(DataFlowRC::Failed, "Could not create HC.");
  return finishTransducer(hc, true, weightBits);
}

Status composeHclg(zarn_trans& hc, zarn_trans& lg, int32_t weightBits, TransPtr& hclg) {
  // Cleared before the inputs are read, so `hclg` must not be the pointer that keeps `hc` or `lg`
  // alive.
  hclg = nullptr;
  ZarnOr<TransPtr> composed = composeTrans(hc, lg);
  if (!composed.ok() || !*composed) {
    return failedWith(DataFlowRC::Failed, format("HC o LG composition failed (0x%x).", zarnCode(composed)));
  }
  hclg = std::move(*composed);
  return finishTransducer(hclg, true, weightBits);
}

// `s` is set only at the very end, so any failure leaves it null.
Status compileSemantic(std::string_view text, int32_t weightBits, TransPtr& s) {
  s = nullptr;
  StatusOr<CompiledGrammar> grammar = compileGrammar(text, SemanticsForm::DynamicCopy);
  if (!grammar.ok()) return grammar.takeStatus();
  TransPtr compiled = std::move(grammar->g);
  const bool hasClasses = zarn_count_class_labels(*compiled) > 0;
  VRN_TRY(addWordPauses(compiled));
  VRN_TRY(finishTransducer(compiled, false, weightBits));
  if (hasClasses) VRN_TRY(wrapAsClassTransducer(compiled));
  s = std::move(compiled);
  return {};
}

}  // namespace vrn
