// The phoneme name set: the output layer of an acoustic model, described in terms of phones.
// speech/names.h has the operations.
#pragma once

#include "core/container/description.h"

namespace vrn {

// In a list of states, this value and the one below it stand for a missing state.
inline constexpr uint16_t kNoState = 0xFFFF;

constexpr bool isMissingState(uint16_t state) { return state >= kNoState - 1; }

// A phone: either up to three parts (begin, middle, end) or a table over both of its neighbours.
struct Triphone {
  uint16_t nBegin;
  uint16_t nEnd;
  uint16_t midState;  // kNoState if the phone has no middle part.
  uint16_t reserved;
  uint16_t minDur;  // Default duration range, in milliseconds.
  uint16_t maxDur;
  uint32_t nameOffset;     // Into the phone pool.
  uint16_t* beginStates;   // By left neighbour. An entry at phoneCount is the context-free state.
  uint16_t* endStates;     // By right neighbour, in the same way.
  uint16_t ctxStateCount;  // 0 for a phone of parts; else the states of a phone that has a table instead.
  uint32_t ctxCount;
  uint16_t* ctxStates;  // [ctxStateCount][left neighbour][right neighbour]
};
VRN_RECORD(Triphone, "nn/triphone",
           VRN_FIELD(nBegin),
           VRN_FIELD(nEnd),
           VRN_FIELD(midState),
           VRN_FIELD(reserved),
           VRN_FIELD(minDur),
           VRN_FIELD(maxDur),
           VRN_FIELD(nameOffset),
           VRN_ARRAY(beginStates, nBegin),
           VRN_ARRAY(endStates, nEnd),
           VRN_FIELD(ctxStateCount),
           VRN_FIELD(ctxCount),
           VRN_ARRAY(ctxStates, ctxCount));

// Another name for a phone, with durations of its own. Its phone index is phoneCount plus its position.
struct TempPhoneme {
  uint32_t nameOffset;  // Into the phone pool.
  uint16_t basePhone;
  uint16_t minDur;  // Milliseconds. With both 0 the phoneme is unresolved.
  uint16_t maxDur;
};
VRN_RECORD(TempPhoneme, "nn/map",
           VRN_FIELD(nameOffset),
           VRN_FIELD(basePhone),
           VRN_FIELD(minDur),
           VRN_FIELD(maxDur));

// States are numbered: the regular ones, then the extra states, then the extra outputs.
struct Names {
  uint16_t phoneCount;
  uint16_t tempCount;
  Triphone* phones;
  TempPhoneme* temps;
  uint32_t phonePoolSize;
  char* phonePool;        // The terminated names of phones and temporary phonemes.
  uint16_t silencePhone;  // ".pau", which also stands in for a missing neighbour.
  uint16_t stateNameCount;
  uint32_t* stateNameOffset;  // Into the state pool.
  uint32_t statePoolSize;
  char* statePool;
  uint16_t extraStateCount;
  uint16_t* extraStateBase;   // The regular state of which each extra state is a copy.
  uint16_t stateCount;        // Regular states: the outputs of the net.
  uint16_t extraOutputCount;  // Garbage, any and nota. Older sets have no names for them.
};
VRN_RECORD(Names, "nn/descript3",
           VRN_FIELD(phoneCount),
           VRN_FIELD(tempCount),
           VRN_ARRAY(phones, phoneCount),
           VRN_ARRAY(temps, tempCount),
           VRN_FIELD(phonePoolSize),
           VRN_ARRAY(phonePool, phonePoolSize),
           VRN_FIELD(silencePhone),
           VRN_FIELD(stateNameCount),
           VRN_ARRAY(stateNameOffset, stateNameCount),
           VRN_FIELD(statePoolSize),
           VRN_ARRAY(statePool, statePoolSize),
           VRN_FIELD(extraStateCount),
           VRN_ARRAY(extraStateBase, extraStateCount),
           VRN_FIELD(stateCount),
           VRN_FIELD(extraOutputCount));

// Earlier layouts, which are read and converted.

struct PlainPhone {
  uint16_t nBegin;
  uint16_t nEnd;
  uint16_t midState;
  uint16_t reserved;
  uint16_t minDur;
  uint16_t maxDur;
  uint32_t nameOffset;
  uint16_t* beginStates;
  uint16_t* endStates;
};
VRN_RECORD(PlainPhone, "nn/phone",
           VRN_FIELD(nBegin),
           VRN_FIELD(nEnd),
           VRN_FIELD(midState),
           VRN_FIELD(reserved),
           VRN_FIELD(minDur),
           VRN_FIELD(maxDur),
           VRN_FIELD(nameOffset),
           VRN_ARRAY(beginStates, nBegin),
           VRN_ARRAY(endStates, nEnd));

struct Names2 {
  uint16_t phoneCount;
  uint16_t tempCount;
  PlainPhone* phones;
  TempPhoneme* temps;
  uint32_t phonePoolSize;
  char* phonePool;
  uint16_t silencePhone;
  uint16_t stateNameCount;
  uint32_t* stateNameOffset;
  uint32_t statePoolSize;
  char* statePool;
  uint16_t extraStateCount;
  uint16_t* extraStateBase;
  uint16_t stateCount;
  uint16_t extraOutputCount;
};
VRN_RECORD(Names2, "nn/descript2",
           VRN_FIELD(phoneCount),
           VRN_FIELD(tempCount),
           VRN_ARRAY(phones, phoneCount),
           VRN_ARRAY(temps, tempCount),
           VRN_FIELD(phonePoolSize),
           VRN_ARRAY(phonePool, phonePoolSize),
           VRN_FIELD(silencePhone),
           VRN_FIELD(stateNameCount),
           VRN_ARRAY(stateNameOffset, stateNameCount),
           VRN_FIELD(statePoolSize),
           VRN_ARRAY(statePool, statePoolSize),
           VRN_FIELD(extraStateCount),
           VRN_ARRAY(extraStateBase, extraStateCount),
           VRN_FIELD(stateCount),
           VRN_FIELD(extraOutputCount));

struct Names1 {
  uint16_t phoneCount;
  uint16_t tempCount;
  PlainPhone* phones;
  TempPhoneme* temps;
  uint32_t phonePoolSize;
  char* phonePool;
  uint16_t silencePhone;
  uint16_t stateNameCount;
  uint32_t* stateNameOffset;
  uint32_t statePoolSize;
  char* statePool;
};
VRN_RECORD(Names1, "nn/descript",
           VRN_FIELD(phoneCount),
           VRN_FIELD(tempCount),
           VRN_ARRAY(phones, phoneCount),
           VRN_ARRAY(temps, tempCount),
           VRN_FIELD(phonePoolSize),
           VRN_ARRAY(phonePool, phonePoolSize),
           VRN_FIELD(silencePhone),
           VRN_FIELD(stateNameCount),
           VRN_ARRAY(stateNameOffset, stateNameCount),
           VRN_FIELD(statePoolSize),
           VRN_ARRAY(statePool, statePoolSize));

}  // namespace vrn
