// Unique states by way of phones: each repetition of a phone in the search becomes a phone of its own.
#include <cinttypes>

#include "core/base/arithmetic.h"
#include "nn/convert/dnn_convert.h"
#include "search/remap/messages.h"
#include "search/remap/remapping.h"
#include "search/spot/phone_map.h"

namespace vrn {
namespace {

struct MovedState {
  uint32_t state;
  uint16_t oldOutput;
  uint16_t newOutput;
};

// A repetition that becomes a phone. Its number isn't stored: it is oldPhoneCount_ plus the
// position in copies_, so the order must not change once addPhones has begun.
struct PhoneCopy {
  uint16_t source;
  uint32_t lastState;  // The one that carries the phone label.
  Vector<MovedState> moved;
};

// Leaves the search and the names alone until the plan is complete. The first instance of a phone
// keeps its outputs; a later one gets new outputs where its own are taken, and a phone entry and a
// label of its own if at least one state moved.
class PhoneCopier {
 public:
  PhoneCopier(Remapping& remapping, std::span<const std::string_view> neverCopied)
      : remapping_(remapping),
        search_(remapping.search()),
        names_(remapping.names()),
        neverCopied_(neverCopied),
        oldPhoneCount_(names_.phoneCount),
        met_(oldPhoneCount_),
        phoneOfState_(search_.stateCount, -1) {}

  int run() {
    remapping_.trace("OLD NUM PHN:   %zu\n", oldPhoneCount_);
    for (size_t phone = 0; phone < oldPhoneCount_; ++phone) {
      remapping_.trace("phoneme %zu: %s\n", phone, namesPhoneName(names_, phone).data());
    }
    if (const int code = plan()) return code;
    dropIdleCopies();
    tracePlan();

    if (!countsFit() || !remapping_.growNames()) return kRemapUnfit;
    // Has to follow growNames, which would take the new outputs in the copied phones for special
    // ones and shift them. Has to precede growSearch, which may store a checksum of the finished
    // names.
    addPhones();
    if (!remapping_.growSearch()) return kRemapUnfit;
    relabel();
    return kRemapOk;
  }

 private:
  bool isMapped(uint32_t state) const { return remapping_.modelMap()[state] != kUnmappedState; }
  uint16_t outputOf(uint32_t state) const { return modelOfState(search_, state).output; }

  int plan() {
    // Special states are marked first, so the loops below skip them and each MovedState::oldOutput
    // is below regularCount_, as centerOf and addPhone need.
    for (uint32_t state = 0; state < search_.stateCount; ++state) {
      if (!remapping_.isRegular(outputOf(state))) remapping_.markSpecial(state);
    }
    for (uint32_t state = 0; state < search_.stateCount; ++state) {
      if (isMapped(state)) continue;
      const PhoneInstance instance = searchfCPhoneOfState(search_, names_, state);
      if (instance.code != PhoneCode::Ok) {
        remap_messages::stateWithoutPhone(state);
        return toInt(instance.code);
      }
      remapping_.trace("State %" PRIu32 ":  model = %d, phn = %d\n", state, outputOf(state), instance.phone);
      // A state without a phone is no error yet, since the instance of a later state may still
      // include it.
      if (instance.phone != kNoPhone) planInstance(instance);
    }
    for (uint32_t state = 0; state < search_.stateCount; ++state) {
      if (isMapped(state)) continue;
      remap_messages::stateLeftOver(state);
      return kRemapStateLeftOver;
    }
    return kRemapOk;
  }

