/*
 * Stores a transducer that can be changed in place: a table of arc records, and for each state the
 * ids of the arcs that leave and enter it. An arc's id is its position in the table, so deleting
 * only takes the id out of the two lists and leaves the record where it is. Searching by label
 * needs lists sorted by id, which adding an arc can upset. The stream form is the graph text
 * behind a line with its length, so writing and reading go through dotText() and readDotText().
 */
#include "zarn/graph/dynatrans.h"

#include <algorithm>
#include <charconv>
#include <compare>
#include <cstring>

#include "core/base/format.h"
#include "core/stream/byte_stream.h"
#include "zarn/base/stream_io.h"
#include "zarn/base/tagged.h"
#include "zarn/graph/dot_text.h"

namespace vrn {
namespace {

constexpr uint64_t kFirstGrowth = 128;  // Gives room for 192 records.
constexpr uint64_t kNewTableSize = 1024;
constexpr int kStoredWeightBits = 4;  // Two decimals.
constexpr size_t kLengthLineLength = 14;
constexpr ZarnError kBadStream = zarnError(ZarnKind::BadData, ZarnComponent::Dynatrans);

constexpr uint64_t kFixedBytes = 144;
constexpr uint64_t kStateRecordBytes = 32;

// An index equal to the capacity already needs more room: with 192 records, 191 fits and 192
// grows.
uint64_t grownCapacity(uint64_t index, uint64_t capacity) {
  return index >= capacity ? reckonedGrowth(index) : capacity;
}

bool startsWith(const char* text, std::string_view prefix) { return std::string_view(text).starts_with(prefix); }

// Removes the first occurrence; false when there is none.
bool eraseFirst(Vector<uint32_t>& list, uint32_t value) {
  const auto at = std::find(list.begin(), list.end(), value);
  if (at == list.end()) return false;
  // The rest moves down in order, so a sorted list stays sorted after a deletion.
  list.erase(at);
  return true;
}

// Weights compare as a total order, so that a NaN cannot break the sort.
std::weak_ordering compareWeights(float a, float b) { return std::weak_order(a, b); }

// The walk over one of a state's two lists. It re-reads the list at every step, so that arcs added to the state
// during the walk neither move it nor join it: it ends at the length the list had when it opened.
struct ListWalk {
  static const dynatrans& owner(const ArcIter& walk) { return static_cast<const dynatrans&>(walk.trans()); }
  static std::span<const uint32_t> list(const ArcIter& walk) {
    // The position holds the state in a, and in c a 0 for the leaving arcs or a 1 for the entering
    // ones.
    const auto state = static_cast<uint32_t>(walk.position().a);
    return walk.position().c != 0 ? owner(walk).inArcs(state) : owner(walk).outArcs(state);
  }
  // The high half of b is the length at the opening and the low half the index. A list of 3 opens
  // as 3 << 32, and after two steps the index is 2 with one arc left. The present size limits the
  // end as well, for a list that has become shorter since.
  static uint64_t end(const ArcIter& walk) { return std::min<uint64_t>(walk.position().b >> 32, list(walk).size()); }
  static uint64_t index(const ArcIter& walk) { return walk.position().b & UINT32_MAX; }

