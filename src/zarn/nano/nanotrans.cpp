/*
 * Stores a weighted transducer as two arrays of packed bit fields: a record per state (first arc,
 * arc count, final flag) and a record per arc (input, output, quantised weight, target). Field
 * widths and weight scale are fixed in the NanoShape before arcs go in, so toNano first walks its
 * source to measure it, then builds the symbol tables, adds the arcs state by state and sorts
 * them. A state's arcs must lie side by side, since readers go from its first arc through its
 * count, and must be in input order before a label can be found by binary search. A transducer may
 * read words that belong to its caller; own() copies them before packed data is changed.
 */
#include "zarn/nano/nanotrans.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/base/console.h"
#include "core/base/format.h"
#include "zarn/base/memory_guard.h"
#include "zarn/base/symbol_order.h"
#include "zarn/graph/operations.h"
#include "zarn/graph/walk.h"

namespace vrn {
namespace {

constexpr ZarnError kTooLarge = zarnError(ZarnKind::TooLargeForPlatform, ZarnComponent::Nanotrans);
constexpr ZarnError kBadParameters = zarnError(ZarnKind::BadParameters, ZarnComponent::Nanotrans);
constexpr uint32_t kNoArcsStateNBits = 7;
constexpr uint32_t kMostBits = 32;
// The range search starts inverted, smallest at 16 and largest at -16, so that weights between
// them replace both. Weights that are all above 16 leave 16 as the lower end: the range is then
// wider than the data but still covers it.
constexpr float kFirstSmallest = 16;
constexpr float kFirstLargest = -16;
constexpr int32_t kDefaultWeightBits = 8;
constexpr uint64_t kFirstKeySlots = 1024;
constexpr size_t kKeyStateBytes = sizeof(uint32_t);
constexpr size_t kLongestKeyText = kLookaheadKeyBytes - kKeyStateBytes;

float ldexpf32(int32_t exponent) { return std::ldexp(1.0F, exponent); }

}  // namespace

[[noreturn]] void zarn_nano_fatal(const char* pattern, ...) {
  va_list arguments;
  va_start(arguments, pattern);
  char message[2048];
  formatIntoV(message, pattern, arguments);
  va_end(arguments);
  // In pieces, so that a long message needs no memory on the way out.
  for (const std::string_view piece : {std::string_view("nano transducer has totally failed.\nERROR: "),
                                       std::string_view(message), std::string_view("\n")}) {
    consoleWrite(Console::Out, piece);
  }
  // std::abort need not flush buffered output, so the message has to be pushed out before it.
  flushOut();
  std::abort();
}

// Picks a shift and an offset so that the weights fit in wbits as whole steps of 2^-wshift. For -1
// to 2 in 8 bits, log2(3) is about 1.58, up is 2 and wshift is 6, a step of 1/64; half is 64.5, q0
// is 64, back is 0 and the offset is -1. quantise then gives 64 for weight 0 and 192 for weight 2.
NanoWeightScale zarn_nano_weight_scale(float smallest, float largest, int32_t wbits) {
  NanoWeightScale scale;
  const float range = largest - smallest;
  if (range != 0) {
    const float log = std::log2(range);
    const auto up = static_cast<int32_t>(std::ceil(log));
    // A range that is an exact power of two needs one bit more. For 0 to 4 in 8 bits, log is 2 and
    // a shift of 6 would take 4 to 256, past the largest code 255; the extra 1 makes the shift 5
    // and the code 128.
    scale.wshift = wbits - up - (std::floor(log) == log ? 1 : 0);
  }
  const float step = ldexpf32(scale.wshift);
  const float inverse = ldexpf32(-scale.wshift);
  const float half = 0.5F - smallest * step;
  if (range == 0 || half < 0) {
    // Every weight lies above half a step (the formula below would wrap), or all are one value, which the offset
    // then holds exactly.
    scale.offset = smallest;
    return scale;
  }
  const float q0 = std::floor(half);
  const float back = q0 * inverse + smallest;
  // Algebraically this is -q0 * inverse, a whole number of steps, so that weight 0 falls exactly
  // on code q0. With smallest -0.3, largest 0.7 and 8 bits, the step is 1/128, q0 is 38 and the
  // offset is -0.296875 instead of -0.3.
  scale.offset = smallest - back;
  return scale;
}

// ---- Construction ----

nanotrans::nanotrans(const NanoShape& shape, RcPtr<zarn_symtab> inputs, RcPtr<zarn_symtab> outputs)
    : shape_(shape), inputs_(std::move(inputs)), outputs_(std::move(outputs)) {
  stateStore_.assign(shape_.stateWords() + 1, 0);
  arcStore_.assign(shape_.arcWordsFor(shape_.capacity) + 1, 0);
  finalsTable_ = makeOwned<AuxTable>();
  initialise();
  // Each state's first arc starts at the highest possible id, so that addArcAt can lower it to the
  // smallest id added. With capacity 5 it starts at 4, and a first arc with id 2 sets it to 2. A
  // state without arcs keeps this placeholder, which is why its offset means nothing while its
  // count is 0.
  const uint32_t first = shape_.capacity == 0 ? 0 : static_cast<uint32_t>(shape_.capacity - 1);
  for (uint64_t state = 0; state < shape_.states; ++state) {
    putStateField(static_cast<uint32_t>(state), 0, shape_.arcOffsetBits, first);
  }
}

nanotrans::nanotrans(const NanoShape& shape, const uint32_t* stateWords, const uint32_t* arcWords,
                     std::span<const uint32_t> finals, RcPtr<zarn_symtab> inputs, RcPtr<zarn_symtab> outputs)
    : shape_(shape),
      borrowedFinals_(finals),
      inputs_(std::move(inputs)),
      outputs_(std::move(outputs)),
      borrowed_(true) {
  // initialise() points states_ and arcs_ at the empty stores, so the caller's words must be set
  // after it. They are kept as pointers and not copied here: they must stay alive until own() has
  // run or this object is gone.
  initialise();
  states_ = stateWords;
  arcs_ = arcWords;
}

nanotrans::nanotrans(const NanoShape& shape, Vector<uint32_t> stateWords, Vector<uint32_t> arcWords, StateSet finals,
                     Owned<AuxTable> finalsTable, RcPtr<zarn_symtab> inputs, RcPtr<zarn_symtab> outputs)
    : shape_(shape),
      stateStore_(std::move(stateWords)),
      arcStore_(std::move(arcWords)),
      finals_(std::move(finals)),
      finalsTable_(std::move(finalsTable)),
      inputs_(std::move(inputs)),
      outputs_(std::move(outputs)) {
  // The stores have been moved in by now, so the pointers taken here refer to their final place.
  initialise();
}

nanotrans::~nanotrans() = default;

// Derives the scales and the read pointers from shape_ and the stores. It must run again whenever
// a store may have been reallocated, as own() and remapField do, or reads through arcs_ and
// states_ would go to old memory.
void nanotrans::initialise() {
  // A stored shift may be any number. Beyond these bounds single precision gives 0 or infinity all the same, and
  // within them the shift can be negated.
  constexpr int32_t kMostShift = 1000;
  const int32_t shift = std::clamp(shape_.wshift, -kMostShift, kMostShift);
  scale_ = ldexpf32(shift);
  inverseScale_ = ldexpf32(-shift);
  states_ = stateStore_.data();
  arcs_ = arcStore_.data();
}

// Turns a borrowed transducer into one that owns its words, and does nothing if it already does.
// Methods that write to the stores call it first, because the put helpers write to stateStore_ and
// arcStore_, which are empty while the words are borrowed.
void nanotrans::own() {
  if (!borrowed_) return;
  stateStore_.assign(states_, states_ + shape_.stateWords());
  stateStore_.push_back(0);
  // Room for the capacity, which may exceed the arcs stored.
  const uint64_t arcWords = shape_.arcWordsFor(shape_.arcs);
  arcStore_.assign(shape_.arcWordsFor(shape_.capacity) + 1, 0);
  std::copy(arcs_, arcs_ + arcWords, arcStore_.begin());
  for (const uint32_t state : borrowedFinals_) finals_.add(state);
  borrowedFinals_ = {};
  finalsTable_ = makeOwned<AuxTable>();
  borrowed_ = false;
  // Has to come last: until here states_ and arcs_ still name the borrowed words that are being
  // copied.
  initialise();
}

// Rounds to the nearest step and clamps to the codes that wbits can hold. With offset -1, scale 64
// and 8 bits, 0.5 gives 96.5 and so code 96, while 5 gives 384.5 and is held at 255.
uint32_t nanotrans::quantise(float weight) const {
  const float scaled = (weight - shape_.offset) * scale_ + 0.5F;
  if (!(scaled >= 1.0F)) return 0;  // Below the range, or not a number.
  // In double, because 2^32 - 1 has no exact single-precision value. The bound also keeps the cast
  // below in range, as converting a float too large for uint32_t is undefined.
  const double most = std::ldexp(1.0, static_cast<int>(shape_.wbits)) - 1;
  if (static_cast<double>(scaled) >= most) return static_cast<uint32_t>(most);
  return static_cast<uint32_t>(scaled);
}

// Writes one field of a state's record, with offset counted in bits from the record's start: the
// first arc is at 0 and the arc count follows at arcOffsetBits. It writes to the owned store, so
// own() must have run. A field of width 0 has no storage and is skipped.
void nanotrans::putStateField(uint32_t state, uint32_t offset, uint32_t width, uint32_t value) {
  if (width > 0) zarn_bits_put(stateStore_.data(), value, uint64_t{state} * shape_.stateBits + offset, width);
}

// The order input, output, weight, target is the arc layout that other code relies on:
// setArcWeight skips ibits + obits, and replaceSymbols passes 0 and ibits as the label offsets.
// With widths 5, 6, 8 and 4 a record has 23 bits, so arc 3 starts at bit 69 and its weight at bit
// 80.
void nanotrans::putArc(uint32_t id, const Arc& arc) {
  uint64_t at = uint64_t{id} * shape_.arcbits;
  for (const auto& [value, width] : {std::pair{arc.input, shape_.ibits}, std::pair{arc.output, shape_.obits},
                                     std::pair{arc.weight, shape_.wbits}, std::pair{arc.target, shape_.sbits}}) {
    if (width > 0) zarn_bits_put(arcStore_.data(), value, at, width);
    at += width;
  }
}

// Checks a shape on its own, before its widths and counts are used to read any words. The widths
// are bounded first, so the sums below cannot wrap. Ids are 32 bits wide, hence at most 2^32
// states and arcs; an empty transducer must have start 0.
bool zarn_nano_shape_sound(const NanoShape& s) {
  for (const uint32_t width : {s.sbits, s.ibits, s.obits, s.wbits, s.arcOffsetBits, s.stateNBits}) {
    if (width > kMostBits) return false;
  }
  constexpr uint64_t kIds = uint64_t{1} << 32;
  // Arcs of no bits are all the same arc, and so no data would bound how many a damaged shape claims: one at most.
  return s.arcbits == s.sbits + s.ibits + s.obits + s.wbits && s.stateBits == s.arcOffsetBits + s.stateNBits + 1 &&
         (s.arcbits > 0 || s.arcs <= 1) && s.arcs <= s.capacity && s.capacity <= kIds && s.states <= kIds &&
         (s.start < s.states || (s.states == 0 && s.start == 0));
}

// Checks the packed data against the shape: arc runs inside the stored arcs, targets and labels in
// range, finals strictly ascending. It trusts the widths and counts in shape_, so these have to be
// sound already.
bool nanotrans::soundContents() const {
  for (uint64_t state = 0; state < shape_.states; ++state) {
    const auto s = static_cast<uint32_t>(state);
    const uint64_t count = arcCount(s);
    // The count is 64 bits wide, so the sum cannot wrap. States without arcs are exempt, since
    // their offset may still be the placeholder capacity - 1, which can lie beyond the arcs
    // stored.
    if (count > 0 && firstArc(s) + count > shape_.arcs) return false;
  }
  // Without a table there is no count to compare with, and the largest value lets every 32-bit
  // label pass.
  const uint64_t inputCount = inputs_ ? inputs_->count() : UINT64_MAX;
  const uint64_t outputCount = outputs_ ? outputs_->count() : UINT64_MAX;
  for (uint64_t id = 0; id < shape_.arcs; ++id) {
    const Arc a = arc(static_cast<uint32_t>(id));
    if (a.target >= shape_.states || a.input >= inputCount || a.output >= outputCount) return false;
  }
  const std::span<const uint32_t> finals = finalStates();
  for (size_t i = 0; i < finals.size(); ++i) {
    // Strictly ascending order also rules out duplicates.
    if (finals[i] >= shape_.states || (i > 0 && finals[i] <= finals[i - 1])) return false;
  }
  return true;
}

// Works out the field widths from the counts and refuses sizes that do not fit. The symbol tables
// must not be null, and must already hold their texts, because ibits and obits come from their
// counts at this moment. The arcs given are a capacity; the result starts without any arc.
ZarnOr<RcPtr<nanotrans>> makeNano(uint64_t arcs, uint64_t states, zarn_symtab* inputs, zarn_symtab* outputs,
                                  NanoWeightScale scale, int32_t wbits, uint32_t stateNBits) {
  NanoShape shape;
  shape.states = states;
  shape.capacity = arcs;
  shape.sbits = zarn_nano_width(states);
  shape.ibits = zarn_nano_width(inputs->count());
  shape.obits = zarn_nano_width(outputs->count());
  shape.wbits = static_cast<uint32_t>(wbits);
  shape.arcbits = shape.sbits + shape.ibits + shape.obits + shape.wbits;
  shape.wshift = scale.wshift;
  shape.offset = scale.offset;
  shape.arcOffsetBits = arcs == 0 ? 0 : zarn_nano_width(arcs);
  shape.stateNBits = stateNBits;
  shape.stateBits = shape.arcOffsetBits + shape.stateNBits + 1;
  // A negative wbits has become a huge unsigned width above, and is refused here. Dividing
  // UINT64_MAX by arcs tests arcs * arcbits for overflow without doing the multiplication, and
  // needs arcs to be nonzero.
  if (wbits < 0 || shape.wbits > kMostBits || shape.sbits > kMostBits || shape.ibits > kMostBits ||
      shape.obits > kMostBits || shape.arcOffsetBits > kMostBits || stateNBits > kMostBits ||
      (arcs != 0 && shape.arcbits > UINT64_MAX / arcs) || states > (uint64_t{1} << 32)) {
    return kTooLarge;
  }
  return makeRc<nanotrans>(shape, RcPtr<zarn_symtab>(inputs), RcPtr<zarn_symtab>(outputs));
}

ZarnCode zarn_nano_new(uint64_t arcs, uint64_t states, zarn_symtab* inputs, zarn_symtab* outputs, NanoWeightScale scale,
                       int32_t wbits, uint32_t stateNBits, RcPtr<nanotrans>& result) {
  return splitZarnResult(makeNano(arcs, states, inputs, outputs, scale, wbits, stateNBits), result);
}

// ---- Arcs ----

uint32_t nanotrans::arcSource(uint32_t) const {
  // An arc record holds its target but not its source, so there is nothing to read the answer
  // from; a call ends the program.
  zarn_nano_fatal("s_prev_state is not implemented for %s\n", zarn_type_name(*this));
}

// Overwrites the weight field alone. The scale does not change, so a weight outside the range
// chosen at construction is clamped by quantise. The id is not checked.
void nanotrans::setArcWeight(uint32_t id, float weight) {
  own();
  const uint64_t at = uint64_t{id} * shape_.arcbits + shape_.ibits + shape_.obits;
  if (shape_.wbits > 0) zarn_bits_put(arcStore_.data(), quantise(weight), at, shape_.wbits);
}

// Adds an arc by its texts, which are looked up and not added: a text that its table lacks ends
// the program. The input must not be null or empty, while a null output is looked up as the empty
// text.
uint32_t nanotrans::addArc(uint32_t from, uint32_t to, const char* input, const char* output, float weight) {
  if (input == nullptr || *input == '\0') {
    zarn_nano_fatal("Invalid input value '%s' for arc from state %u to %u\n", input ? input : "", from, to);
  }
  const uint32_t inputId = inputs_->find(input);
  if (inputId == kNoSymbol) zarn_nano_fatal("No string for input id %u. --> %s\n", kNoSymbol, input);
  const uint32_t outputId = outputs_->find(output ? output : "");
  if (outputId == kNoSymbol) zarn_nano_fatal("No string for output id %u. --> %s\n", kNoSymbol, output);
  return addArcIds(from, to, inputId, outputId, weight);
}

uint32_t nanotrans::addArcIds(uint32_t from, uint32_t to, uint32_t input, uint32_t output, float weight) {
  // The number of arcs stored is the next free id as long as arcs are appended in sequence.
  return addArcAt(static_cast<uint32_t>(shape_.arcs), from, to, input, output, weight);
}

// Writes an arc at a given id and extends the run of its source state. A state is stored as a
// first id and a count, so its arcs must take neighbouring ids: 4, 5 and 6 give first 4 and count
// 3. Arcs of another state in between would be read as part of the run. Violated limits end the
// program before anything is written to the fields.
uint32_t nanotrans::addArcAt(uint32_t id, uint32_t from, uint32_t to, uint32_t input, uint32_t output, float weight) {
  own();
  if (from >= shape_.states || to >= shape_.states) {
    zarn_nano_fatal("State %u was never allocated %u %u %u %f %u %" PRIu64 "\n", from, to, input, output,
                    static_cast<double>(weight), id, shape_.states);
  }
  if (shape_.arcs >= shape_.capacity || id >= shape_.capacity)
    zarn_nano_fatal("Arc %u has surpassed the allocation limit.\n", id);
  // zarn_nano_width is given a count, so a highest value goes in as itself plus one. The test is
  // against the field's width, not against the number of texts in the table.
  if (zarn_nano_width(uint64_t{input} + 1) > shape_.ibits || zarn_nano_width(uint64_t{output} + 1) > shape_.obits) {
    zarn_nano_fatal("Label %u:%u of arc %u does not fit its field.\n", input, output, id);
  }
  const uint64_t count = uint64_t{arcCount(from)} + 1;
  if (zarn_nano_width(count + 1) > shape_.stateNBits) {
    zarn_nano_fatal("State %u has more arcs than its field holds.\n", from);
  }
  putArc(id, {input, output, quantise(weight), to});
  putStateField(from, shape_.arcOffsetBits, shape_.stateNBits, static_cast<uint32_t>(count));
  // Keeps the lowest id of the state as its first arc, starting from the placeholder that the
  // constructor wrote.
  if (shape_.arcOffsetBits > 0 && id < firstArc(from)) putStateField(from, 0, shape_.arcOffsetBits, id);
  ++shape_.arcs;
  // The new arc may be out of input order, so the next sortArcs must not return early.
  shape_.sorted = false;
  return id;
}

// ---- Marks and final values ----

uint32_t nanotrans::addStart(uint32_t state) {
  // There is a single start, so a second call replaces the first. It lives in shape_ and not in
  // the packed words, which is why own() is not needed.
  shape_.start = state;
  return 0;
}

// Records the mark twice, as a bit in the state's record and in finals_; removeFinal clears both,
// so that the two agree. States out of range are ignored.
uint32_t nanotrans::addFinal(uint32_t state) {
  if (state >= shape_.states) return 0;
  own();
  putStateField(state, shape_.finalFlagBit(), 1, 1);
  finals_.add(state);
  return 0;
}

uint32_t nanotrans::removeFinal(uint32_t state) {
  if (state >= shape_.states) return 0;
  own();
  putStateField(state, shape_.finalFlagBit(), 1, 0);
  finals_.remove(state);
  return 0;
}

// The weight goes to a side table as a float and is not quantised. This does not mark the state as
// final; addFinal does that.
void nanotrans::setFinalWeight(uint32_t state, float weight) {
  own();
  finalsTable_->setWeight(state, weight);
}

void nanotrans::setFinalOutput(uint32_t state, const char* text) {
  own();
  finalsTable_->setString(state, text ? text : "");
}

// ---- Sizes ----

uint32_t nanotrans::maxOutArcs() const {
  uint32_t most = 0;
  for (uint64_t state = 0; state < shape_.states; ++state)
    most = std::max(most, arcCount(static_cast<uint32_t>(state)));
  return most;
}

// Borrowed words are not counted, since they belong to someone else, and a fixed size is reported.
// dataSize() is the counterpart: it reports the borrowed words, and 0 once they are owned.
uint32_t nanotrans::memorySize() const {
  constexpr uint64_t kBorrowedBytes = 184;
  constexpr uint64_t kFixedBytes = 192;
  if (borrowed_) return kBorrowedBytes;
  return zarnSizeSum({kFixedBytes, shape_.arcBytes(), shape_.stateBytes(), finals_.memorySize(),
                      finalsTable_ ? finalsTable_->memorySize() : 0, inputs_ ? inputs_->memorySize() : 0,
                      outputs_ ? outputs_->memorySize() : 0});
}

uint32_t nanotrans::dataSize() const {
  constexpr uint64_t kRecordBytes = 8;
  return borrowed_ ? static_cast<uint32_t>(shape_.stateBytes() + shape_.arcBytes() + kRecordBytes) : 0;
}

std::optional<String> nanotrans::describe() const {
  String text = format("Version %d\n", static_cast<int>(kNanoFormat));
  appendFormat(text, "States: %" PRIu64 "\n", shape_.states);
  appendFormat(text, "Arcs: %" PRIu64 "\n", shape_.arcs);
  appendFormat(text, "Input Strings %" PRIu64 "\n", inputs_ ? inputs_->count() : 0);
  appendFormat(text, "Output Strings %" PRIu64 "\n", outputs_ ? outputs_->count() : 0);
  appendFormat(text, "Packed Memory %d\n", static_cast<int>(memorySize()));
  // Prints the address of the lookahead index, or 0 without one, so this line can differ between
  // runs on the same data.
  appendFormat(text, "rhash %016" PRIX64 "\n", static_cast<uint64_t>(reinterpret_cast<uintptr_t>(lookahead_.get())));
  appendFormat(text, "hpacked %d\n", shape_.hpacked ? 1 : 0);
  return text;
}

// ---- Order and lookup ----

void nanotrans::sortRun(uint32_t state) {
  struct Entry {
    uint32_t input;
    uint32_t output;
    float weight;
    uint32_t id;
    uint32_t target;
  };
  // Sorts the arcs of one state by input id, then output id, then weight. Ids are positions, so
  // sorting changes which arc an id names: inputs 7, 3, 5 at ids 4, 5, 6 become 3, 5, 7 at the
  // same ids. The caller must have called own().
  const uint32_t first = firstArc(state);
  const uint32_t count = arcCount(state);
  if (count < 2) return;
  Vector<Entry> entries;
  entries.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const Arc a = arc(first + i);
    entries.push_back({a.input, a.output, dequantise(a.weight), first + i, a.target});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) {
    if (x.input != y.input) return x.input < y.input;
    if (x.output != y.output) return x.output < y.output;
    // std::weak_order also places NaN, so the comparison stays a valid ordering for std::sort. The
    // id then settles ties, which makes the result repeatable although std::sort is not stable.
    if (const auto order = std::weak_order(x.weight, y.weight); std::is_neq(order)) return std::is_lt(order);
    return x.id < y.id;
  });
  for (uint32_t i = 0; i < count; ++i) {
    const Entry& e = entries[i];
    putArc(first + i, {e.input, e.output, quantise(e.weight), e.target});
  }
}

