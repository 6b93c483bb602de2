/*
 * Registers the library's element types from one macro list, which is expanded twice: into
 * declarations of the registration functions, then into a table of their addresses, each with its
 * flag. Both public functions walk that table in list order through registerBuiltins, and differ
 * only in whether rows without the flag are skipped. A row added to the list is thereby declared,
 * linked and registered together.
 */
#include "session/builtin_elements.h"

#if ORRIVOX_WITH_ONNX
// The comma of a row lies inside X's own parentheses, so the whole row passes as one argument.
#define VRN_IF_ONNX(row) row
#else
// The row vanishes from both expansions, so its registration function is neither declared nor
// needed by the linker.
#define VRN_IF_ONNX(row)
#endif

// In the order of registration: the end of the registration function's name, and whether a feature pipeline needs it.
// clang-format off
#define VRN_BUILTIN_ELEMENTS(X) \
  X(acmodelCdnn, false) \
  X(adaptEnroll, false) \
  X(audioChunk, false) \
  X(audiofilterDebug, false) \
  X(audiopadFlush, false) \
  X(chanDup, true) \
  X(chancopyTest, false) \
  X(configSelect, false) \
  X(configStream, false) \
  X(configZarn, false) \
  X(constantVector, true) \
  X(convertEmbed, false) \
  X(dataflowBin, true) \
  X(decoderCtcBeam, false) \
  X(decoderCtcGreedy, false) \
  X(decoderSpotter, false) \
  X(decoderZarn, false) \
  X(errorInit, false) \
  X(featfilterContext, true) \
  X(featureFbank, false) \
  X(featureImfccdd, false) \
  X(featurePmvdr, false) \
  X(historyBuffer, false) \
  X(islandTextnorm, false) \
  X(pointwise1Add, false) \
  X(pointwise1Ave, false) \
  X(pointwise1Entropy, false) \
  X(pointwise1Lpf, false) \
  X(pointwise1Meansub, true) \
  X(pointwise1Sqrt, true) \
  X(pointwise1Square, true) \
  X(pointwise1shiftLog, true) \
  X(pointwise2Add, true) \
  X(pointwise2Mul, true) \
  X(psdMagphase, true) \
  X(psdfilterMel, true) \
  X(psdmagDenoise, true) \
  X(spotaudioSegment, false) \
  X(spotenergyAdd, false) \
  X(spotenergyEpq, false) \
  X(spotfilterAdapt, false) \
  VRN_IF_ONNX(X(spotfilterBert, false)) \
  X(spotfilterCallback, false) \
  X(spotfilterCombine, false) \
  X(spotfilterCrfpp, false) \
  X(spotfilterDynthresh, false) \
  X(spotfilterFasttext, false) \
  X(spotfilterEpq, false) \
  X(spotfilterMatchboxnet, false) \
  X(spotfilterNlu, false) \
  X(spotfilterNnpq, false) \
  X(spotfilterOverlap, false) \
  X(spotfilterPrint, false) \
  X(spotfilterSvscore, false) \
  X(spotfilterTextnorm, false) \
  X(spotfilter2Time, false) \
  X(spotprobfilterNnpq, false) \
  X(switchDmx, true) \
  X(switchMerge, true) \
  X(switchMux, true) \
  X(synthPsd, true) \
  X(transformCdnn, true) \
  X(transformCepstrum, true) \
  X(transformZnorm, false) \
  X(vad1Energy, false) \
  X(vadEfsdet, false) \
  X(vecscalarShift, false) \
  X(windowSliding, true) \
  X(featureStt, false) \
  VRN_IF_ONNX(X(transformOnnx, false)) \
  X(featfiltervadContext, false) \
  /* end */
// clang-format on

#define VRN_DECLARE(name, isFeatureElement) extern "C" int dataFlow_register_##name();
// Declared at global scope with C linkage, so the name alone decides which function is linked. The
// flag goes unused here.
VRN_BUILTIN_ELEMENTS(VRN_DECLARE)

namespace vrn {
namespace {

struct Builtin {
  int (*registerType)();
  bool isFeatureElement;
};

#define VRN_ROW(name, isFeatureElement) {dataFlow_register_##name, isFeatureElement},
// The row for chanDup becomes {dataFlow_register_chanDup, true}. The table is a constant
// expression, so it can be read even while other static objects are being built.
constexpr Builtin kBuiltins[] = {VRN_BUILTIN_ELEMENTS(VRN_ROW)};

int registerBuiltins(bool onlyFeatureElements) {
  for (const Builtin& builtin : kBuiltins) {
    if (onlyFeatureElements && !builtin.isFeatureElement) continue;
    // Types registered before the failure are not taken back here, and later rows are not tried.
    if (const int code = builtin.registerType(); code != 0) return code;
  }
  return 0;
}

}  // namespace

int dataFlowRegisterAll() { return registerBuiltins(false); }

int dataFlowRegisterFeatureElements() { return registerBuiltins(true); }

}  // namespace vrn