  // With 40 phones, 120 regular outputs and no duplicates yet, a second instance of phone 5 with
  // outputs 10, 11 and 12 becomes phone 40 with outputs 120, 121 and 122. A phone named in
  // neverCopied_ goes on sharing its outputs.
  void planInstance(const PhoneInstance& instance) {
    const bool copied = met_[instance.phone] &&
                        std::ranges::find(neverCopied_, namesPhoneName(names_, instance.phone)) == neverCopied_.end();
    met_[instance.phone] = true;
    if (copied) {
      remapping_.trace("phone mapping %d to %zu : center = %d\n", instance.phone, oldPhoneCount_ + copies_.size(),
                       names_.phones[instance.phone].midState);
      copies_.push_back({instance.phone, instance.states.front()});
    }

    for (size_t place = 0; place < instance.states.size(); ++place) {
      const uint32_t state = instance.states[place];
      if (isMapped(state)) continue;
      const uint16_t output = outputOf(state);
      remapping_.trace("state %" PRIu32 " : model %d has idx in list %zu (phnIdx = %d)\n", state, output, place,
                       instance.phone);
      if (copied && remapping_.isTaken(output)) {
        remapping_.giveNewOutput(state);
        // The cast cuts a number above 65535, but growNames then refuses the plan before addPhones
        // reads it.
        copies_.back().moved.push_back({state, output, static_cast<uint16_t>(remapping_.modelMap()[state])});
      } else {
        remapping_.keepOutput(state);
      }
      phoneOfState_[state] = instance.phone;
      remapping_.trace(" >> set newModelMap[%" PRIu32 "] to %d\n", state, remapping_.modelMap()[state]);
    }
  }

  // A repetition in another context may have states of its own already.
  void dropIdleCopies() {
    // Closing the gaps renumbers the phones: if the first of two copies is idle, the second
    // becomes phone oldPhoneCount_ instead of oldPhoneCount_ + 1. The new outputs stay as planned,
    // because an idle copy has none.
    size_t kept = 0;
    for (size_t index = 0; index < copies_.size(); ++index) {
      if (copies_[index].moved.empty()) {
        remapping_.trace("new phn idx %zu is not needed\n", oldPhoneCount_ + index);
        continue;
      }
      if (kept != index) {
        remapping_.trace("moving %zu to %zu (%zu)\n", index, kept, oldPhoneCount_ + kept);
        copies_[kept] = std::move(copies_[index]);
      }
      for (const MovedState& moved : copies_[kept].moved)
        phoneOfState_[moved.state] = saturate32(oldPhoneCount_ + kept);
      ++kept;
    }
    copies_.resize(kept);
  }

  void tracePlan() const {
    for (uint32_t state = 0; state < search_.stateCount; ++state) {
      remapping_.trace("state %2" PRIu32 " : model %2d  newModel %2d   newPhn  %2d\n", state, outputOf(state),
                       remapping_.modelMap()[state], phoneOfState_[state]);
    }
    for (size_t index = 0; index < copies_.size(); ++index) {
      const PhoneCopy& copy = copies_[index];
      remapping_.trace("   new phn %zu: state %" PRIu32 " : map phn from %d to %zu, center %d\n", index, copy.lastState,
                       copy.source, oldPhoneCount_ + index, centerOf(copy));
      for (size_t place = 0; place < copy.moved.size(); ++place) {
        const MovedState& moved = copy.moved[place];
        remapping_.trace("        idx %zu = state %" PRIu32 " : oldModel %d -> newModel %d\n", place, moved.state,
                         moved.oldOutput, moved.newOutput);
      }
    }
    remapping_.trace("OLD NUM MODEL = %d, NEW NUM MODEL = %zu\nnumNewPhn = %zu\n", names_.stateCount,
                     names_.stateCount + remapping_.duplicates().size(), copies_.size());
  }

  // Gives the same result for a moved center before and after growNames, since only special
  // outputs shift. A center that did not move stays that of the source.
  uint16_t centerOf(const PhoneCopy& copy) const {
    const uint16_t old = names_.phones[copy.source].midState;
    uint16_t center = old;
    for (const MovedState& moved : copy.moved) center = moved.oldOutput == old ? moved.newOutput : center;
    return center;
  }