// The requested order is ignored, as there is just the one that sortRun produces. The sorted flag
// saves the work on a second call.
void nanotrans::sortArcs(ArcOrder) {
  if (shape_.sorted) return;
  own();
  for (uint64_t state = 0; state < shape_.states; ++state) sortRun(static_cast<uint32_t>(state));
  shape_.sorted = true;
}

// Leaves the sorted flag alone, because one ordered run says nothing about the other states.
void nanotrans::sortStateArcs(uint32_t state) {
  if (state >= shape_.states) return;
  own();
  sortRun(state);
}

// Binary search over a state's run, which must be sorted by input. With several arcs for a label
// it returns the one it hits, not necessarily the first: for inputs 2, 5, 5, 9 and label 5, mid is
// 2 and the result is first + 2, though first + 1 matches too. On failure arc is set to the
// state's first arc. The state is not checked here; findLabel does that.
bool zarn_nano_find_label(const nanotrans& t, uint32_t state, uint32_t label, uint32_t& arc) {
  const uint32_t first = t.firstArc(state);
  uint32_t lo = 0;
  uint32_t hi = t.arcCount(state);
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    const uint32_t found = t.arcInput(first + mid);
    if (found == label) {
      arc = first + mid;
      return true;
    }
    if (found < label) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  arc = first;
  return false;
}

