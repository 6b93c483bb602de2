// Copies of a search, its name set and its net in which no two search states share an acoustic output, so that
// adaptation can train each state of a phrase by itself.
//
// Every further user of an output gets a new one behind the regular states, with a name and a copy of the net's unit.
// The outputs that followed the regular states move up to make room. The inputs are never changed, and after a failure,
// which most often has a message on standard output, nothing is handed out.
#pragma once

#include "nn/engine/dnn.h"
#include "speech/search_model.h"

namespace vrn {

struct RemapInput {
  static constexpr uint16_t kDiagnosticVerbosity = 3;

  uint16_t verbosity = 0;
  bool remap = true;  // Without it the copies are plain ones.
  const searchfC* search = nullptr;
  const Names* names = nullptr;
};

struct RemapOutput {
  RecordPtr<searchfC>* search = nullptr;
  RecordPtr<Names>* names = nullptr;
  Vector<int32_t>* modelMap = nullptr;  // Optional: the output of each state, or one of the two marks below.
};

inline constexpr int32_t kUnmappedState = -1;  // It has no model record.
inline constexpr int32_t kSpecialState = -2;   // Its output is not a regular state. Only where phones are copied.

inline constexpr int kRemapOk = 0;
inline constexpr int kRemapMissingInput = -1;
inline constexpr int kRemapMissingOutput = -2;
inline constexpr int kRemapTwoNets = -3;
inline constexpr int kRemapNoNetOutput = -4;
inline constexpr int kRemapUnfit = 0xFFFB;  // An input is damaged, or a count would pass 65535.
inline constexpr int kRemapNetFailed = 0xFFFA;
inline constexpr int kRemapStateLeftOver = 0xFD66;

// One of the two models, and the place for its copy.
struct RemapNets {
  const CnnC* cnn = nullptr;  // Can be copied, but not remapped: that gives kRemapNoNetOutput.
  const DnnC* dnn = nullptr;
  RecordPtr<CnnC>* cnnCopy = nullptr;
  RecordPtr<DnnC>* dnnCopy = nullptr;
};

// Answers one of the codes above, or that of dnnAppendOutputsC.
int getModelWithUniqueStates(const RemapInput& in, const RemapNets& nets, const RemapOutput& out);

// Here a state gets a new output only within a repeated phone, and that phone becomes a new one of the name set and of
// the search's labels. Answers the low 16 bits of one of the codes above, or a PhoneCode.
uint16_t getModelWithUniqueStatesAndPhones(const RemapInput& in, const DnnNet* net, const RemapOutput& out,
                                           Owned<DnnNet>* netCopy, std::span<const std::string_view> neverCopied = {});

}  // namespace vrn