  bool countsFit() const {
    // Phones and labels grow by one entry per copy, and neighbour lists by at most that, so with
    // 10 copies none may start above 65525. std::min keeps the subtraction from wrapping.
    const size_t most = UINT16_MAX - std::min<size_t>(copies_.size(), UINT16_MAX);
    const uint64_t side = oldPhoneCount_ + copies_.size();
    return oldPhoneCount_ <= most && search_.labelCount <= most &&
           std::ranges::all_of(phonesOf(names_), [&](const Triphone& phone) {
             // addNeighbours reads a full square per layer, so a shorter table is refused: 3
             // layers of 40 phones need 4800 entries, and grow to 5292 with two copies.
             return phone.nBegin <= most && phone.nEnd <= most && phone.ctxStateCount * side * side <= UINT32_MAX &&
                    phone.ctxCount >= phone.ctxStateCount * oldPhoneCount_ * oldPhoneCount_;
           });
  }

  // As a neighbour, a copy is the same as its source.
  size_t sourceOf(size_t phone) const {
    return phone < oldPhoneCount_ ? phone : copies_[phone - oldPhoneCount_].source;
  }

  // The context-free state stays last.
  void addNeighbours(uint16_t*& states, uint16_t& count) const {
    // A shorter list has no entry for every phone and stays as it is. With 40 phones and one copy,
    // of phone 5, entry 40 repeats entry 5 and the context-free state moves from 40 to 41.
    if (count < oldPhoneCount_) return;
    Vector<uint16_t> grown(states, states + oldPhoneCount_);
    for (const PhoneCopy& copy : copies_) grown.push_back(states[copy.source]);
    grown.insert(grown.end(), states + oldPhoneCount_, states + count);
    setArray(states, count, grown);
  }

  void addNeighbours(Triphone& phone) const {
    addNeighbours(phone.beginStates, phone.nBegin);
    addNeighbours(phone.endStates, phone.nEnd);

    const size_t side = oldPhoneCount_ + copies_.size();
    Vector<uint16_t> table;
    for (size_t layer = 0; layer < phone.ctxStateCount; ++layer) {
      for (size_t left = 0; left < side; ++left) {
        // The old table still has the old width: with 40 phones, layer 1 and a copy of phone 5 on
        // the left, the row starts at (40 + 5) * 40 = 1800.
        const uint16_t* row = phone.ctxStates + (layer * oldPhoneCount_ + sourceOf(left)) * oldPhoneCount_;
        for (size_t right = 0; right < side; ++right) table.push_back(row[sourceOf(right)]);
      }
    }
    setArray(phone.ctxStates, phone.ctxCount, table);
  }

  void addPhones() {
    remapping_.trace("Adding new phoneme containers to names object...\n");
    if (copies_.empty()) return;
    // Existing phones grow before one is cloned, so a copy starts with tables that already include
    // the new neighbours.
    for (size_t phone = 0; phone < oldPhoneCount_; ++phone) {
      remapping_.trace("  adjusting existing phn %zu\n", phone);
      addNeighbours(names_.phones[phone]);
    }
    remapping_.trace("increased existing phn arrays\n\n");

    resizeArray(names_.phones, names_.phoneCount, oldPhoneCount_ + copies_.size());
    for (size_t index = 0; index < copies_.size(); ++index) {
      addPhone(copies_[index], static_cast<uint16_t>(oldPhoneCount_ + index));
    }
  }