std::optional<uint32_t> nanotrans::findLabel(uint32_t state, uint32_t label) const {
  if (state >= shape_.states) return std::nullopt;
  uint32_t arc = 0;
  if (!zarn_nano_find_label(*this, state, label, arc)) return std::nullopt;
  return arc;
}

ArcIter nanotrans::arcsOut(uint32_t state) const {
  if (state >= shape_.states) return {};
  return {RunWalk::kOps, *this, {firstArc(state), arcCount(state), 0}};
}

int nanotrans::setEmbedded(int flag) { return zarn_nano_omit_symbols(*this, flag); }

// ---- Tables ----

void nanotrans::remapField(uint32_t fieldOffset, uint32_t& width, zarn_symtab& from, zarn_symtab& to, bool input) {
  // Moves one label field from the ids of one table to those of another. The merge fills map with
  // old and new ids; if it reports no change, the packed arcs stand as they are and borrowed words
  // need not be copied.
  i32hash map;
  const bool changed = zarn_symtab_merge(to, from, map);
  if (!changed) return;
  own();
  // The width has to be taken after the merge, from the table's final count. Fields grow but do
  // not shrink.
  const uint32_t wide = zarn_nano_width(to.count());
  if (wide > width) {
    // The whole capacity moves, so that arcs added after the change still have their room.
    zarn_bits_repack(arcStore_, shape_.arcbits, shape_.capacity, fieldOffset, width, wide);
    shape_.arcbits += wide - width;
    // width refers to shape_.ibits or shape_.obits, so this updates the shape itself. It must
    // follow the repacking, which needs the old width, and precede the loop below, which computes
    // positions from the new layout.
    width = wide;
    initialise();
  }
  // Each field is read and written once, so a mapping such as 3 to 5 and 5 to 8 cannot be applied
  // twice to the same arc. Ids without an entry in the map are kept.
  for (uint64_t id = 0; id < shape_.arcs; ++id) {
    const uint64_t at = id * shape_.arcbits + fieldOffset;
    const uint32_t old = zarn_bits_read(arcs_, at, width);
    size_t slot = 0;
    const uint32_t found = map.find(old, slot);
    const uint32_t mapped = found == i32hash::kNone ? old : found;
    if (width > 0) zarn_bits_put(arcStore_.data(), mapped, at, width);
  }
  // New input ids can break the input order that binary search needs, so sortArcs must run again
  // before labels are looked up.
  if (input) shape_.sorted = false;
}

