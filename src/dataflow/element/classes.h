// Element classes. A class gives the element types that belong to it their ports, and some settings in common.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <span>

#include "dataflow/element/port.h"
#include "dataflow/settings/keys.h"

namespace vrn {

// Beside each are its input and output ports, in the order in which a push receives them.
enum class ElementClass : uint8_t {
  AcousticModel,     // feature, state-mask -> state-log-prob
  Adapt,             // audio-pcm-object -> signal
  AudioSegment,      // audio-pcm -> audio-pcm-object
  Channel,           // source:0 -> sink:0, sink:1
  Convert,           // source:0 -> nothing
  Bin,               // nothing -> nothing
  Decoder,           // state-log-prob, marker -> spot-result, state-mask
  Error,             // nothing -> nothing
  FeatureFilter,     // feature -> feature
  FeatureFilterVad,  // feature, marker -> feature
  Psd,               // audio-pcm -> magnitude, right-shift, phase
  PsdFilter,         // magnitude, right-shift -> feature, log-energy
  Transform,         // source -> transform
  Synthesis,         // magnitude, right-shift, phase -> audio-pcm
  Feature,           // audio-pcm -> feature, log-energy
  History,           // source -> pass-through
  SpotEnergy,        // spot-result, log-energy -> spot-result
  SpotProbFilter,    // state-log-prob, spot-result -> spot-result
  SpotFilter,        // spot-result -> spot-result
  SpotFilter2,       // spot-result:0, spot-result:1 -> spot-result
  SpotAudio,         // spot-result:0, audio-pcm, spot-result:1, end-token -> spot-result:0, audio-pcm, spot-result:1
  ChannelCopy,       // chan:0 -> chan:1
  Vad,               // feature, log-energy, audio-pcm, signal -> audio-pcm
  Vad1,              // in:0, signal -> audio-pcm, end-token, marker
  Window,            // source -> context
  Pointwise1,        // in:0 -> out:0
  Pointwise1Shift,   // in:0, right-shift -> out:0
  Pointwise2,        // in:0, in:1 -> out:0
  VectorScalar,      // in:0, scalar:0 -> out:0
  Constant,          // nothing -> out:0
  Switch,            // in:0, in:1 -> out:0, out:1
  Config,            // nothing -> nothing
  Island,            // nothing -> nothing
  AudioFilter,       // audio-pcm -> audio-pcm
  AudioPad,          // audio-pcm, marker -> audio-pcm
  PsdMagnitude,      // magnitude, right-shift -> magnitude, right-shift
};
inline constexpr size_t kElementClassCount = static_cast<size_t>(ElementClass::PsdMagnitude) + 1;

// A list that can be written out inside a constant table.
template <typename T, size_t kCapacity>
class ShortList {
 public:
  constexpr ShortList() = default;
  constexpr ShortList(std::initializer_list<T> items) : size_(items.size()) { std::ranges::copy(items, items_); }

  constexpr const T* begin() const { return items_; }
  constexpr const T* end() const { return items_ + size_; }
  constexpr size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }

 private:
  T items_[kCapacity]{};
  size_t size_ = 0;
};

// An element gets one nameless port on a side where its class has none.
struct DataFlowClass {
  ElementClass index;
  const char* description;
  ShortList<DataFlowPortEntry, 4> inputs;
  ShortList<DataFlowPortEntry, 3> outputs;
  ShortList<Key, 9> keys;
};

const DataFlowClass& classRecord(ElementClass index);

}  // namespace vrn