  static constexpr ArcIterOps kOps{
      .done = [](const ArcIter& walk) { return index(walk) >= end(walk); },
      .next = [](ArcIter& walk) { ++walk.position().b; },
      .value = [](const ArcIter& walk) { return list(walk)[index(walk)]; },
      .count =
          [](const ArcIter& walk) {
            // The test keeps the unsigned difference from wrapping when the list shrank below the
            // index.
            return static_cast<uint32_t>(index(walk) < end(walk) ? end(walk) - index(walk) : 0);
          },
      .close = nullptr,
  };
};

}  // namespace

dynatrans::dynatrans(RcPtr<zarn_symtab> inputs, RcPtr<zarn_symtab> outputs)
    : inputs_(inputs ? std::move(inputs) : zarn_symtab_new(kNewTableSize)),
      outputs_(outputs ? std::move(outputs) : zarn_symtab_new(kNewTableSize)) {
  // The capacities are kept apart from the vectors' own because memorySize() reckons with them;
  // whatever reserves room must update both.
  stateCapacity_ = grownCapacity(kFirstGrowth, 0);
  arcCapacity_ = grownCapacity(kFirstGrowth, 0);
  states_.reserve(stateCapacity_);
  arcs_.reserve(arcCapacity_);
  // Every new transducer has state 0 as a start; a builder that wants another start has to remove
  // it.
  addStart(0);
}

dynatrans::~dynatrans() = default;

RcPtr<dynatrans> zarn_dynatrans_new(zarn_symtab* inputs, zarn_symtab* outputs) {
  return makeRc<dynatrans>(RcPtr<zarn_symtab>(inputs), RcPtr<zarn_symtab>(outputs));
}

void dynatrans::reserve(uint64_t states, uint64_t arcs) {
  // Only ever raises the room, so a smaller request has no effect.
  if (states > stateCapacity_) {
    stateCapacity_ = states;
    states_.reserve(states);
  }
  if (arcs > arcCapacity_) {
    arcCapacity_ = arcs;
    arcs_.reserve(arcs);
  }
}

void dynatrans::ensureState(uint32_t state) {
  const uint64_t capacity = grownCapacity(state, stateCapacity_);
  if (capacity != stateCapacity_) {
    stateCapacity_ = capacity;
    states_.reserve(capacity);
  }
  // Makes all the states up to this one. The sum is taken in 64 bits, as the highest state number
  // plus one would wrap to 0 in 32.
  if (state >= states_.size()) states_.resize(uint64_t{state} + 1);
}

void dynatrans::ensureArc(uint64_t arc) {
  const uint64_t capacity = grownCapacity(arc, arcCapacity_);
  if (capacity != arcCapacity_) {
    arcCapacity_ = capacity;
    arcs_.reserve(capacity);
  }
  // Records that are filled in this way belong to no state's list until they are linked.
  if (arc >= arcs_.size()) arcs_.resize(arc + 1);
}

uint32_t dynatrans::addArc(uint32_t from, uint32_t to, const char* input, const char* output, float weight) {
  // The input is entered first, which settles the order of new ids when both sides share one
  // table.
  const uint32_t inputId = inputs_->add(input);
  const uint32_t outputId = outputs_->add(output);
  return addArcIds(from, to, inputId, outputId, weight);
}

uint32_t dynatrans::addArcIds(uint32_t from, uint32_t to, uint32_t input, uint32_t output, float weight) {
  // Comes before the arc is linked, because both ends are indexed below without a check.
  ensureState(std::max(from, to));
  const auto arc = static_cast<uint32_t>(arcs_.size());
  if (arc >= arcCapacity_) {
    arcCapacity_ = grownCapacity(arc, arcCapacity_);
    arcs_.reserve(arcCapacity_);
  }
  arcs_.push_back({input, output, weight, from, to});
  // A loop enters both lists of the same state, so each arc adds two to listLength_ whatever its
  // ends are.
  states_[from].out.push_back(arc);
  states_[to].in.push_back(arc);
  listLength_ += 2;
  arcCount_ = std::max<uint64_t>(arcCount_, uint64_t{arc} + 1);
  // The id goes to the end of the list, whatever its label.
  sorted_ = false;
  return arc;
}

uint32_t dynatrans::deleteArc(uint32_t arc) {
  // The arc must be an id that was given out, as the table is indexed without a check. The record
  // stays behind, so the other ids keep their meaning.
  const ArcRecord& record = arcs_[arc];
  if (!eraseFirst(states_[record.source].out, arc)) return 0;  // Already unlinked.
  --listLength_;
  if (eraseFirst(states_[record.target].in, arc)) --listLength_;
  --arcCount_;
  return 0;
}

uint32_t dynatrans::deleteState(uint32_t state) {
  if (state >= states_.size()) return 0;
  State& record = states_[state];
  // Both lists are emptied before the arcs are unlinked, so that a loop on this state is counted
  // once for each list. With one loop and one arc to another state, in has 1 and out has 2, which
  // takes off 3; the loop is then found in neither list, and the other arc takes off 1 at its
  // target, 4 for two arcs.
  const Vector<uint32_t> in = std::move(record.in);
  const Vector<uint32_t> out = std::move(record.out);
  record.in = {};
  record.out = {};
  listLength_ -= in.size() + out.size();
  for (const uint32_t arc : in) {
    if (eraseFirst(states_[arcs_[arc].source].out, arc)) --listLength_;
  }
  for (const uint32_t arc : out) {
    if (eraseFirst(states_[arcs_[arc].target].in, arc)) --listLength_;
  }
  return 0;
}

// A state inside a class reference or a tagged word keeps its single way through without a loop.
bool dynatrans::loopsAround(uint32_t state) const {
  const State& record = states_[state];
  // Anything but exactly one arc in and one arc out gets the loop, a state without arcs included.
  if (record.out.size() != 1 || record.in.size() != 1) return true;
  const uint32_t leaving = record.out[0];
  const uint32_t entering = record.in[0];
  for (const char* text :
       {arcInputText(leaving), arcOutputText(leaving), arcInputText(entering), arcOutputText(entering)}) {
    // One such text on either side of either arc is enough to refuse the loop.
    if (startsWith(text, "~")) return false;
  }
  // Here both arcs must match, and only their inputs count: a state with "ε@" on just one side
  // still gets its loop.
  return !(startsWith(arcInputText(leaving), "ε@") && startsWith(arcInputText(entering), "ε@"));
}

uint32_t dynatrans::addSelfLoops(const char* input, const char* output, float weight) {
  for (uint32_t state = 0; state < states_.size(); ++state) {
    // A loop touches only its own state's lists, so the states tested later see the arcs they had
    // before the call.
    if (loopsAround(state)) addArc(state, state, input, output, weight);
  }
  return 0;
}

uint32_t dynatrans::addStart(uint32_t state) {
  ensureState(state);
  // The flag and the set state the same fact, and each change has to reach both.
  states_[state].start = true;
  starts_.add(state);
  return 0;
}

uint32_t dynatrans::addFinal(uint32_t state) {
  ensureState(state);
  states_[state].final = true;
  finals_.add(state);
  return 0;
}

uint32_t dynatrans::removeStart(uint32_t state) {
  // An unknown state is ignored, whereas addStart() would create it.
  if (state < states_.size()) {
    states_[state].start = false;
    starts_.remove(state);
  }
  return 0;
}

uint32_t dynatrans::removeFinal(uint32_t state) {
  if (state < states_.size()) {
    states_[state].final = false;
    finals_.remove(state);
  }
  return 0;
}

// Weights and outputs live in a table of their own. Setting one neither creates the state nor
// makes it final.
void dynatrans::setFinalWeight(uint32_t state, float weight) { finalsTable_.setWeight(state, weight); }
void dynatrans::setFinalOutput(uint32_t state, const char* text) { finalsTable_.setString(state, text); }
const char* dynatrans::finalOutput(uint32_t state) const { return finalsTable_.string(state); }
float dynatrans::finalWeight(uint32_t state) const { return finalsTable_.weight(state); }

uint32_t dynatrans::maxOutArcs() const {
  size_t most = 0;
  for (const State& state : states_) most = std::max(most, state.out.size());
  return static_cast<uint32_t>(most);
}

uint32_t dynatrans::memorySize() const {
  // Reckons with the reserved room, not the records in use. A table that serves both sides is
  // counted twice.
  return zarnSizeSum({kFixedBytes, kStateRecordBytes * stateCapacity_, kArcRecordBytes * arcCapacity_,
                      uint64_t{sizeof(uint32_t)} * listLength_, inputs_->memorySize(), outputs_->memorySize(),
                      starts_.memorySize(), finals_.memorySize(), finalsTable_.memorySize()});
}

uint32_t dynatrans::dataSize() const {
  return static_cast<uint32_t>(kFixedBytes + inputs_->textBytes() + outputs_->textBytes());
}

// Input, output, weight, then the later arc first: a total order, so that any sort gives the same lists.
bool dynatrans::idOrder(uint32_t a, uint32_t b) const {
  const ArcRecord& x = arcs_[a];
  const ArcRecord& y = arcs_[b];
  if (x.input != y.input) return x.input < y.input;
  if (x.output != y.output) return x.output < y.output;
  if (const auto weights = compareWeights(x.weight, y.weight); std::is_neq(weights)) return std::is_lt(weights);
  return a > b;
}

bool dynatrans::textOrder(uint32_t a, uint32_t b) const {
  // Compares the bytes of the texts, so the result does not depend on the order in which labels
  // entered the tables.
  if (const int inputs = std::strcmp(arcInputText(a), arcInputText(b)); inputs != 0) return inputs < 0;
  if (const int outputs = std::strcmp(arcOutputText(a), arcOutputText(b)); outputs != 0) return outputs < 0;
  if (const auto weights = compareWeights(arcs_[a].weight, arcs_[b].weight); std::is_neq(weights))
    return std::is_lt(weights);
  // Equal arcs go by falling id, as in idOrder(): of arcs 5 and 9, 9 comes first.
  return a > b;
}

void dynatrans::sortArcs(ArcOrder order) {
  const auto byIds = [this](uint32_t a, uint32_t b) { return idOrder(a, b); };
  const auto byTexts = [this](uint32_t a, uint32_t b) { return textOrder(a, b); };
  // Only the leaving arcs are sorted; the entering lists keep their order.
  for (State& state : states_) {
    if (order == ArcOrder::ByText) {
      std::sort(state.out.begin(), state.out.end(), byTexts);
    } else {
      std::sort(state.out.begin(), state.out.end(), byIds);
    }
  }
  // Set for either order, and cleared by the next arc added.
  sorted_ = true;
}

void dynatrans::sortStateArcs(uint32_t state) {
  if (state >= states_.size()) return;
  Vector<uint32_t>& out = states_[state].out;
  // Sorts by ids, the order that the label search needs, and leaves sorted_ alone because the
  // other states are untouched.
  std::sort(out.begin(), out.end(), [this](uint32_t a, uint32_t b) { return idOrder(a, b); });
}

LabelSearch zarn_dynatrans_find_ilabel(const dynatrans& t, uint32_t state, uint32_t label) {
  const std::span<const uint32_t> out = t.outArcs(state);
  if (out.empty()) return {};
  // A binary search, valid only while the list is sorted by input id. Among equal inputs it
  // returns whichever it meets first: for 2, 5, 5, 9 and label 5, the first probe is at 2 and
  // gives the second of the two.
  size_t lo = 0;
  size_t hi = out.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    const uint32_t found = t.arcInput(out[mid]);
    if (found == label) return {true, out[mid]};
    if (found < label) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  // The arc returned with a miss is the state's first one and no match, so callers must look at
  // `found`.
  return {false, out[0]};
}

std::optional<uint32_t> dynatrans::findLabel(uint32_t state, uint32_t label) const {
  const LabelSearch search = zarn_dynatrans_find_ilabel(*this, state, label);
  // Drops the arc that comes with a miss.
  return search.found ? search.arc : std::nullopt;
}

std::optional<uint32_t> zarn_dynatrans_find_arc(const dynatrans& t, uint32_t state, uint32_t target, uint32_t input,
                                                uint32_t output) {
  // Goes through the whole list, so it works in any order; the weight plays no part, and the first
  // match wins.
  for (const uint32_t arc : t.outArcs(state)) {
    if (t.arcTarget(arc) == target && t.arcInput(arc) == input && t.arcOutput(arc) == output) return arc;
  }
  return std::nullopt;
}

std::span<const uint32_t> dynatrans::outArcs(uint32_t state) const {
  if (state >= states_.size()) return {};
  // The span points into the state's list and is no longer valid once that list grows; walks that
  // add arcs should use arcsOut(), which fetches it anew at each step.
  return states_[state].out;
}

std::span<const uint32_t> dynatrans::inArcs(uint32_t state) const {
  if (state >= states_.size()) return {};
  return states_[state].in;
}

ArcIter dynatrans::arcsOut(uint32_t state) const {
  return {ListWalk::kOps, *this, {state, uint64_t{outArcs(state).size()} << 32, 0}};
}

ArcIter dynatrans::arcsIn(uint32_t state) const {
  return {ListWalk::kOps, *this, {state, uint64_t{inArcs(state).size()} << 32, 1}};
}

ZarnStatus dynatrans::write(ByteStream& stream) const { return zarn_write_dynatrans_form(*this, stream); }

ZarnStatus zarn_write_dynatrans_form(const zarn_trans& t, ByteStream& stream) {
  // The whole text is built first because its length has to precede it.
  const String text = dotText(t, kStoredWeightBits);
  zarn_io::Writer out(stream);
  writeZarnHead(out, kDynatransTag);
  out.print("%zu\n", text.size());
  out.put(text);
  return out.finish();
}

ZarnOr<RcPtr<dynatrans>> readDynatrans(ByteStream& stream, zarn_symtab* inputs, zarn_symtab* outputs) {
  String line;
  uint64_t length = 0;
  if (!zarn_io::readLine(stream, kLengthLineLength, line)) return kBadStream;
  const char* end = line.data() + line.size();
  // The line must be a number and nothing else: "12x" and an empty line are both refused.
  if (const auto [stop, error] = std::from_chars(line.data(), end, length); error != std::errc{} || stop != end) {
    return kBadStream;
  }
  String text;
  // A length of 0 is refused before anything more is read.
  if (length == 0 || !zarn_io::readBytes(stream, length, text)) return kBadStream;
  // The text's own complaint goes with the stream's code.
  ZarnOr<RcPtr<dynatrans>> read = readDotText(text, inputs, outputs);
  // The message that names the line is kept, and only the code changes.
  if (!read.ok()) return read.status().withCode(kBadStream);
  return read;
}

RcPtr<dynatrans> zarn_dynatrans_read(ByteStream& stream, ZarnCode& code, zarn_symtab* inputs, zarn_symtab* outputs) {
  return splitZarnCode(readDynatrans(stream, inputs, outputs), code);
}

}  // namespace vrn