// A null table leaves that side as it is. If a side had no table before, the new one is attached
// and the ids are kept. The old table is released after remapField, which still reads from it.
void nanotrans::replaceSymbols(zarn_symtab* inputs, zarn_symtab* outputs) {
  if (inputs && inputs != inputs_.get()) {
    if (inputs_) remapField(0, shape_.ibits, *inputs_, *inputs, true);
    inputs_ = RcPtr<zarn_symtab>(inputs);
  }
  if (outputs && outputs != outputs_.get()) {
    // The outputs start where the inputs end. ibits is read here, after the inputs were handled,
    // because that step may have widened it.
    if (outputs_) remapField(shape_.ibits, shape_.obits, *outputs_, *outputs, false);
    outputs_ = RcPtr<zarn_symtab>(outputs);
  }
}

ZarnStatus setNanoSymbols(zarn_trans& t, zarn_symtab* inputs, zarn_symtab* outputs) {
  // The kind must be tested before the cast, which is valid for a nanotrans alone.
  if (t.kind() != TransKind::Nano) return zarnError(ZarnKind::NotSupported, ZarnComponent::Nanotrans);
  static_cast<nanotrans&>(t).replaceSymbols(inputs, outputs);
  return {};
}

ZarnCode zarn_nano_set_symbols(zarn_trans& t, zarn_symtab* inputs, zarn_symtab* outputs) {
  return zarnCode(setNanoSymbols(t, inputs, outputs));
}

