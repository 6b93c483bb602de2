// Copies of a name set, within and between its stored layouts.

#include "speech/messages.h"
#include "speech/names.h"

namespace vrn {
namespace {

// Does not carry over a context table. The conversion from the third layout therefore has to
// refuse sets that use one before it gets here.
template <typename To, typename From>
void copyParts(To& to, const From& from) {
  to.midState = from.midState;
  to.reserved = from.reserved;
  to.minDur = from.minDur;
  to.maxDur = from.maxDur;
  to.nameOffset = from.nameOffset;
  setArray(to.beginStates, to.nBegin, arrayOf(from.beginStates, from.nBegin));
  setArray(to.endStates, to.nEnd, arrayOf(from.endStates, from.nEnd));
}

template <typename To, typename From>
RecordPtr<To> convert(const From* from) {
  if (!from) return nullptr;
  RecordPtr<To> to = newRecord<To>();
  const std::span phones = arrayOf(from->phones, from->phoneCount);
  allocateArray(to->phones, to->phoneCount, phones.size());
  // Phones are copied one by one because each has state lists of its own. Their name offsets can
  // be taken unchanged, as the phone pool is copied whole below.
  for (size_t phone = 0; phone < phones.size(); ++phone) copyParts(to->phones[phone], phones[phone]);

  setArray(to->temps, to->tempCount, arrayOf(from->temps, from->tempCount));
  setArray(to->phonePool, to->phonePoolSize, arrayOf(from->phonePool, from->phonePoolSize));
  to->silencePhone = from->silencePhone;
  setArray(to->stateNameOffset, to->stateNameCount, arrayOf(from->stateNameOffset, from->stateNameCount));
  setArray(to->statePool, to->statePoolSize, arrayOf(from->statePool, from->statePoolSize));

  if constexpr (std::is_same_v<From, Names1>) {
    // This must follow the copying of the state name offsets, which sets stateNameCount.
    to->stateCount = to->stateNameCount;  // The first layout knows only regular states.
  } else {
    setArray(to->extraStateBase, to->extraStateCount, arrayOf(from->extraStateBase, from->extraStateCount));
    to->stateCount = from->stateCount;
    to->extraOutputCount = from->extraOutputCount;
  }
  return to;
}

}  // namespace

RecordPtr<Names> namesClone(const Names* names) { return names ? cloneRecord(*names) : nullptr; }
RecordPtr<Names2> names2Clone(const Names2* names) { return names ? cloneRecord(*names) : nullptr; }
RecordPtr<Names> namesConvert1to3(const Names1* names) { return convert<Names>(names); }
RecordPtr<Names> namesConvert2to3(const Names2* names) { return convert<Names>(names); }

RecordPtr<Names2> namesConvert3to2(const Names* names) {
  // A set whose tables have all been replaced by namesFactorTriphones passes this test, since that
  // clears ctxStateCount. A null set also passes, and convert returns null for it.
  if (names && std::ranges::any_of(phonesOf(*names), &Triphone::ctxStateCount)) {
    speech_messages::statesCannotGoBack();
    return nullptr;
  }
  return convert<Names2>(names);
}

}  // namespace vrn
