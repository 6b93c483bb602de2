/*
 * Fills and reads the setup record of a recogniser. Both constructors go through one helper for
 * the net, the caller's objects and the durations, then add an MFCC configuration, taken from
 * stored constants or from a bare shift and rate. The frame period is later read back from
 * whichever configuration is there.
 */
#include "search/lvcsr/recog_setup.h"

#include "core/records/retired_front_ends.h"

namespace vrn {
namespace {

// The fields that every stored version of the MFCC constants keeps at the same places.
template <typename Constants>
Owned<MfccConfig> configOf(const Constants& constants) {
  // Starts from the defaults, so the options not set below keep the values that mfccddConfigNew
  // gave them.
  Owned<MfccConfig> config = makeOwned<MfccConfig>(mfccddConfigNew());
  config->shiftMs = constants.shiftMs;
  config->windowMs = constants.windowMs;
  config->sampleRate = constants.sampleRate;
  config->filterCount = constants.filterCount;
  config->cepstrumCount = constants.cepstrumCount;
  config->deltaWindow = static_cast<uint16_t>(constants.deltaWindow);
  return config;
}

// Null for no object or one of another type, which leaves the record without an MFCC
// configuration.
Owned<MfccConfig> configOf(const CntrObj* object) {
  if (!object) return nullptr;
  if (const auto* v6 = object->as<MfccConstants>()) return configOf(*v6);
  if (const auto* v5 = object->as<MfccConstants5>()) return configOf(*v5);
  if (const auto* v1 = object->as<MfccConstants1>()) return configOf(*v1);
  return nullptr;
}

// The net goes into the plain pointer and not into ownedNet, so it must outlive the record.
Owned<zarn_recog_setup> recordWith(CnnNet* net, const void* first, const void* second,
                                   std::optional<std::string_view> durations) {
  Owned<zarn_recog_setup> setup = makeOwned<zarn_recog_setup>();
  setup->net = net;
  setup->first = first;
  setup->second = second;
  if (durations) setup->durations = zarn_durations_parse(*durations);
  return setup;
}

}  // namespace

int zarn_recog_setup_from_constants(CnnNet* net, const void* second, std::optional<std::string_view> durations,
                                    const CntrObj* constants, Owned<zarn_recog_setup>& out) {
  out = recordWith(net, nullptr, second, durations);
  out->mfcc = configOf(constants);
  return 0;
}

// The configuration exists even for a shift of 0, so zarn_recog_setup_frame_ms then answers 0 and
// not the default.
int zarn_recog_setup_new(CnnNet* net, const void* first, const void* second, std::optional<std::string_view> durations,
                         float frameShiftMs, int32_t sampleRate, Owned<zarn_recog_setup>& out) {
  out = recordWith(net, first, second, durations);
  out->mfcc = makeOwned<MfccConfig>(MfccConfig{.shiftMs = frameShiftMs,
                                               .windowMs = 0,
                                               .sampleRate = sampleRate,
                                               .filterCount = 0,
                                               .cepstrumCount = 0,
                                               .deltaWindow = 0});
  return 0;
}

float zarn_recog_setup_frame_ms(const zarn_recog_setup& setup) {
  if (setup.mfcc) return setup.mfcc->shiftMs;
  if (setup.filterBank) return setup.filterBank->shiftMs;
  return kDefaultRecogFrameMs;
}

}  // namespace vrn