// Returns the previous setting so that a caller can restore it. The 0 for another kind of
// transducer looks the same as a flag that was off.
int zarn_nano_omit_symbols(zarn_trans& t, int flag) {
  if (t.kind() != TransKind::Nano) return 0;
  auto& nano = static_cast<nanotrans&>(t);
  const int previous = nano.omitsSymbols() ? 1 : 0;
  nano.setOmitSymbols(flag != 0);
  return previous;
}

uint32_t zarn_nano_set_hpacked(zarn_trans& t) {
  if (t.kind() != TransKind::Nano) return 18;
  static_cast<nanotrans&>(t).setHpacked(true);
  return 0;
}

uint32_t zarn_nano_hpacked(const zarn_trans& t) {
  return t.kind() == TransKind::Nano && static_cast<const nanotrans&>(t).shape().hpacked ? 1 : 0;
}

// ---- Lookahead ----

size_t zarn_nano_lookahead_key(std::string_view text, uint32_t state, char (&key)[kLookaheadKeyBytes]) {
  // Builds a key from the text followed by the four bytes of the state, lowest first whatever the
  // machine's byte order. Text "ab" and state 258 give 'a', 'b', 2, 1, 0, 0, a length of 6. Long
  // texts are cut to leave room for the state, so two that share the kept part get the same key. A
  // lookup must build its key in the same way to match.
  const size_t length = std::min(text.size(), kLongestKeyText);
  std::memcpy(key, text.data(), length);
  for (size_t i = 0; i < kKeyStateBytes; ++i) key[length + i] = static_cast<char>((state >> (8 * i)) & 0xFF);
  return length + kKeyStateBytes;
}

