// The LM builder: turns an n-gram back-off model, one n-gram at a time, into the states and arcs of a transducer.
//
// States stand for histories. State 0 is the start, whose one arc "<s>" leads to state 1, the history "<s>"; state 2 is
// the empty history of models of order 2 and 3, every other state one history text (its words joined by single
// blanks). An n-gram below the highest order gets its own state, a word arc from its history to it and a back-off arc
// from it to the state of its shortened history; an n-gram of the highest order is a word arc from its history to the
// state of its last order - 1 words. Word arcs carry the word on both sides and cost -log10 p; back-off arcs carry the
// back-off label (type 1 "!0", type 2 "*0") in and "ε" out and cost -log10 bow. Every arc that emits "</s>" ends in
// the transducer's first final state.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/base/maps.h"
#include "core/base/memory.h"
#include "core/base/status_or.h"
#include "core/util/lm_error.h"
#include "lm/models/kn_lm.h"
#include "zarn/graph/trans.h"

namespace vrn {

struct grammarGraph;

inline constexpr uint8_t kLmTypeBang = 1;   // Back-off label "!0".
inline constexpr uint8_t kLmTypeStar = 2;   // Back-off label "*0".
inline constexpr float kNoBackoff = 65535;  // For a unigram: no back-off weight, taken as 0.

// Hashes history texts. Not being noexcept makes the standard table keep each key's hash, so that a look-up compares
// hashes along a chain instead of computing them again.
struct HistoryHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

struct zarn_lm {
  HashMap<String, uint64_t, HistoryHash> states;  // History text to state id.
  String history;                                 // Where history texts are put together.
  // The histories looked up last. The n-grams of one history mostly come one after another, so most look-ups end here.
  struct Recent {
    String text;
    uint64_t state = 0;
  };
  std::array<Recent, 4> recent;
  uint32_t nextRecent = 0;
  uint64_t lastState = 2;
  uint16_t order = 0;
  uint8_t lmType = 0;
  std::optional<String> backoffLabel;
};

// Null for order 0, and for a type other than 1 or 2 (after "Error! lm type should be set first\n" for 0, "Unknown lm
// type %d\n" otherwise), since its back-off arcs would have no label. Adds the arc 0 -> 1 "<s>" of cost -0.0.
Owned<zarn_lm> zarn_lm_new(uint16_t order, uint8_t lmType, zarn_trans* fst);
inline void zarn_lm_free(Owned<zarn_lm>) {}
void zarn_lm_finish(zarn_trans* fst);

// Adds one n-gram of words[0..n-1] with its log10 probability and back-off weight. N-grams above the builder's order
// are ignored; the error record is not used.
void zarn_lm_add_state(zarn_lm* lm, zarn_trans* fst, const char* const* words, uint8_t n, float logProb, float backoff,
                       zarn_lm_error* err);
// One ARPA n-gram line of order 1 to 3: the log10 probability, the words and, below the highest order, the back-off.
void zarn_lm_add_arpa_line(zarn_lm* lm, zarn_trans* fst, const char* line, uint8_t n, zarn_lm_error* err);

// The state of the history words[from..to] (walked downwards when from > to), entered with a new id when absent.
uint64_t zarn_lm_history_state(zarn_lm* lm, const char* const* words, uint8_t from, uint8_t to);
// Adds from -> to at the cost -value; an arc that emits "</s>" is sent to the first final state, or makes `to` final.
uint32_t zarn_lm_add_arc(zarn_trans* fst, uint64_t from, uint64_t* to, const char* input, const char* output,
                         float value);
// The arcs of an n-gram of order n >= 2: kind 1 for one below the highest order, 2 for one of the highest order.
void zarn_lm_add_ngram_arcs(zarn_lm* lm, zarn_trans* fst, uint8_t n, const char* const* words, float logProb,
                            float backoff, uint8_t kind);
void zarn_lm_set_type(zarn_lm* lm, uint8_t type);
void zarn_lm_set_type_label(zarn_lm* lm);

// Builds a trained Kneser-Ney model (its in-memory model, already computed) into the transducer, writing it as ARPA
// text to `path` as well when one is given. With skip-tags 1 the tag words are left out of the unigrams. Null with
// kLmCannotWrite when the file cannot be created or written, kLmBadBigram or kLmBadTrigram when an n-gram cannot be
// indexed; without a code for order 0. The named form clears the record first.
StatusOr<Owned<zarn_lm>> writeKnArpaLm(zarn_kn_lm* model, const char* path, uint8_t lmType, zarn_trans* fst,
                                       int32_t skipTags);
Owned<zarn_lm> zarn_kn_lm_write_arpa_lm(zarn_kn_lm* model, const char* path, uint8_t lmType, zarn_trans* fst,
                                        int32_t skipTags, zarn_lm_error* err);
// Smoothing type 1 only (`model` is then a zarn_kn_lm): without a model kLmNoTrainer, another type kLmUnknownModelType.
StatusOr<Owned<zarn_lm>> buildLmFromModel(void* model, const char* path, uint8_t lmType, zarn_trans* fst,
                                          uint8_t smoothing, uint8_t skipTags);
Owned<zarn_lm> zarn_lm_build_from_model(void* model, const char* path, uint8_t lmType, zarn_trans* fst,
                                        uint8_t smoothing, uint8_t skipTags, zarn_lm_error* err);

// A word network of the transducer: one label node (the arc's input label) for each arc that emits a word, linked to
// the word arcs that can follow it through arcs that emit nothing, with entry arcs to those that can begin a path and
// exit arcs from those that can end one. Null for a transducer without states.
Owned<grammarGraph> zarn_fst_to_grammar_graph(const zarn_trans& fst);

// Small text helpers of the builder.
void join_words_range(const char* const* words, uint8_t from, uint8_t to, String* text);
void replace_string(const char* text, std::optional<String>* target);
void ensure_symtab(RcPtr<zarn_symtab>* symtab);
// Up to `max` blank-separated numbers; null and count 0 for max 0 or no token.
Vector<float> parse_float_list(const char* text, uint32_t* count, uint32_t max);

}  // namespace vrn