  void addPhone(const PhoneCopy& copy, uint16_t index) {
    remapping_.trace("COPYING phn %d to %d\n", copy.source, index);
    Triphone& phone = names_.phones[index];
    moveRecord(phone, cloneRecord(names_.phones[copy.source]));
    namesSetPhoneName(names_, index, namesNameOfCopy(namesPhoneName(names_, copy.source), index));
    remapping_.trace("Added PHN name '%s'\n", namesPhoneName(names_, index).data());

    const uint16_t center = centerOf(copy);
    if (center != phone.midState) remapping_.trace("FOUND OLD CENTER %d, changing to %d\n", phone.midState, center);
    phone.midState = center;

    // Outputs that did not move stay shared with the source. No entry changes twice, since a new
    // output is at least regularCount_ and an old one is below it.
    for (const MovedState& moved : copy.moved) {
      const auto replace = [&](uint16_t* states, size_t count, char part) {
        for (size_t place = 0; place < count; ++place) {
          if (states[place] != moved.oldOutput) continue;
          remapping_.trace("%d %zu changing old %c %d to new %d\n", index, place, part, moved.oldOutput,
                           moved.newOutput);
          states[place] = moved.newOutput;
        }
      };
      replace(phone.beginStates, phone.nBegin, 'L');
      replace(phone.endStates, phone.nEnd, 'R');
      replace(phone.ctxStates, phone.ctxCount, 'S');
    }
  }

  void relabel() {
    remapping_.trace("MODIFYING SEARCH TO USE NEW PHONEMES:\n  ");
    for (size_t index = 0; index < copies_.size(); ++index) {
      const std::string_view name = namesPhoneName(names_, oldPhoneCount_ + index);
      // Read before resizeArray raises the count. The label goes at the end, so the numbers in
      // existing arcs stay right.
      const uint16_t label = search_.labelCount;
      const uint32_t offset = appendToPool(search_.markup, search_.markupSize, name);
      resizeArray(search_.labelOffsets, search_.labelCount, label + 1).back() = offset;
      remapping_.trace("markup %d : %" PRIu32 "\nAdding '%s' to search markup\n", label, offset, name.data());

      for (uint32_t& arc : editableSuccessors(search_, copies_[index].lastState)) {
        // A label is stored as stateCount plus its index, words first: with 200 states and 10
        // words, arc 230 is phone label 30, while arc 205 is a word and is left alone.
        if (arc < search_.stateCount + search_.wordCount) continue;
        const auto old = static_cast<uint16_t>(arc - search_.stateCount);
        remapping_.trace("CHANGING phn : %" PRIu32 " = %d ('%s') change to new %" PRIu32 " = %d\n", arc, old,
                         labelText(search_, old).data(), search_.stateCount + label, label);
        arc = search_.stateCount + label;
      }
    }
  }

  Remapping& remapping_;
  searchfC& search_;
  Names& names_;
  std::span<const std::string_view> neverCopied_;
  size_t oldPhoneCount_;
  Vector<bool> met_;  // By phone.
  // Read only by tracePlan; special states stay at -1.
  Vector<int32_t> phoneOfState_;
  Vector<PhoneCopy> copies_;
};

}  // namespace

// Works on copies and writes to out and netCopy at the very end, so a failure leaves them as they
// were. Without in.remap, the copies go out with their outputs unchanged.
uint16_t getModelWithUniqueStatesAndPhones(const RemapInput& in, const DnnNet* net, const RemapOutput& out,
                                           Owned<DnnNet>* netCopy, std::span<const std::string_view> neverCopied) {
  if (const int code = Remapping::checkArguments(in, out, net, netCopy)) return static_cast<uint16_t>(code);
  Remapping remapping(in);
  if (!remapping.isSound()) return kRemapUnfit;
  Owned<DnnNet> copy = dnnClone(*net);
  if (!copy) return kRemapNetFailed;

  if (in.remap) {
    // PhoneCopier looks up models without the check that oldOutput makes, so an invalid search is
    // refused before it runs.
    if (!searchfCIsValid(*in.search)) return kRemapUnfit;
    if (const int code = PhoneCopier(remapping, neverCopied).run()) return static_cast<uint16_t>(code);
    // The order matters: entry k is the old output behind new output regularCount_ + k.
    copy = dnnAppendOutputs(copy, remapping.duplicates());
    if (!copy) return kRemapNetFailed;
  } else {
    remapping.keepAllOutputs();
  }

  remapping.handOut(out);
  *netCopy = std::move(copy);
  return kRemapOk;
}

}  // namespace vrn