namespace {

// The keys of the lookahead index: for each state, the texts that its walk through empty outputs meets first.
class LookaheadKeys {
 public:
  explicit LookaheadKeys(const nanotrans& nano) : nano_(nano), seen_(nano.numStates(), 0) {}

  // Walks depth first from start through arcs whose output is empty, collecting the other outputs
  // under start's own id. With an empty-output arc from 0 to 1 and an arc with output "a" from 1
  // to 2, the walks from 0 and from 1 each keep a key for "a".
  void addFrom(uint32_t start) {
    stack_.assign(1, start);
    seen_[start] = 1;
    touched_.assign(1, start);
    while (!stack_.empty()) {
      const uint32_t state = stack_.back();
      stack_.pop_back();
      for (const uint32_t arc : nano_.arcsOut(state)) follow(start, arc);
    }
    // Resets just the states this walk reached. Clearing the whole vector would cost the number of
    // states for every start.
    for (const uint32_t state : touched_) seen_[state] = 0;
  }

  const uhash& keys() const { return keys_; }

 private:
  void follow(uint32_t start, uint32_t arc) {
    const char* text = nano_.arcOutputText(arc);
    // An output text ends the walk on this arc: it is what the start state can meet first, and
    // whatever lies behind it is not followed.
    if (std::string_view(text) != kEpsilonText) {
      char key[kLookaheadKeyBytes];
      const size_t length = zarn_nano_lookahead_key(text, start, key);
      keys_.insert({key, length}, 0);
      return;
    }
    const uint32_t target = nano_.arcTarget(arc);
    if (seen_[target] != 0) return;
    // Marked when pushed and not when popped, so that a state is stacked once per walk and loops
    // of empty outputs come to an end.
    seen_[target] = 1;
    touched_.push_back(target);
    stack_.push_back(target);
  }

  const nanotrans& nano_;
  uhash keys_{kFirstKeySlots};
  Vector<uint32_t> stack_;
  Vector<uint8_t> seen_;  // Of the walk from one state; cleared through `touched_` after it.
  Vector<uint32_t> touched_;
};

}  // namespace

uint32_t zarn_nano_build_lookahead(zarn_trans& t, uint32_t partitions) {
  if (t.kind() != TransKind::Nano) return 1;
  auto& nano = static_cast<nanotrans&>(t);
  // Each closure is walked once and its keys kept, then counted and added.
  LookaheadKeys keys(nano);
  zarn_visit_states(nano, [&](const zarn_trans&, uint32_t start) { keys.addFrom(start); });
  // The filter is sized from the number of keys when it is made, so they have to be gathered
  // first. The hash table drops duplicates, which makes this count the number of distinct keys.
  auto index = makeOwned<ZarnBloom>(keys.keys().size(), partitions);
  keys.keys().forEach([&](const uhash::Entry& entry) { index->add(entry.bytes, entry.length); });
  nano.setLookahead(std::move(index));
  return 0;
}

// ---- Conversion ----

