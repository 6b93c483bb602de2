// What an LVCSR recogniser needs besides its graph, kept together: the acoustic net, the front end's configuration
// (MFCC, filter bank, feature context), two objects of the caller's and the table of state durations. Nothing in it
// is interpreted here but the frame period.
#pragma once

#include <optional>
#include <string_view>

#include "core/base/memory.h"
#include "core/container/object.h"
#include "dsp/features/fbank.h"
#include "dsp/features/feature_context.h"
#include "dsp/features/mfcc_constants.h"
#include "nn/engine/cnn.h"
#include "search/lvcsr/search.h"

namespace vrn {

struct zarn_recog_setup {
  Owned<CnnNet> ownedNet;  // The net, when the record owns it; the constructors never give it one.
  Owned<MfccConfig> mfcc;
  Owned<fbankConfig> filterBank;
  Owned<fcontextOb> context;
  CnnNet* net = nullptr;
  const void* first = nullptr;   // Kept for the caller, not owned.
  const void* second = nullptr;  // Likewise.
  Owned<zarn_durations> durations;
};

// The frame period when the record holds no front-end configuration, in ms.
inline constexpr float kDefaultRecogFrameMs = 15;

// A record with the net and the second object; the durations parsed from `durations` when there is a text. With MFCC
// constants of any stored version ("mfccdd/iconstant", "mfccdd/iconstant5" or "mfccdd/iconstant6"), an MFCC
// configuration of their frame shift, window, sample rate, filter count, cepstra and delta window, with the default
// options. Another object, or none, gives no configuration. Always 0.
int zarn_recog_setup_from_constants(CnnNet* net, const void* second, std::optional<std::string_view> durations,
                                    const CntrObj* constants, Owned<zarn_recog_setup>& out);

// The same without constants: an MFCC configuration of the frame shift and sample rate, whose window, filter count,
// cepstra and delta window are 0. Always 0.
int zarn_recog_setup_new(CnnNet* net, const void* first, const void* second, std::optional<std::string_view> durations,
                         float frameShiftMs, int32_t sampleRate, Owned<zarn_recog_setup>& out);

// The MFCC frame shift; without one the filter bank's; without either kDefaultRecogFrameMs.
float zarn_recog_setup_frame_ms(const zarn_recog_setup& setup);

inline const void* zarn_recog_setup_second(const zarn_recog_setup& setup) { return setup.second; }
inline const zarn_durations* zarn_recog_setup_durations(const zarn_recog_setup& setup) { return setup.durations.get(); }

// Frees all that the record owns, and the record. Null is ignored.
inline void zarn_recog_setup_free(Owned<zarn_recog_setup> setup) { setup.reset(); }

}  // namespace vrn
