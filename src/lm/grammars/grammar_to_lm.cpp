/*
 * Turns a grammar into an n-gram language-model transducer: its n-grams are counted, a model is
 * trained on the counts, and the model is built into a new transducer. Counting starts from a
 * transducer, grammar text or a grammar network, and the three paths meet in buildFromCounts,
 * which takes its settings from an LmRecipe; a specification is first read into a transducer and
 * then follows that path. The inner functions answer an LmBuild, so a transducer and a failure can
 * travel together until handOut parts them into the return value and the caller's record. The
 * sentence functions share the reading of specifications, but write random sentences to a stream
 * instead.
 */
#include "lm/grammars/grammar_to_lm.h"

#include <optional>

#include "core/base/console.h"
#include "grammar/transducer/regex_reader.h"
#include "lm/grammars/network_counts.h"
#include "lm/grammars/transducer_counts.h"
#include "lm/grammars/zarn_sentences.h"
#include "lm/models/counts_to_lm.h"
#include "lm/models/lm_builder.h"
#include "lm/models/lm_write.h"
#include "zarn/optimize/determinize.h"
#include "zarn/optimize/push.h"
#include "zarn/text/att_text.h"

namespace vrn {
namespace {

// Both graph files use this precision, so the weights before and after pushing can be compared
// figure by figure.
constexpr int kGraphWeightBits = 19;  // Six decimals.
// The sentence boundaries given to the counting of grammar text and networks and to the random
// sentences of a specification. The counting of a transducer is not given them.
constexpr const char* kStartText = "<s>";
constexpr const char* kEndText = "</s>";

// What becomes of the counts: the model trained on them, and the files written on the way.
struct LmRecipe {
  // Only 1, 2 and 3 get past supportedOrder; the default 0 is refused, so a recipe must have its
  // order set.
  uint16_t order = 0;
  // The paths are borrowed from the caller and used only during the call. A null lmPath,
  // countsPath or prePushPath means that file is not written.
  const char* lmPath = nullptr;
  const char* countsPath = nullptr;
  const char* arpaPath = nullptr;
  // Read only when weights are pushed: with noPush set there is no state before pushing to tell
  // apart, and lmPath alone gives the graph.
  const char* prePushPath = nullptr;
  bool noPush = false;
  uint8_t lmType = 0;
  // This and integerCounts shape the counts file alone, so they matter only when countsPath is
  // set.
  uint8_t binaryCounts = 0;
  uint8_t integerCounts = 0;
  // Borrowed as well: the array must hold cutoffCount values and outlive the training. Null goes
  // with a count of 0.
  const float* cutoffs = nullptr;
  uint16_t cutoffCount = 0;
  uint8_t smoothing = kKneserNeyModel;
  uint8_t skipTags = 0;
  // Only the Katz training reads this; the Kneser-Ney branch does not pass it on.
  uint8_t addMissingContextNgrams = 0;
};

// The defaults of the short forms.
LmRecipe simpleRecipe(uint16_t order, uint8_t noPush, uint8_t lmType) {
  // Whatever is not set below keeps the defaults of LmRecipe: no files, no cut-offs and Kneser-Ney
  // smoothing.
  LmRecipe recipe;
  recipe.order = order;
  recipe.noPush = noPush != 0;
  recipe.lmType = lmType;
  recipe.skipTags = 1;
  recipe.addMissingContextNgrams = 1;
  return recipe;
}

// The counting paths call this before they make or change anything, so a refused order leaves the
// caller's grammar untouched. Order 3 passes; 0 and 4 print the message and end in a null
// transducer.
bool supportedOrder(uint16_t order) {
  if (order >= 1 && order <= 3) return true;
  printOut("Error! ngram %d not supported\n", order);
  return false;
}

// A build's transducer, which a failure on the way may leave in part, with the last failure met: a build goes on past
// a failure as far as it can, and the named forms hand out the transducer with that failure in their record.
struct LmBuild {
  // Null when the build stopped early. A transducer that is not null does not mean success, so the
  // status has to be looked at too.
  RcPtr<dynatrans> fst;
  Status status;
};

// The answer where a build is refused before counting: a missing input, an unsupported order, or a
// failed removal of epsilon inputs. It is kept apart from the failures that carry a code of their
// own, such as kLmGrammarConversion.
LmBuild nothingBuilt() { return {nullptr, lmNothingMade()}; }

// The record is cleared, and holds the failure if it has a code.
RcPtr<dynatrans> handOut(LmBuild build, zarn_lm_error* err) {
  // Clearing has to come first, since it would otherwise wipe the failure just kept. It also stops
  // a code from an earlier call showing up after a successful one.
  zarn_lm_error_clear(err);
  lmErrorKeep(err, build.status);
  // A member of a parameter is not moved out by a plain return, so the move is written out to hand
  // over the reference instead of copying it.
  return std::move(build.fst);
}

// A later failure replaces an earlier one.
void keepLast(Status& status, Status failure) {
  // A success leaves the status alone, so a file written well cannot hide an earlier failure. For
  // example, kLmNoTrainer followed by a good graph file stays kLmNoTrainer, while a graph file
  // that fails turns it into kLmCannotWrite.
  if (!failure.ok()) status = std::move(failure);
}

// The failure is both printed, with the path, and returned, because the code alone does not tell
// which of the two graph files it was. Callers pass the result to keepLast and carry on.
Status writeGraph(const zarn_trans& fst, const char* path) {
  if (writeDotFile(fst, kGraphWeightBits, path).ok()) return DataFlowRC::Ok;
  printOut("Error! Cannot create %s\n", path);
  return lmFailure(kLmCannotWrite);
}

// Trains the model of the recipe on the counts and builds it into `result`, then pushes its weights and writes its
// graph text as the recipe says. Null, with kLmUnknownModelType, for a smoothing type that cannot be trained here. A
// model that cannot be trained is answered by the build, which then fails for the missing model.
LmBuild buildFromCounts(const ngramCounts& counts, RcPtr<dynatrans> result, const LmRecipe& recipe, bool katzAllowed) {
  // At most one of these two is set by the training. The Kneser-Ney model is owned here and freed
  // on return; of a Katz model only the fact that it was trained is kept.
  Owned<zarn_kn_lm> kn;
  bool katz = false;
  if (recipe.smoothing == kKneserNeyModel) {
    // A failed training becomes a null model here and its own status is dropped; the test of `kn`
    // below then answers kLmNoTrainer.
    kn = trainKnLm(&counts, recipe.order, recipe.cutoffs, recipe.cutoffCount, recipe.skipTags).valueOr(nullptr);
  } else if (recipe.smoothing == kKatzModel && katzAllowed) {
    Status discounted;
    katz = trainKatzLm(&counts, recipe.order, recipe.cutoffs, recipe.cutoffCount, recipe.addMissingContextNgrams,
                       &discounted)
               .ok();
  } else {
    // Leaves before the counts file, the pushing and the graph files, so an unknown smoothing type
    // writes nothing. It also drops the transducer the caller passed in, hence the null result.
    return {nullptr, lmFailure(kLmUnknownModelType)};
  }
  // Comes after the training but does not depend on it: the counts are written even when no model
  // came out. Nothing from this call enters the status.
  if (recipe.countsPath) write_counts_file(&counts, recipe.countsPath, recipe.binaryCounts, recipe.integerCounts);
  Status status;
  if (kn) {
    // The model is built into `result` as a side effect of this call. The returned zarn_lm is not
    // needed after that and is freed at the end of the block.
    StatusOr<Owned<zarn_lm>> written =
        writeKnArpaLm(kn.get(), recipe.arpaPath, recipe.lmType, result.get(), recipe.skipTags);
    if (!written.ok()) status = written.takeStatus();
  } else {
    // Reached without a Kneser-Ney model. A trained Katz model has no builder here, so it gives
    // kLmUnknownModelType; either training having failed leaves `katz` false and gives
    // kLmNoTrainer.
    status = lmFailure(katz ? kLmUnknownModelType : kLmNoTrainer);
  }
  // Runs even after a failure above, so the files asked for are still attempted; they then show
  // the transducer as far as it got.
  if (!recipe.noPush) {
    // Must stay ahead of the push, which changes `result` in place; afterwards the unpushed
    // weights are gone.
    if (recipe.prePushPath) keepLast(status, writeGraph(*result, recipe.prePushPath));
    if (!zarn_push_weights(*result)) keepLast(status, lmFailure(kLmNothingBuilt));
  }
  // Written last, so it shows the pushed weights, or the weights as built when noPush is set.
  if (recipe.lmPath) keepLast(status, writeGraph(*result, recipe.lmPath));
  return {std::move(result), std::move(status)};
}

// The path for transducers, used directly and by the specification forms. `removeEpsilons` decides
// whether `grammar` is changed in place, which matters when it belongs to the caller.
LmBuild transducerToLm(zarn_trans* grammar, const LmRecipe& recipe, bool removeEpsilons, uint8_t minimize,
                       double fixValue, uint8_t fixCounts, zarn_symtab* inputs, zarn_symtab* outputs) {
  if (!supportedOrder(recipe.order)) return nothingBuilt();
  if (!grammar) {
    printOut("Error! Empty grammar fst\n");
    return nothingBuilt();
  }
  flushOut();
  // The removal is skipped altogether when not asked for, which is how zarn_g_to_lm_plain keeps
  // its grammar unchanged. It has to precede the counting, which would otherwise still meet those
  // arcs.
  if (removeEpsilons && zarn_remove_epsilon_inputs(*grammar) != kZarnOk) return nothingBuilt();
  // Made before the counting so that a counting failure still has an empty transducer to hand out.
  // The input grammar is only read for counts and never becomes the result.
  RcPtr<dynatrans> result = zarn_dynatrans_new(inputs, outputs);
  const StatusOr<Owned<ngramCounts>> counts =
      countGrammarNgrams(grammar, recipe.order, minimize, fixValue, fixCounts, recipe.skipTags);
  if (!counts.ok()) {
    printOut("Error! Failed getting ngram counts from grammar fst\n");
    return {std::move(result), lmFailure(kLmGrammarConversion)};
  }
  // The first star opens the StatusOr and the second the owned counts, both known to be there
  // after the check above. The last argument lets a Katz model be trained on this path.
  return buildFromCounts(**counts, std::move(result), recipe, true);
}

// Gathers the long parameter lists of the full forms in one place. Many neighbouring parameters
// share the type uint8_t, so two swapped arguments still compile; check the order at the call when
// changing it.
LmRecipe fullRecipe(uint16_t order, const char* lmPath, uint8_t noPush, const char* countsPath, const char* arpaPath,
                    const char* prePushPath, uint8_t lmType, uint8_t binaryCounts, uint8_t integerCounts,
                    const float* cutoffs, uint16_t cutoffCount, uint8_t smoothing, uint8_t skipTags,
                    uint8_t addMissingContextNgrams) {
  // Designated initialisers must follow the order of the fields in LmRecipe, so moving a field
  // there means moving it here. A field left out would silently take its default.
  return {.order = order,
          .lmPath = lmPath,
          .countsPath = countsPath,
          .arpaPath = arpaPath,
          .prePushPath = prePushPath,
          .noPush = noPush != 0,
          .lmType = lmType,
          .binaryCounts = binaryCounts,
          .integerCounts = integerCounts,
          .cutoffs = cutoffs,
          .cutoffCount = cutoffCount,
          .smoothing = smoothing,
          .skipTags = skipTags,
          .addMissingContextNgrams = addMissingContextNgrams};
}

// Reads a grammar specification, printing what the reader reports under the caller's name.
RcPtr<dynatrans> readSpecification(std::string_view text, zarn_symtab* inputs, zarn_symtab* outputs, const char* caller,
                                   const char* codeName) {
  // The result holds either a failure status or a RegexRead, and the latter may carry a warning
  // next to its transducer.
  ZarnOr<RegexRead> read = readRegex(text, inputs, outputs);
  // Warnings are reported as a failure is, and the grammar is still used.
  const ZarnStatus& outcome = read.ok() ? read->warning : read.status();
  if (!outcome.ok()) {
    // The caller's name and the label of the code only vary the message. The specification forms
    // that build a model all go through specToLm and so report under one name.
    printOut("Error! %s --> zarn_read_regexfailed, %s=%#010x ecode=%s\n", caller, codeName, zarnCode(outcome),
             String(outcome.message()).c_str());
    flushOut();
  }
  // Decided by the reading itself and not by `outcome`: a warning has been printed by now, but its
  // transducer is still returned.
  return read.ok() ? std::move(read->transducer) : nullptr;
}

// The order is checked only in transducerToLm, so a specification is read, and its messages
// printed, even when the order is then refused.
LmBuild specToLm(const std::optional<String>& text, const LmRecipe& recipe, uint8_t minimize, double fixValue,
                 uint8_t fixCounts, zarn_symtab* inputs, zarn_symtab* outputs) {
  // Covers both a null text and a file that could not be read. Unlike grammarTextToLm, this path
  // prints no message for it.
  if (!text) return nothingBuilt();
  printOut("Before zarn_read_regex\n");
  // Read over the same symbol tables that the result will get. This transducer is private to the
  // call, so the removal of epsilon inputs asked for below touches nothing of the caller's.
  const RcPtr<dynatrans> grammar = readSpecification(*text, inputs, outputs, "zarn_grammar_spec_to_lm", "err");
  if (!grammar) return nothingBuilt();
  return transducerToLm(grammar.get(), recipe, true, minimize, fixValue, fixCounts, inputs, outputs);
}

// Keeps a missing text apart from an empty one: null gives no value, while "" gives an empty
// String that goes on to the reader or the grammar compiler.
std::optional<String> textOf(const char* text) {
  if (!text) return std::nullopt;
  return String(text);
}

// Gives the file forms the same kind of value as textOf, so that text and file forms share
// everything after this point.
std::optional<String> fileText(const char* path) { return path ? zarn_read_whole_file(path) : std::nullopt; }

// Compiles and counts in one call. Neither the skip-tags setting nor a fix-counts flag goes into
// this counting; skip-tags takes effect later, in the training and the building.
LmBuild grammarTextToLm(const std::optional<String>& text, const LmRecipe& recipe, uint16_t minimize, double fixValue,
                        zarn_symtab* inputs, zarn_symtab* outputs) {
  if (!supportedOrder(recipe.order)) return nothingBuilt();
  if (!text) {
    printOut("Error! Empty grammar specification\n");
    return nothingBuilt();
  }
  RcPtr<dynatrans> result = zarn_dynatrans_new(inputs, outputs);
  grammarError error;
  // Receives the compiled network, which is not used further here; owning it frees it on return.
  Owned<grammarGraph> network;
  const Owned<ngramCounts> counts =
      grammar_to_ngram_counts(*text, &error, &network, recipe.order, minimize, fixValue, kStartText, kEndText);
  // Looked at before the counts, because a text that does not compile has a code and a message of
  // its own to print. Both failures reach the caller as kLmGrammarConversion.
  if (error.code != GRM_OK) {
    printOut("Error! Cannot create grammar: %x %s\n", static_cast<unsigned>(error.code), error.text.c_str());
    return {nullptr, lmFailure(kLmGrammarConversion)};
  }
  if (!counts) {
    printOut("Error! Failed getting ngram counts from grammar graph\n");
    // Answers null, where transducerToLm and graphToLm hand out the empty transducer for failed
    // counting.
    return {nullptr, lmFailure(kLmGrammarConversion)};
  }
  // False shuts out Katz here: smoothing type 2 gives null and kLmUnknownModelType, while on the
  // other two paths it is trained first and leaves the empty transducer.
  return buildFromCounts(*counts, std::move(result), recipe, false);
}

// The path for networks, used by zarn_graph_to_lm and through it by the legacy form. The network
// stays owned by the caller; only a plain pointer is passed.
LmBuild graphToLm(grammarGraph* network, const LmRecipe& recipe, uint16_t minimize, double fixValue,
                  zarn_symtab* inputs, zarn_symtab* outputs) {
  if (!supportedOrder(recipe.order)) return nothingBuilt();
  if (!network) {
    printOut("Error! Empty grammar graph\n");
    return nothingBuilt();
  }
  RcPtr<dynatrans> result = zarn_dynatrans_new(inputs, outputs);
  const Owned<ngramCounts> counts =
      graph_to_ngram_counts(network, recipe.order, minimize, fixValue, kStartText, kEndText);
  if (!counts) {
    printOut("Error! Failed getting ngram counts from grammar graph\n");
    // The transducer goes along with the failure, so the caller gets an empty one and not null.
    return {std::move(result), lmFailure(kLmGrammarConversion)};
  }
  return buildFromCounts(*counts, std::move(result), recipe, true);
}

// Calls the sentence generator directly and not through zarn_g_to_text, so it prints the
// deprecation notice itself, and only once the specification has been read.
uint8_t specToText(const std::optional<String>& text, ByteStream* out, const SentenceOptions& options,
                   zarn_symtab* inputs, zarn_symtab* outputs) {
  if (!text) return kSentencesFailed;
  const RcPtr<dynatrans> grammar = readSpecification(*text, inputs, outputs, "zarn_grammar_spec_to_text", "err2");
  if (!grammar) return kSentencesFailed;
  consolePrint(Console::Err,
               "zarn_g_to_text is deprecated.Please use zarn_stochastic_path and zarn_weight* functions\n");
  // Changes only the transducer just read, which is dropped on return.
  if (zarn_remove_epsilon_inputs(*grammar) != kZarnOk) return kSentencesFailed;
  return zarn_g_to_random_sentences(grammar.get(), out, options, kStartText, kEndText);
}

}  // namespace

RcPtr<dynatrans> zarn_g_to_lm(zarn_trans* grammar, uint16_t order, const char* lmPath, uint8_t noPush,
                              const char* countsPath, const char* arpaPath, const char* prePushPath, uint8_t minimize,
                              double fixValue, uint8_t lmType, uint8_t binaryCounts, uint8_t integerCounts,
                              uint8_t /*weights*/, uint8_t fixCounts, const float* cutoffs, uint16_t cutoffCount,
                              uint8_t smoothing, uint8_t skipTags, uint8_t addMissingContextNgrams, zarn_symtab* inputs,
                              zarn_symtab* outputs, zarn_lm_error* err) {
  const LmRecipe recipe = fullRecipe(order, lmPath, noPush, countsPath, arpaPath, prePushPath, lmType, binaryCounts,
                                     integerCounts, cutoffs, cutoffCount, smoothing, skipTags, addMissingContextNgrams);
  return handOut(transducerToLm(grammar, recipe, true, minimize, fixValue, fixCounts, inputs, outputs), err);
}

RcPtr<dynatrans> zarn_g_to_lm_simple(zarn_trans* grammar, uint16_t order, uint8_t noPush, uint8_t minimize,
                                     uint8_t lmType, zarn_symtab* inputs, zarn_symtab* outputs, zarn_lm_error* err) {
  // The literals are, in order, the removal of epsilon inputs, the fix value and the fix-counts
  // flag.
  return handOut(transducerToLm(grammar, simpleRecipe(order, noPush, lmType), true, minimize, 0.0, 1, inputs, outputs),
                 err);
}

RcPtr<dynatrans> zarn_g_to_lm_plain(zarn_trans* grammar, uint16_t order, uint8_t noPush, uint8_t minimize,
                                    uint8_t lmType, zarn_symtab* inputs, zarn_symtab* outputs, zarn_lm_error* err) {
  // Differs from zarn_g_to_lm_simple in one argument: false keeps the epsilon inputs, so the
  // counting sees the grammar with them still in place.
  return handOut(transducerToLm(grammar, simpleRecipe(order, noPush, lmType), false, minimize, 0.0, 1, inputs, outputs),
                 err);
}

RcPtr<dynatrans> zarn_g_to_lm_any(zarn_trans* grammar, uint16_t order, const char* lmPath, uint8_t noPush,
                                  const char* countsPath, const char* arpaPath, const char* prePushPath,
                                  uint8_t minimize, double fixValue, uint8_t lmType, uint8_t binaryCounts,
                                  uint8_t legacy, uint8_t integerCounts, uint8_t weights, uint8_t fixCounts,
                                  const float* cutoffs, uint16_t cutoffCount, uint8_t smoothing, uint8_t skipTags,
                                  uint8_t addMissingContextNgrams, zarn_symtab* inputs, zarn_symtab* outputs,
                                  zarn_lm_error* err) {
  // Without `legacy` this is zarn_g_to_lm with the same arguments, including its in-place change
  // of the grammar.
  if (!legacy) {
    return zarn_g_to_lm(grammar, order, lmPath, noPush, countsPath, arpaPath, prePushPath, minimize, fixValue, lmType,
                        binaryCounts, integerCounts, weights, fixCounts, cutoffs, cutoffCount, smoothing, skipTags,
                        addMissingContextNgrams, inputs, outputs, err);
  }
  // The network made below carries no weights, so the request is refused before any conversion is
  // done.
  if (weights) {
    printOut("Error! Weights not supported in legacy graph to lm method\n");
    return nullptr;
  }
  // A null grammar is passed on as a null network, and graphToLm then prints its message and
  // answers null. The counting reworks this temporary network and not the caller's transducer.
  const Owned<grammarGraph> network = grammar ? zarn_fst_to_grammar_graph(*grammar) : nullptr;
  // `network` must live until this call returns, as only its plain pointer is passed. `fixCounts`
  // has no counterpart on the network path and is not handed on.
  return zarn_graph_to_lm(network.get(), order, lmPath, noPush, countsPath, arpaPath, prePushPath, minimize, fixValue,
                          lmType, binaryCounts, integerCounts, cutoffs, cutoffCount, smoothing, skipTags,
                          addMissingContextNgrams, inputs, outputs, err);
}

RcPtr<dynatrans> zarn_graph_to_lm(grammarGraph* network, uint16_t order, const char* lmPath, uint8_t noPush,
                                  const char* countsPath, const char* arpaPath, const char* prePushPath,
                                  uint16_t minimize, double fixValue, uint8_t lmType, uint8_t binaryCounts,
                                  uint8_t integerCounts, const float* cutoffs, uint16_t cutoffCount, uint8_t smoothing,
                                  uint8_t skipTags, uint8_t addMissingContextNgrams, zarn_symtab* inputs,
                                  zarn_symtab* outputs, zarn_lm_error* err) {
  const LmRecipe recipe = fullRecipe(order, lmPath, noPush, countsPath, arpaPath, prePushPath, lmType, binaryCounts,
                                     integerCounts, cutoffs, cutoffCount, smoothing, skipTags, addMissingContextNgrams);
  return handOut(graphToLm(network, recipe, minimize, fixValue, inputs, outputs), err);
}

RcPtr<dynatrans> zarn_graph_to_lm_simple(grammarGraph* network, uint16_t order, uint8_t noPush, uint16_t minimize,
                                         uint8_t lmType, zarn_symtab* inputs, zarn_symtab* outputs,
                                         zarn_lm_error* err) {
  // Written out through the full form, but with the values simpleRecipe would give: no files, no
  // cut-offs, Kneser-Ney, and both skip-tags and missing context n-grams set to 1. A change to the
  // short defaults has to be made in both places.
  return zarn_graph_to_lm(network, order, nullptr, noPush, nullptr, nullptr, nullptr, minimize, 0.0, lmType, 0, 0,
                          nullptr, 0, kKneserNeyModel, 1, 1, inputs, outputs, err);
}

RcPtr<dynatrans> zarn_grammar_text_to_lm(const char* text, uint16_t order, const char* lmPath, uint8_t noPush,
                                         const char* countsPath, const char* arpaPath, const char* prePushPath,
                                         uint16_t minimize, double fixValue, uint8_t lmType, uint8_t binaryCounts,
                                         uint8_t integerCounts, const float* cutoffs, uint16_t cutoffCount,
                                         uint8_t smoothing, uint8_t skipTags, uint8_t addMissingContextNgrams,
                                         zarn_symtab* inputs, zarn_symtab* outputs, zarn_lm_error* err) {
  const LmRecipe recipe = fullRecipe(order, lmPath, noPush, countsPath, arpaPath, prePushPath, lmType, binaryCounts,
                                     integerCounts, cutoffs, cutoffCount, smoothing, skipTags, addMissingContextNgrams);
  // A null `text` becomes an absent value here, which grammarTextToLm reports as an empty
  // specification.
  return handOut(grammarTextToLm(textOf(text), recipe, minimize, fixValue, inputs, outputs), err);
}

RcPtr<dynatrans> zarn_grammar_file_to_lm(const char* path, uint16_t order, const char* lmPath, uint8_t noPush,
                                         const char* countsPath, const char* arpaPath, const char* prePushPath,
                                         uint16_t minimize, double fixValue, uint8_t lmType, uint8_t binaryCounts,
                                         uint8_t integerCounts, const float* cutoffs, uint16_t cutoffCount,
                                         uint8_t smoothing, uint8_t skipTags, uint8_t addMissingContextNgrams,
                                         zarn_symtab* inputs, zarn_symtab* outputs, zarn_lm_error* err) {
  const LmRecipe recipe = fullRecipe(order, lmPath, noPush, countsPath, arpaPath, prePushPath, lmType, binaryCounts,
                                     integerCounts, cutoffs, cutoffCount, smoothing, skipTags, addMissingContextNgrams);
  return handOut(grammarTextToLm(fileText(path), recipe, minimize, fixValue, inputs, outputs), err);
}

RcPtr<dynatrans> zarn_grammar_text_to_lm_simple(const char* text, uint16_t order, uint8_t noPush, uint16_t minimize,
                                                uint8_t lmType, zarn_symtab* inputs, zarn_symtab* outputs,
                                                zarn_lm_error* err) {
  LmRecipe recipe = simpleRecipe(order, noPush, lmType);
  recipe.integerCounts = 1;
  return handOut(grammarTextToLm(textOf(text), recipe, minimize, 0.0, inputs, outputs), err);
}

RcPtr<dynatrans> zarn_grammar_file_to_lm_simple(const char* path, uint16_t order, uint8_t lmType, zarn_symtab* inputs,
                                                zarn_symtab* outputs, zarn_lm_error* err) {
  // This form has no parameters for pushing or minimising: 0 for noPush means the weights are
  // pushed, and the 0 passed below is the minimise setting.
  LmRecipe recipe = simpleRecipe(order, 0, lmType);
  recipe.integerCounts = 1;
  return handOut(grammarTextToLm(fileText(path), recipe, 0, 0.0, inputs, outputs), err);
}

RcPtr<dynatrans> zarn_grammar_spec_to_lm(const char* path, uint16_t order, uint8_t noPush, uint8_t minimize,
                                         uint8_t lmType, zarn_symtab* inputs, zarn_symtab* outputs,
                                         zarn_lm_error* err) {
  // Takes a path, as does zarn_grammar_spec_file_to_lm_full; the fix value is 0 and fix-counts is
  // 1, as in the short transducer forms.
  return handOut(specToLm(fileText(path), simpleRecipe(order, noPush, lmType), minimize, 0.0, 1, inputs, outputs), err);
}

RcPtr<dynatrans> zarn_grammar_spec_text_to_lm(const char* text, uint16_t order, uint8_t noPush, uint8_t minimize,
                                              uint8_t lmType, zarn_symtab* inputs, zarn_symtab* outputs,
                                              zarn_lm_error* err) {
  return handOut(specToLm(textOf(text), simpleRecipe(order, noPush, lmType), minimize, 0.0, 1, inputs, outputs), err);
}

// Takes the text itself, although the short zarn_grammar_spec_to_lm takes a path. Both are plain
// character pointers, so the compiler does not catch a mix-up.
RcPtr<dynatrans> zarn_grammar_spec_to_lm_full(const char* text, uint16_t order, const char* lmPath, uint8_t noPush,
                                              const char* countsPath, const char* arpaPath, const char* prePushPath,
                                              uint8_t minimize, double fixValue, uint8_t lmType, uint8_t binaryCounts,
                                              uint8_t integerCounts, uint8_t /*weights*/, uint8_t fixCounts,
                                              const float* cutoffs, uint16_t cutoffCount, uint8_t smoothing,
                                              uint8_t skipTags, uint8_t addMissingContextNgrams, zarn_symtab* inputs,
                                              zarn_symtab* outputs, zarn_lm_error* err) {
  const LmRecipe recipe = fullRecipe(order, lmPath, noPush, countsPath, arpaPath, prePushPath, lmType, binaryCounts,
                                     integerCounts, cutoffs, cutoffCount, smoothing, skipTags, addMissingContextNgrams);
  return handOut(specToLm(textOf(text), recipe, minimize, fixValue, fixCounts, inputs, outputs), err);
}

RcPtr<dynatrans> zarn_grammar_spec_file_to_lm_full(const char* path, uint16_t order, const char* lmPath, uint8_t noPush,
                                                   const char* countsPath, const char* arpaPath,
                                                   const char* prePushPath, uint8_t minimize, double fixValue,
                                                   uint8_t lmType, uint8_t binaryCounts, uint8_t integerCounts,
                                                   uint8_t /*weights*/, uint8_t fixCounts, const float* cutoffs,
                                                   uint16_t cutoffCount, uint8_t smoothing, uint8_t skipTags,
                                                   uint8_t addMissingContextNgrams, zarn_symtab* inputs,
                                                   zarn_symtab* outputs, zarn_lm_error* err) {
  const LmRecipe recipe = fullRecipe(order, lmPath, noPush, countsPath, arpaPath, prePushPath, lmType, binaryCounts,
                                     integerCounts, cutoffs, cutoffCount, smoothing, skipTags, addMissingContextNgrams);
  // Differs from the form above only in where the text comes from; a file that cannot be read ends
  // in null without a message from specToLm.
  return handOut(specToLm(fileText(path), recipe, minimize, fixValue, fixCounts, inputs, outputs), err);
}

uint8_t zarn_grammar_spec_to_text(const char* path, ByteStream* out, const void* /*unused*/, uint8_t minimize,
                                  uint8_t useWeight, uint8_t lmMode, uint8_t stripBoundaries, uint8_t forceUnique,
                                  uint64_t sentences, int32_t seed, uint8_t skipTags, zarn_symtab* inputs,
                                  zarn_symtab* outputs, uint8_t inputLabels) {
  // The flags are packed in the order sentence_options expects, with `inputLabels` last, although
  // the symbol tables stand before it in this signature.
  return specToText(fileText(path), out,
                    sentence_options(minimize, useWeight, lmMode, stripBoundaries, forceUnique, sentences, seed,
                                     skipTags, inputLabels),
                    inputs, outputs);
}

uint8_t zarn_grammar_spec_text_to_text(const char* text, ByteStream* out, const void* /*unused*/, uint8_t minimize,
                                       uint8_t useWeight, uint8_t lmMode, uint8_t stripBoundaries, uint8_t forceUnique,
                                       uint64_t sentences, int32_t seed, uint8_t skipTags, zarn_symtab* inputs,
                                       zarn_symtab* outputs, uint8_t inputLabels) {
  // The same options as the file form, so a change to the packing belongs in both.
  return specToText(textOf(text), out,
                    sentence_options(minimize, useWeight, lmMode, stripBoundaries, forceUnique, sentences, seed,
                                     skipTags, inputLabels),
                    inputs, outputs);
}

uint8_t zarn_g_to_text(zarn_trans* grammar, ByteStream* out, const void* /*unused*/, uint8_t minimize,
                       uint8_t useWeight, uint8_t lmMode, uint8_t stripBoundaries, uint8_t forceUnique,
                       uint64_t sentences, int32_t seed, uint8_t skipTags, const void* /*unused2*/,
                       const void* /*unused3*/, const char* startWord, const char* endWord, uint8_t inputLabels) {
  // Printed before the check of the grammar, so a null grammar gives this notice as well as its
  // own message.
  consolePrint(Console::Err,
               "zarn_g_to_text is deprecated.Please use zarn_stochastic_path and zarn_weight* functions\n");
  if (!grammar) {
    printOut("Error! Empty grammar fst\n");
    return kSentencesFailed;
  }
  // Works on the caller's own transducer, which stays changed after the call. A failure here ends
  // the call before anything is generated.
  if (zarn_remove_epsilon_inputs(*grammar) != kZarnOk) return kSentencesFailed;
  const SentenceOptions options = sentence_options(minimize, useWeight, lmMode, stripBoundaries, forceUnique, sentences,
                                                   seed, skipTags, inputLabels);
  // Null words are replaced first, so the generator does not receive a null pointer. Here the
  // caller chooses the boundaries, while the specification forms fix them to kStartText and
  // kEndText.
  return zarn_g_to_random_sentences(grammar, out, options, startWord ? startWord : "", endWord ? endWord : "");
}

}  // namespace vrn