namespace {

// A reachable arc of the source, with the ids of the source's tables.
struct CopiedArc {
  uint32_t source;
  uint32_t target;
  uint32_t input;
  uint32_t output;
  float weight;
};

// The reachable arcs, grouped by source in the order of a breadth-first walk, and the highest state they touch. False
// for an arc of an infinite weight or an empty input text, which a nano transducer cannot hold.
bool copyArcs(const zarn_trans& source, Vector<CopiedArc>& copied, uint32_t& highestState) {
  // Takes highestState as a starting value and raises it, so the caller must set it beforehand.
  // std::isfinite refuses NaN as well as infinity; either would spoil the range from which the
  // weight scale is computed.
  bool finite = true;
  bool emptyInput = false;
  zarn_visit_arcs(source, [&](const zarn_trans& t, uint32_t arc, uint32_t from, uint32_t to) {
    const float weight = zarn_arc_weight(t, arc);
    finite = finite && std::isfinite(weight);
    emptyInput = emptyInput || *zarn_arc_ilabel_text(t, arc) == '\0';
    copied.push_back({from, to, zarn_arc_ilabel(t, arc), zarn_arc_olabel(t, arc), weight});
    highestState = std::max({highestState, from, to});
  });
  return finite && !emptyInput;
}

// The width of a state's arc count: enough for the most arcs that one state has, the joined start's included.
uint32_t arcCountBits(std::span<const CopiedArc> copied, uint64_t states, uint32_t joinedStarts) {
  // The joined start has a number of its own and no copied arcs, so its arcs compete for the
  // maximum and are not added to another state's. Every source must be below states, as degree is
  // indexed by it.
  uint32_t most = joinedStarts;
  Vector<uint32_t> degree(states, 0);
  for (const CopiedArc& c : copied) most = std::max(most, ++degree[c.source]);
  return most == 0 ? kNoArcsStateNBits : zarn_nano_width(uint64_t{most} + 1);
}

// The range of the weights, with the 0 of the arcs from a joined start.
NanoWeightScale weightScaleOf(std::span<const CopiedArc> copied, bool joinedStart, int32_t wbits) {
  float smallest = kFirstSmallest;
  float largest = kFirstLargest;
  for (const CopiedArc& c : copied) {
    smallest = std::min(smallest, c.weight);
    largest = std::max(largest, c.weight);
  }
  if (joinedStart) {
    smallest = std::min(smallest, 0.0F);
    largest = std::max(largest, 0.0F);
  }
  // With nothing to measure, the inverted starting values would give a negative range and a
  // logarithm that is not a number. Equal values take the branch for a range of 0 instead.
  if (copied.empty() && !joinedStart) smallest = largest = 0;
  return zarn_nano_weight_scale(smallest, largest, wbits);
}

// Must run on a result with a state for each reachable id, since addFinal ignores others. A final
// weight of 0 is not stored.
void copyFinals(const zarn_trans& source, std::span<const uint32_t> reachable, nanotrans& t) {
  for (const uint32_t state : reachable) {
    if (!zarn_is_final(source, state)) continue;
    t.addFinal(state);
    if (const float weight = zarn_final_weight(source, state); weight != 0) t.setFinalWeight(state, weight);
    if (const char* text = zarn_final_output(source, state)) t.setFinalOutput(state, text);
  }
}

// The tables of the result: the given ones, or new ones, into which the texts go once each, in the order the walk
// meets them; a new input table is put in order. Both hold "ε" for the arcs from a joined start.
struct NanoTables {
  RcPtr<zarn_symtab> in;
  RcPtr<zarn_symtab> out;
  uint32_t epsilonIn = 0;
  uint32_t epsilonOut = 0;
};

// Puts all texts into the tables before makeNano runs, because the label widths are fixed from the
// table counts there. A table that the caller gave is not reordered, which would change the ids it
// already has.
NanoTables nanoTables(const zarn_trans& source, std::span<const CopiedArc> copied, zarn_symtab* inputs,
                      zarn_symtab* outputs) {
  const zarn_symtab& sourceInputs = *zarn_input_symbols(source);
  const zarn_symtab& sourceOutputs = *zarn_output_symbols(source);
  NanoTables tables{RcPtr<zarn_symtab>(inputs), RcPtr<zarn_symtab>(outputs)};
  if (!tables.in) tables.in = zarn_symtab_new(2 * sourceInputs.count());
  if (!tables.out) tables.out = zarn_symtab_new(2 * sourceOutputs.count());
  for (const CopiedArc& c : copied) {
    tables.in->add(sourceInputs.text(c.input));
    tables.out->add(sourceOutputs.text(c.output));
  }
  if (!inputs) {
    if (RcPtr<zarn_symtab> ordered = zarn_symtab_normalise(*tables.in)) tables.in = std::move(ordered);
  }
  // Added after the ordering, which can renumber the table; an id taken earlier might name another
  // text afterwards. The texts go in even if no joined start needs them.
  tables.epsilonIn = tables.in->add(kEpsilonText);
  tables.epsilonOut = tables.out->add(kEpsilonText);
  return tables;
}

// A source table's ids in the result's table, each text looked up once.
class LabelTranslation {
 public:
  LabelTranslation(const zarn_symtab& from, zarn_symtab& to) : from_(from), to_(to), ids_(from.count(), kNoSymbol) {}

  uint32_t operator()(uint32_t id) {
    // kNoSymbol marks an id not translated yet. For copied arcs nanoTables has already added the
    // text, so this finds its id and the table does not outgrow the label fields.
    if (ids_[id] == kNoSymbol) ids_[id] = to_.add(from_.text(id));
    return ids_[id];
  }

 private:
  const zarn_symtab& from_;
  zarn_symtab& to_;
  Vector<uint32_t> ids_;
};

// The start state, or a joined start with an ε arc to each of several; its arcs come before all others.
void addStarts(nanotrans& t, std::span<const uint32_t> starts, std::optional<uint32_t> joinedStart,
               const NanoTables& tables) {
  // These arcs are added in one go, so they form the joined start's run. With three starts they
  // take ids 0 to 2 and the copied arcs follow from 3.
  if (joinedStart) {
    for (const uint32_t start : starts) t.addArcIds(*joinedStart, start, tables.epsilonIn, tables.epsilonOut, 0);
    t.addStart(*joinedStart);
  } else if (!starts.empty()) {
    t.addStart(starts[0]);
  }
}

void addCopiedArcs(nanotrans& t, const zarn_trans& source, std::span<const CopiedArc> copied,
                   const NanoTables& tables) {
  LabelTranslation inputOf(*zarn_input_symbols(source), *tables.in);
  LabelTranslation outputOf(*zarn_output_symbols(source), *tables.out);
  // Depends on copied being grouped by source: appending in that order is what keeps the arcs of a
  // state side by side.
  for (const CopiedArc& c : copied) t.addArcIds(c.source, c.target, inputOf(c.input), outputOf(c.output), c.weight);
}

}  // namespace

