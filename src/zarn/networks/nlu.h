// The light NLU: a recognised word sequence read through an NLU grammar transducer, whose outputs are words and slot
// tags ("{ " + name opens a slot, "}" closes it; "." on either side stands for any word).
//
// The words become a chain in which each word may also be read as ".", the chain is composed with the grammar and the
// result minimized with each output kept on the arc that reads its word; every complete path is then an interpretation,
// scored by how many words it consumes, how deep inside slots they lie, and its cost. The best few are kept, best
// first.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/base/memory.h"
#include "core/base/rc.h"
#include "core/util/zarn_error.h"
#include "zarn/graph/trans.h"

namespace vrn {

struct zarn_nlu_candidate {
  Vector<String> tokens;
  String text;                // The non-empty tokens joined by single blanks.
  Vector<int64_t> positions;  // The input word behind each token; -1 for none.
  double score = 0;
};

class zarn_nlu_result {
 public:
  static constexpr const char* kRcName = "zarn_nlu_result";

  explicit zarn_nlu_result(uint64_t capacity) : capacity_(capacity) {}

  // Best first; a later candidate of equal score before an earlier one.
  std::span<const zarn_nlu_candidate> candidates() const { return candidates_; }
  uint64_t capacity() const { return capacity_; }
  uint64_t largestTokenCount() const { return largestTokens_; }

  // Puts the candidate before the first kept one whose score is not greater, dropping the last when full; a candidate
  // of the same score and text as a kept one is dropped, as is one that would come last in a full result.
  void insert(zarn_nlu_candidate candidate);

 private:
  Vector<zarn_nlu_candidate> candidates_;
  uint64_t capacity_;
  uint64_t largestTokens_ = 0;
};

// Interprets the words: the result, or the composition's failure; BadParameters for a transducer without tables,
// NullTarget (from Comptrans) for a composition that succeeds without a transducer, the minimization's reason when the
// composition has no deterministic form, and the walk's OutOfMemory when there are too many paths to weigh. The NLU
// transducer's tables are only read. The code form leaves `result` as it was on failure.
ZarnOr<RcPtr<zarn_nlu_result>> parseNlu(std::span<const std::string_view> words, zarn_trans& nlu, uint64_t capacity);
ZarnCode zarn_nlu_parse(std::span<const std::string_view> words, zarn_trans& nlu, uint64_t capacity,
                        RcPtr<zarn_nlu_result>& result);

// The best paths of a minimized NLU composition, as many as the result holds: the same candidates that a walk of every
// path would keep. Runs of more than four arcs of empty input may not come back to a state of the run. A walk that
// would take more than `mostSteps` steps of paths fails with OutOfMemory, keeping what it has found so far.
inline constexpr uint64_t kNluMostSteps = uint64_t{1} << 18;
ZarnStatus zarn_nlu_paths(const zarn_trans& t, zarn_nlu_result& result, uint64_t mostSteps = kNluMostSteps);

}  // namespace vrn
