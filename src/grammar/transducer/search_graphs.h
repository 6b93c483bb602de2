// The transducers of an LVCSR search, built from grammar text: G (the grammar), L (its words' pronunciations, see
// lexicon_text.h), LG = L o G, HC (acoustic units to phones, over LG's phones) and, composed from the last two, HCLG;
// besides them the semantic transducer S of a grammar. Each comes out minimised where that is asked, in the nano form
// with sorted arcs. A grammar that names classes ("~name") gives class transducers, whose classes are filled in when
// the search runs.
//
// The messages of failures are complete but name no element; the caller puts its own name in front.
#pragma once

#include "core/base/status_or.h"
#include "grammar/transducer/compile_semantics.h"
#include "grammar/transducer/lexicon_text.h"

namespace vrn {

// How G is compiled for LG.
struct LgRequest {
  bool isClass = false;            // A class grammar rather than the main one.
  bool separateSemantics = false;  // LG reads the input side alone; S carries the meaning.
  bool judgeOutputs = false;       // Compile the input side, and report whether the grammar has outputs of its own.
  int32_t weightBits = 24;
};

// What was learnt on the way, also when the build failed later.
struct LgReport {
  bool compiled = false;       // G was compiled; `outputsDiffer` is known.
  bool outputsDiffer = false;  // Some arc of the grammar emits other than it reads.
  bool hasClasses = false;     // G names classes (known from the lexicon on).
};

// G as compiled from grammar text.
struct CompiledGrammar {
  TransPtr g;
  bool notAcceptor = false;  // Some arc of the grammar emits other than it reads.
};

// Compiles grammar text in the form asked for, then (unless it is a dynamic copy) splits ambiguous labels. Failures,
// and warnings too, are InvalidArgument, "Compiling grammar: " and the first line of the compiler's message.
StatusOr<CompiledGrammar> compileGrammar(std::string_view text, SemanticsForm form);

// Minimises (when asked) and converts to the nano form with `weightBits`, sorting the arcs; `t` is replaced. A
// machine that minimises to one state gets an empty arc into a new final state first.
Status finishTransducer(TransPtr& t, bool minimise, int32_t weightBits);

// Makes `t` the main network of a new class transducer. On failure `t` is gone.
Status wrapAsClassTransducer(TransPtr& t);

// LG of a grammar text. `lg` receives what was made, finished or not, even when a later step fails.
Status buildLg(std::string_view text, const PronunciationTools& tools, const LgRequest& request, TransPtr& lg,
               LgReport& report);

// HC over the phones of LG's input table.
Status buildHc(const Names& names, const zarn_trans& lg, int32_t frameStack, int32_t weightBits, TransPtr& hc);

// HCLG, minimised. `hclg` receives the composition even when finishing it fails.
Status composeHclg(zarn_trans& hc, zarn_trans& lg, int32_t weightBits, TransPtr& hclg);

// The semantic transducer of a grammar text, unminimised, as a class transducer when it names classes.
Status compileSemantic(std::string_view text, int32_t weightBits, TransPtr& s);

}  // namespace vrn