namespace {

// Measures, then allocates, then fills: state numbers, tables, count width and weight scale must
// be known before makeNano, as later additions have to fit them. State ids are taken over from the
// source, so unreachable states keep an empty record.
ZarnOr<RcPtr<nanotrans>> nanoOf(const zarn_trans& source, int32_t wbits, zarn_symtab* inputs, zarn_symtab* outputs) {
  if (source.kind() == TransKind::Class) {
    // A source of this kind is first copied into a flat transducer. The copy is held until the
    // conversion returns, because the recursive call reads from it.
    const RcPtr<dynatrans> flat = zarn_copy_renumbered(source);
    return nanoOf(*flat, wbits, inputs, outputs);
  }
  if (source.kind() == TransKind::Loud) return zarnError(ZarnKind::BadLouds, ZarnComponent::Nanotrans);
  if (wbits < 1 || wbits > static_cast<int32_t>(kMostBits)) return kBadParameters;

  Vector<CopiedArc> copied;
  uint32_t highestState = 0;
  if (!copyArcs(source, copied, highestState)) return kBadParameters;
  const Vector<uint32_t> reachable = zarn_reachable_states(source);
  for (const uint32_t state : reachable) highestState = std::max(highestState, state);
  const std::span<const uint32_t> starts = zarn_start_states(source);
  uint64_t states = std::max<uint64_t>(zarn_num_states(source), uint64_t{highestState} + 1);
  std::optional<uint32_t> joinedStart;
  // The joined start takes the first free number: with 5 states and 2 starts it is state 5, and
  // states becomes 6.
  if (starts.size() > 1) joinedStart = static_cast<uint32_t>(states++);
  const NanoTables tables = nanoTables(source, copied, inputs, outputs);

  const uint32_t joinedArcs = joinedStart ? static_cast<uint32_t>(starts.size()) : 0;
  const uint32_t stateNBits = arcCountBits(copied, states, joinedArcs);
  const NanoWeightScale scale = weightScaleOf(copied, joinedStart.has_value(), wbits);
  const uint64_t arcs = copied.size() + joinedArcs;
  ZarnOr<RcPtr<nanotrans>> made = makeNano(arcs, states, tables.in.get(), tables.out.get(), scale, wbits, stateNBits);
  if (!made.ok()) return made.takeStatus();
  RcPtr<nanotrans> t = std::move(*made);
  addStarts(*t, starts, joinedStart, tables);
  addCopiedArcs(*t, source, copied, tables);
  copyFinals(source, reachable, *t);
  // Copied arcs arrive in the order of the walk, and findLabel needs them in input order.
  t->sortArcs(ArcOrder::ById);
  if (!inputs) t->setHpacked(true);
  return t;
}

}  // namespace

ZarnOr<RcPtr<nanotrans>> toNano(const zarn_trans& source, int32_t wbits, zarn_symtab* inputs, zarn_symtab* outputs) {
  return zarnGuarded(ZarnComponent::Nanotrans, [&] { return nanoOf(source, wbits, inputs, outputs); });
}

ZarnCode zarn_to_nano(RcPtr<nanotrans>& result, const zarn_trans& source, int32_t wbits, zarn_symtab* inputs,
                      zarn_symtab* outputs) {
  return splitZarnResult(toNano(source, wbits, inputs, outputs), result);
}

// Converts with new tables and the default weight width. The error code is dropped, so the
// returned pointer is all that a caller has to go by.
RcPtr<nanotrans> zarn_to_nano_simple(const zarn_trans& source) {
  RcPtr<nanotrans> result;
  zarn_to_nano(result, source, kDefaultWeightBits, nullptr, nullptr);
  return result;
}

// ---- Diagnostics ----

void zarn_nano_print_arcs(const nanotrans& t) {
  // The first column counts down: a state with 3 arcs shows 3, 2, 1, the arcs left including the
  // current one.
  for (uint64_t state = 0; state < t.numStates(); ++state) {
    const auto s = static_cast<uint32_t>(state);
    uint32_t left = t.arcCount(s);
    for (const uint32_t arc : t.arcsOut(s)) {
      printOut("  %u\t%u -> %u\t%s\t%s\t%0.2f\n", left--, s, t.arcTarget(arc), t.arcInputText(arc),
               t.arcOutputText(arc), static_cast<double>(t.arcWeight(arc)));
    }
  }
}

// Prints the shape as it is stored. The number of final states is the shape's own field and is not
// counted from the final states here. Missing tables show as 0, and so do the first two state
// words if there are none.
void zarn_nano_dump(const nanotrans& t) {
  const NanoShape& s = t.shape();
  printOut("\n\n");
  printOut("Number of states %" PRIu64 "\n", s.states);
  printOut("Number of arcs %" PRIu64 "\n", s.arcs);
  printOut("preallocated arcs %" PRIu64 "\n", s.capacity);
  printOut("Final states %" PRIu64 "\n", s.finalCountField);
  printOut("Sbits %d\nibits %d\nobits %d\nwbits %d\narcbits %d\nwshift %d\n", static_cast<int>(s.sbits),
           static_cast<int>(s.ibits), static_cast<int>(s.obits), static_cast<int>(s.wbits), static_cast<int>(s.arcbits),
           s.wshift);
  printOut("arcoffsetbits %d\nstateNbits %d\nstatebits %d\n", static_cast<int>(s.arcOffsetBits),
           static_cast<int>(s.stateNBits), static_cast<int>(s.stateBits));
  printOut("start id %u\n", s.start);
  printOut("input_table->N is %" PRIu64 "\n", t.inputSymbols() ? t.inputSymbols()->count() : 0);
  printOut("output_table->N is %" PRIu64 "\n", t.outputSymbols() ? t.outputSymbols()->count() : 0);
  const std::span<const uint32_t> words = t.stateWords();
  printOut("state array %x %x\n", !words.empty() ? words[0] : 0, words.size() > 1 ? words[1] : 0);
  for (uint64_t state = 0; state < s.states; ++state) {
    const auto id = static_cast<uint32_t>(state);
    printOut("  state %u %" PRIu64 " arcs\n", id, uint64_t{t.arcCount(id)});
    for (const uint32_t arc : t.arcsOut(id)) printOut("    arcid %u\n", arc);
  }
}

}  // namespace vrn
