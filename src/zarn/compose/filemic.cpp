/*
 * Buffers arcs in a reusable record array and hands their ids to a single walk. Adding an arc
 * writes its record and queues its id; arcsOut moves the queue into a list owned by the walk, and
 * closing the walk frees that list and restarts the ids at 0. The needed order is therefore: add
 * arcs and finality, ask isFinal, walk, close, and only then add the next state's arcs. Operations
 * that would need earlier states end the process.
 */
#include "zarn/compose/filemic.h"

#include <algorithm>
#include <cstdlib>

#include "core/base/console.h"
#include "core/base/format.h"
#include "zarn/graph/dot_text.h"

namespace vrn {
namespace {

constexpr uint64_t kNewTableSize = 1024;
constexpr uint64_t kFirstArcIndex = 128;
constexpr uint32_t kRecordBytes = 120;
constexpr int kTextBits = 4;
constexpr int kUnexpectedStatus = 9;

}  // namespace

void zarn_filemic_unexpected() {
  printOut("This was unexpected\n");
  flushOut();
  std::exit(kUnexpectedStatus);
}

// The walk owns the list it took over; a for statement over it yields the ids in the order they were added.
struct filemic::HandOut {
  static Vector<uint32_t>& list(const ArcIter& walk) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a walk's position keeps the address of what it owns as a word.
    return *reinterpret_cast<Vector<uint32_t>*>(static_cast<uintptr_t>(walk.position().a));
  }
  static uint64_t index(const ArcIter& walk) { return walk.position().b; }

  static constexpr ArcIterOps kOps{
      .done = [](const ArcIter& walk) { return index(walk) >= list(walk).size(); },
      .next = [](ArcIter& walk) { ++walk.position().b; },
      .value = [](const ArcIter& walk) { return list(walk)[index(walk)]; },
      .count =
          [](const ArcIter& walk) {
            // What is left, not the total: 5 arcs with 2 already passed give 3, and a walk past
            // its end gives 0 instead of wrapping around.
            return static_cast<uint32_t>(index(walk) < list(walk).size() ? list(walk).size() - index(walk) : 0);
          },
      .close =
          [](ArcIter& walk) {
            // Takes back the list that arcsOut released, so it is freed at the end of this scope;
            // a walk must be closed exactly once.
            Owned<Vector<uint32_t>> owned(&list(walk));
            static_cast<const filemic&>(walk.trans()).recycle();
          },
  };
};

filemic::filemic(RcPtr<zarn_symtab> inputs, RcPtr<zarn_symtab> outputs)
    : inputs_(inputs ? std::move(inputs) : zarn_symtab_new(kNewTableSize)),
      outputs_(outputs ? std::move(outputs) : zarn_symtab_new(kNewTableSize)) {
  starts_.add(0);
  capacity_ = reckonedGrowth(kFirstArcIndex);
  arcs_.reserve(capacity_);
  // Starts at 129 with no arc stored, so numArcs and memorySize count 129 records until the first
  // closed walk sets it to 0.
  inUse_ = kFirstArcIndex + 1;
}

RcPtr<filemic> zarn_filemic_new(zarn_symtab* inputs, zarn_symtab* outputs) {
  return makeRc<filemic>(RcPtr<zarn_symtab>(inputs), RcPtr<zarn_symtab>(outputs));
}

uint32_t filemic::addArc(uint32_t from, uint32_t to, const char* input, const char* output, float weight) {
  return addArcIds(from, to, inputs_->add(input), outputs_->add(output), weight);
}

uint32_t filemic::addArcIds(uint32_t from, uint32_t to, uint32_t input, uint32_t output, float weight) {
  const uint64_t id = nextArc_++;
  if (id >= capacity_) capacity_ = reckonedGrowth(id);
  if (id >= inUse_) inUse_ = id + 1;
  // The array never shrinks: after a closed walk of 3 arcs the next arc gets id 0 and overwrites
  // that record in place.
  if (id >= arcs_.size()) arcs_.resize(id + 1);
  arcs_[id] = {input, output, weight, from, to};
  pending_.push_back(static_cast<uint32_t>(id));
  return static_cast<uint32_t>(id);
}

uint32_t filemic::addFinal(uint32_t) {
  final_ = true;
  return 0;
}

uint32_t filemic::removeFinal(uint32_t) {
  final_ = false;
  return 0;
}

// Only the queued ids move, so each id still names the same record. Must run before arcsOut, which
// empties the queue. On equal labels and weight the later arc comes first: id 5 before id 3.
void filemic::sortStateArcs(uint32_t) {
  std::ranges::sort(pending_, [&](uint32_t a, uint32_t b) {
    const ArcRecord& x = arcs_[a];
    const ArcRecord& y = arcs_[b];
    if (x.input != y.input) return x.input < y.input;
    if (x.output != y.output) return x.output < y.output;
    if (x.weight != y.weight) return x.weight < y.weight;
    return a > b;
  });
}

ArcIter filemic::arcsOut(uint32_t) const {
  Vector<uint32_t>* list = makeOwned<Vector<uint32_t>>(std::exchange(pending_, {})).release();
  // Finality belongs to the arcs just taken, so isFinal answers false from here until addFinal is
  // called again.
  final_ = false;
  return {HandOut::kOps, *this, {static_cast<uint64_t>(reinterpret_cast<uintptr_t>(list)), 0, 0}};
}

// Records stay readable but their ids are up for reuse, so ids from a closed walk must not be
// kept.
void filemic::recycle() const {
  nextArc_ = 0;
  inUse_ = 0;
}

uint32_t filemic::memorySize() const {
  // Ids held by an open walk are not counted, though their records are until it closes.
  return zarnSizeSum({kRecordBytes, inputs_->memorySize(), outputs_->memorySize(), inUse_ * kArcRecordBytes,
                      uint64_t{pending_.size()} * 4, starts_.memorySize(), finalsTable_.memorySize()});
}

uint32_t filemic::dataSize() const {
  return static_cast<uint32_t>(kRecordBytes + inputs_->textBytes() + outputs_->textBytes());
}

ZarnStatus filemic::write(ByteStream& stream) const {
  // Built whole first, because its byte length goes ahead of it in the header.
  const String text = dotText(*this, kTextBits);
  const String header = format("Zarn\nfiletrans\n%zu\n", text.size());
  if (!streamWriteAll(stream, header) || !streamWriteAll(stream, text)) return zarnError(ZarnKind::WriteFailed);
  return ZarnError::Ok;
}

// What needs the whole graph.
bool filemic::arcTargetIsFinal(uint32_t) const { zarn_filemic_unexpected(); }
// These bodies need no return value because the function they call is declared noreturn.
uint32_t filemic::deleteArc(uint32_t) { zarn_filemic_unexpected(); }
uint32_t filemic::deleteState(uint32_t) { zarn_filemic_unexpected(); }
uint32_t filemic::addSelfLoops(const char*, const char*, float) { zarn_filemic_unexpected(); }
std::span<const uint32_t> filemic::finalStates() const { zarn_filemic_unexpected(); }
uint64_t filemic::numStates() const { zarn_filemic_unexpected(); }
uint32_t filemic::maxOutArcs() const { zarn_filemic_unexpected(); }
bool filemic::reverse() { zarn_filemic_unexpected(); }
void filemic::sortArcs(ArcOrder) { zarn_filemic_unexpected(); }
ArcIter filemic::arcsIn(uint32_t) const { zarn_filemic_unexpected(); }

}  // namespace vrn
