/*
 * Finds input labels that occur with more than one output text, and rewrites a transducer so that
 * each arc with such a label becomes two. The constructor walks the arcs and gathers a set of
 * output texts for each input text, noting the largest set's size. Disambiguation consults those
 * sets and not the labels of the transducer passed to it, so that should be the one recorded.
 */
#include "zarn/networks/ambiguity.h"

#include <algorithm>
#include <cinttypes>

#include "core/base/format.h"
#include "core/stream/byte_stream.h"
#include "zarn/graph/dynatrans.h"
#include "zarn/graph/walk.h"

namespace vrn {
namespace {

constexpr uint64_t kOutputSetSize = 64;

}  // namespace

zarn_ambiguity::zarn_ambiguity(const zarn_trans& t) {
  zarn_visit_arcs(t, [&](const zarn_trans& source, uint32_t arc, uint32_t, uint32_t) {
    const std::string_view input = zarn_arc_ilabel_text(source, arc);
    uint64_t set = inputs_.find(input);
    if (set == zarn_strmap::kMissing) {
      outputs_.emplace_back(kOutputSetSize);
      // The size after the append is the new set's index plus one: the first label stores 1 and
      // owns outputs_[0].
      set = outputs_.size();
      inputs_.insert(input, set);
    }
    // Bound only after the append above, which may move the sets.
    uhash& outputs = outputs_[set - 1];
    outputs.insert(zarn_arc_olabel_text(source, arc), 1);
    largest_ = std::max(largest_, outputs.size());
  });
}

// A text that was never recorded counts as unambiguous.
bool zarn_ambiguity::isAmbiguous(std::string_view input) const {
  const uint64_t set = inputs_.find(input);
  return set != zarn_strmap::kMissing && outputs_[set - 1].size() > 1;
}

TransPtr zarn_ambiguity::disambiguate(zarn_trans& t) {
  if (!ambiguous()) {
    disambiguated_ = TransPtr(&t);
    return disambiguated_;
  }
  // New states go above every id of t; a kind with sparse ids may count fewer states than its highest id.
  uint64_t next = zarn_num_states(t);
  zarn_visit_states(t,
                    [&](const zarn_trans&, uint32_t state) { next = std::max<uint64_t>(next, uint64_t{state} + 1); });

  RcPtr<dynatrans> result = zarn_dynatrans_new();
  uint64_t split = 0;
  zarn_visit_arcs(t, [&](const zarn_trans& source, uint32_t arc, uint32_t from, uint32_t to) {
    const char* input = zarn_arc_ilabel_text(source, arc);
    const char* output = zarn_arc_olabel_text(source, arc);
    const float weight = zarn_arc_weight(source, arc);
    if (!isAmbiguous(input)) {
      result->addArc(from, to, input, output, weight);
      return;
    }
    // The weight is paid once, on the half that reads the label.
    const auto middle = static_cast<uint32_t>(next++);
    // With next at 10, a first split of arc 3 to 5, a:x with weight 0.5, gives 3 to 10 reading a
    // with 0.5, then 10 to 5 reading marker 1 and emitting x with 0. The counter rises per arc, so
    // no two split arcs share a marker.
    const String marker = format("%sd%" PRIu64, kEpsilonText.data(), ++split);
    result->addArc(from, middle, input, kEpsilonText.data(), weight);
    result->addArc(middle, to, marker.c_str(), output, 0);
  });
  // States keep their ids in the copy, so final and start ids carry over unchanged.
  for (const uint32_t state : zarn_final_states(t)) {
    result->addFinal(state);
    if (const float weight = zarn_final_weight(t, state); weight != 0) result->setFinalWeight(state, weight);
    if (const char* text = zarn_final_output(t, state)) result->setFinalOutput(state, text);
  }
  for (const uint32_t state : zarn_start_states(t)) result->addStart(state);
  disambiguated_ = result;
  return disambiguated_;
}

bool zarn_ambiguity_report(const zarn_ambiguity& record, ByteStream& stream) {
  const RcPtr<ByteStream> held(&stream);
  bool written = streamWriteAll(stream, "Ambiguity report:\n");
  record.forEachInput([&](std::string_view input, const uhash& outputs) {
    if (outputs.size() < 2) return;
    // The write stands before && so that it is still tried after an earlier failure, which keeps
    // the result false.
    written = streamWriteAll(stream, "\n") && written;
    outputs.forEach([&](const uhash::Entry& entry) {
      const String line = format("%.*s:%.*s\n", static_cast<int>(input.size()), input.data(),
                                 static_cast<int>(entry.length), entry.bytes);
      written = streamWriteAll(stream, line) && written;
    });
  });
  return written;
}

}  // namespace vrn
