#include "task/trigger/task_params.h"

#include <cmath>
#include <cstring>
#include <optional>

#include "core/base/console.h"
#include "core/base/format.h"
#include "task/data/record_copies.h"
#include "task/trigger/adapt_tasks.h"

namespace vrn {
namespace {

// clang-format off
constexpr TaskParamEntry kTable[] = {
    {"ADAPT_MODEL_TYPE", kParamModelType, 0},
    {"ADAPT_TASK_OBJECT_VERSION", kParamTaskObjectVersion, 0},
    {"ADAPT_SV_METHOD", kParamSvMethod, 0},
    {"ADAPT_FEATURE_TYPE", kParamFeatureType, 0},
    {"ADAPT_SAMPLE_RATE", kParamSampleRate, 0},
    {"ADAPT_FRAME_SIZE", kParamFrameSize, 0},
    {"ADAPT_DELAY1", kParamDelay1, 0},
    {"ADAPT_DELAYM", kParamDelayM, 0},
    {"ADAPT_EPQ_MIN", kParamEpqMin, 0},
    {"ADAPT_SAVE_ENROLLMENT_AUDIO", kParamSaveEnrollmentAudio, 0},
    {"ADAPT_USE_SIDE_STATES", kParamUseSideStates, 1},
    {"ADAPT_USE_GRAMMAR_ALIGNMENTS", kParamUseGrammarAlignments, 0},
    {"ADAPT_NUM_ENROLLMENTS", kParamNumEnrollments, 0},
    {"ADAPT_NUM_ENROLLMENTS_WITH_CONTEXT", kParamNumEnrollmentsWithContext, 0},
    {"ADAPT_SVTHRESH", kParamSvThreshold, 0},
    {"ADAPT_CHECK_TRIGGER_PHRASE_QUALITY", kParamCheckTriggerPhraseQuality, 0},
    {"ADAPT_CHECK_TRIGGER_ENERGY_MIN", kParamCheckTriggerEnergyMin, 0},
    {"ADAPT_CHECK_TRIGGER_ENERGY_STD_DEV", kParamCheckTriggerEnergyStdDev, 0},
    {"ADAPT_CHECK_TRIGGER_SIL_BEG_MSEC", kParamCheckTriggerSilBegMsec, 0},
    {"ADAPT_CHECK_TRIGGER_SIL_END_MSEC", kParamCheckTriggerSilEndMsec, 0},
    {"ADAPT_CHECK_TRIGGER_SNR", kParamCheckTriggerSnr, 0},
    {"ADAPT_CHECK_TRIGGER_RECORDING_VARIANCE", kParamCheckTriggerRecordingVariance, 0},
    {"ADAPT_CHECK_TRIGGER_POOR_RECORDINGS_LIMIT", kParamCheckTriggerPoorRecordingsLimit, 0},
    {"ADAPT_CHECK_TRIGGER_CLIPPING_FRAMES", kParamCheckTriggerClippingFrames, 0},
    {"ADAPT_CHECK_TRIGGER_VOWEL_DUR", kParamCheckTriggerVowelDur, 0},
    {"ADAPT_CHECK_TRIGGER_REPETITION", kParamCheckTriggerRepetition, 0},
    {"ADAPT_CHECK_TRIGGER_SIL_IN_PHRASE", kParamCheckTriggerSilInPhrase, 0},
    {"ADAPT_CHECK_TRIGGER_SPOT", kParamCheckTriggerSpot, 0},
    {"ADAPT_PHNREC_BEAM", kParamPhnRecBeam, 1},
    {"ADAPT_PHNREC_SHORTPEN", kParamPhnRecShortPen, 1},
    {"ADAPT_PHNREC_LONGPEN", kParamPhnRecLongPen, 1},
    {"ADAPT_PHNREC_GARBAGE", kParamPhnRecGarbage, 1},
    {"ADAPT_PHNREC_DUR_WEIGHT", kParamPhnRecDurWeight, 1},
    {"ADAPT_FINDSPEECH_MINDUR", kParamFindSpeechMinDur, 1},
    {"ADAPT_FINDSPEECH_MINSNR", kParamFindSpeechMinSnr, 1},
    {"ADAPT_FINDSPEECH_POP", kParamFindSpeechPop, 1},
    {"ADAPT_DO_SPEECH_DETECT", kParamDoSpeechDetect, 0},
    {"ADAPT_CONTEXT_POSTPROCESS", kParamContextPostprocess, 0},
    {"ADAPT_SHORTPEN", kParamShortPen, 1},
    {"ADAPT_LONGPEN", kParamLongPen, 1},
    {"ADAPT_ABSBEAM", kParamAbsBeam, 1},
    {"ADAPT_WEIGHT_DECAY", kParamWeightDecay, 1},
    {"ADAPT_MOMENTUM", kParamMomentum, 1},
    {"ADAPT_LAYERS", kParamLayers, 1},
    {"ADAPT_PARAM_A", kParamParamA, 0},
    {"ADAPT_PARAM_A_OFFSET", kParamParamAOffset, 0},
    {"ADAPT_PARAM_B", kParamParamB, 1},
    {"ADAPT_LEARN_RATE_ACROSS", kParamLearnRateAcross, 1},
    {"ADAPT_LEARN_RATE_WITHIN", kParamLearnRateWithin, 1},
    {"ADAPT_SAMPPERCAT_ACROSS", kParamSampPerCatAcross, 1},
    {"ADAPT_SAMPPERCAT_WITHIN", kParamSampPerCatWithin, 1},
    {"ADAPT_SAMPPERCAT_ACROSS_MIN", kParamSampPerCatAcrossMin, 1},
    {"ADAPT_SAMPPERCAT_WITHIN_MIN", kParamSampPerCatWithinMin, 1},
    {"ADAPT_DUR_WEIGHT", kParamDurWeight, 1},
    {"ADAPT_SIL_PERCENT", kParamSilPercent, 1},
    {"ADAPT_NOISE_PERCENT", kParamNoisePercent, 1},
    {"ADAPT_DUR_MIN_FACTOR", kParamDurMinFactor, 1},
    {"ADAPT_DUR_MAX_FACTOR", kParamDurMaxFactor, 1},
    {"ADAPT_TRAIN_RAND_FACTOR", kParamTrainRandFactor, 1},
    {"ADAPT_LEARN_DECAY", kParamLearnDecay, 1},
    {"ADAPT_LEARN_RATE_MIN", kParamLearnRateMin, 1},
    {"ADAPT_NNSV_EPOCHS", kParamNnsvEpochs, 1},
    {"ADAPT_NNSV_LEARN_RATE", kParamNnsvLearnRate, 1},
    {"ADAPT_NNSV_MOMENTUM", kParamNnsvMomentum, 1},
    {"ADAPT_NNSV_D_LEARN_RATE", kParamNnsvDLearnRate, 1},
    {"ADAPT_NNSV_MIN_ERR", kParamNnsvMinErr, 1},
    {"ADAPT_NNSV_DROPOUT", kParamNnsvDropout, 1},
    {"ADAPT_NNSV_SCALE", kParamNnsvScale, 1},
    {"ADAPT_NNSV_SV_DIFF", kParamNnsvSvDiff, 1},
    {"ADAPT_ITERATIONS_ACROSS", kParamIterationsAcross, 1},
    {"ADAPT_ITERATIONS_WITHIN", kParamIterationsWithin, 1},
    {"ADAPT_DROPOUT_ACROSS", kParamDropoutAcross, 1},
    {"ADAPT_DROPOUT_WITHIN", kParamDropoutWithin, 1},
    {"ADAPT_ENABLE_THREADS", kParamEnableThreads, 0},
    {"ADAPT_NUM_THREADS", kParamNumThreads, 0},
    {"ADAPT_PCA_NUM_EIGENVECTORS", kParamPcaNumEigenvectors, 1},
    {"ADAPT_PCA_NOISE_WAV_SUB_LEN_MS", kParamPcaNoiseWavSubLenMs, 1},
    {"ADAPT_PCA_PRECOMPUTE", kParamPcaPrecompute, 1},
    {"ADAPT_PCA_USE_DELTA", kParamPcaUseDelta, 1},
    {"ADAPT_PCA_ENROLL_MIN_SNR", kParamPcaEnrollMinSnr, 1},
    {"ADAPT_PCA_ENROLL_MAX_SNR", kParamPcaEnrollMaxSnr, 1},
    {"ADAPT_PCA_ENROLL_NUM_NOISE", kParamPcaEnrollNumNoise, 1},
    {"ADAPT_PCA_ENROLL_RANDSCALE", kParamPcaEnrollRandScale, 1},
    {"ADAPT_PCA_ENROLL_IN_CLASS_COUNT", kParamPcaEnrollInClassCount, 1},
    {"ADAPT_PCA_ENROLL_OUT_CLASS_COUNT", kParamPcaEnrollOutClassCount, 1},
    {"ADAPT_PCA_ENROLL_LRATE", kParamPcaEnrollLearnRate, 1},
    {"ADAPT_PCA_ENROLL_LRATE_DECAY", kParamPcaEnrollLearnRateDecay, 1},
    {"ADAPT_PCA_ENROLL_MAX_ITERS", kParamPcaEnrollMaxIters, 1},
    {"ADAPT_PCA_ENROLL_USE_SYNTH_NOISE", kParamPcaEnrollUseSynthNoise, 1},
    {"ADAPT_PCA_ENROLL_USE_DISTANCE", kParamPcaEnrollUseDistance, 1},
    {"ADAPT_PCA_ENROLL_USE_SD", kParamPcaEnrollUseSd, 1},
    {"ADAPT_CA_SNR_THRESH", kParamCaSnrThresh, 1},
    {"ADAPT_CA_CLUSTER_NNSV0_THRESH", kParamCaClusterNnsv0Thresh, 1},
    {"ADAPT_CA_ACCEPT_NNSV0_THRESH", kParamCaAcceptNnsv0Thresh, 1},
    {"ADAPT_CA_OLD_VS_BAD", kParamCaOldVsBad, 0},
    {"ADAPT_CA_STOP_CLUSTER_AT_N", kParamCaStopClusterAtN, 0},
    {"ADAPT_CA_MIN_POOL_SIZE", kParamCaMinPoolSize, 0},
    {"ADAPT_CA_MAX_POOL_SIZE", kParamCaMaxPoolSize, 0},
    {"ADAPT_CA_MAX_DATA_IN_CLUSTER", kParamCaMaxDataInCluster, 0},
    {"ADAPT_CA_MAX_NUM_USERS", kParamCaMaxNumUsers, 0},
    {"ADAPT_CA_MODE", kParamCaMode, 0},
    {"ADAPT_CA_INIT_SEARCH_OFFSET", kParamCaInitSearchOffset, 0},
    {"ADAPT_CA_OPERATING_POINT", kParamCaOperatingPoint, 0},
    {"ADAPT_CA_EVAL_THRESHOLD", kParamCaEvalThreshold, 0},
};
// clang-format on
static_assert(std::size(kTable) == kTaskParamCount);

const TaskParamEntry* entryOf(int32_t id) {
  const auto found = std::ranges::find(kTable, id, &TaskParamEntry::id);
  return found == std::end(kTable) ? nullptr : found;
}

// What a read gives: a value, or the code of its failure.
struct Reading {
  AdaptRC code;
  float value;
};
constexpr Reading value(double v) { return {kAdaptOk, static_cast<float>(v)}; }
constexpr Reading kNotFound{kAdaptNotFound, kTaskParamAbsent};
constexpr Reading kAbsent{kAdaptOk, kTaskParamAbsent};

template <typename T>
std::optional<T> at(std::span<const T> list, size_t k) {
  return k < list.size() ? std::optional(list[k]) : std::nullopt;
}

std::span<const int32_t> signedSpan(const uint32_t* values, size_t count) {
  return {reinterpret_cast<const int32_t*>(values), values ? count : 0};
}

struct View {
  const TriggerTask& task;
  std::span<const int32_t> s = task.searchParams();
  std::span<const int32_t> q = task.phnRecParams();
  const TriggerEnrollSettings& e = task.enrollSettings();
  std::span<const int32_t> flags = signedSpan(e.params, e.paramCount);
  std::span<const int32_t> numerators = signedSpan(e.checkNumerators, e.checkCount);
  std::span<const int32_t> scales = signedSpan(e.checkDenominators, e.checkCount);
  const AdaptParamsTrig2* p = task.params->trigParamCount != 0 ? task.params->trigParams : nullptr;
  const AdaptParamsNnsv2* n = task.params->nnsvParamCount != 0 ? task.params->nnsvParams : nullptr;
};

Reading readList(std::span<const int32_t> list, size_t k, double (*convert)(int32_t)) {
  const std::optional<int32_t> v = at(list, k);
  return v ? value(convert(*v)) : kNotFound;
}

Reading flag(const View& v, size_t k, std::optional<double> fallback) {
  const std::optional<int32_t> f = at(v.flags, k);
  if (f) return value(*f);
  return fallback ? value(*fallback) : kNotFound;
}

Reading check(const View& v, size_t k) {
  const std::optional<int32_t> numerator = at(v.numerators, k);
  const std::optional<int32_t> scale = at(v.scales, k);
  if (!numerator || !scale || *scale == 0) return kNotFound;
  return value(static_cast<float>(*numerator) / static_cast<float>(*scale));
}

double plain(int32_t v) { return v; }

template <typename Get>
Reading ofP(const View& v, Get get) {
  return v.p ? value(get(*v.p)) : kNotFound;
}

template <typename Get>
Reading ofN(const View& v, Get get) {
  return v.n ? value(get(*v.n)) : kAbsent;
}

float over(double stored, float divisor) { return static_cast<float>(stored) / divisor; }

// The fixed-point scales of stored parameters: a stored number is the value times its scale. Penalties and beams
// are log values in Q5, rates and factors mostly Q12 or Q13; the speaker-verification net keeps thousandths.
constexpr double kQ5 = 32;
constexpr double kQ9 = 512;
constexpr double kQ10 = 1024;
constexpr double kQ12 = 4096;
constexpr double kQ13 = 8192;
constexpr double kThousandths = 1000;

// The recogniser and its front end.
std::optional<Reading> readRecog(const Recog& r, int32_t id) {
  const FeatureOb* f = r.featureOb.get();
  switch (id) {
    case kParamModelType:
      return value(r.recogType - 1);
    case kParamSvMethod:
      return value(r.svMethod);
    case kParamFeatureType:
      return f ? value(static_cast<uint16_t>(f->type)) : kNotFound;
    case kParamSampleRate:
      return f ? value(over(f->sampleRateQ9, kQ9)) : kNotFound;
    case kParamFrameSize:
      return f ? value(over(f->framePeriodQ9, kQ9)) : kNotFound;
    default:
      return std::nullopt;
  }
}

// The search lists of the recogniser and of the phone recogniser.
std::optional<Reading> readSearch(const View& v, int32_t id) {
  switch (id) {
    case kParamShortPen:
      return readList(v.s, kSearchShortPen, [](int32_t x) { return std::exp(x / kQ5); });
    case kParamLongPen:
      return readList(v.s, kSearchLongPen, [](int32_t x) { return std::exp(x / kQ5); });
    case kParamAbsBeam:
      return readList(v.s, kSearchAbsBeam, [](int32_t x) -> double { return over(x, kQ5); });
    case kParamDelay1:
      return readList(v.s, kSearchDelay1, plain);
    case kParamDelayM:
      return readList(v.s, kSearchDelayM, plain);
    case kParamEpqMin:
      return readList(v.s, kSearchEpqMin, plain);
    case kParamSvThreshold:
      return readList(v.s, kSearchSvThreshold, [](int32_t x) -> double { return over(x, kQ13); });
    case kParamPhnRecBeam:
      return readList(v.q, 0, [](int32_t x) { return std::pow(10.0, x / kQ9); });
    case kParamPhnRecShortPen:
      return readList(v.q, 1, [](int32_t x) { return std::exp(x / kQ5); });
    case kParamPhnRecLongPen:
      return readList(v.q, 2, [](int32_t x) { return std::exp(x / kQ5); });
    case kParamPhnRecGarbage:
      return readList(v.q, 3, plain);
    case kParamPhnRecDurWeight:
      return readList(v.q, 4, plain);
    default:
      return std::nullopt;
  }
}

// The enrollment settings and their recording checks.
std::optional<Reading> readEnroll(const View& v, int32_t id) {
  switch (id) {
    case kParamSaveEnrollmentAudio:
      return flag(v, kEnrollSaveAudio, 0.0);
    case kParamUseSideStates:
      return flag(v, kEnrollUseSideStates, 0.0);
    case kParamUseGrammarAlignments:
      return flag(v, kEnrollUseGrammarAlignments, 0.0);
    case kParamNumEnrollments:
      return flag(v, kEnrollNumEnrollments, kDefaultEnrollmentCount);
    case kParamNumEnrollmentsWithContext:
      return flag(v, kEnrollNumWithContext, 0.0);
    case kParamFindSpeechMinDur:
      return flag(v, kEnrollFindSpeechMinDur, std::nullopt);
    case kParamFindSpeechMinSnr:
      return flag(v, kEnrollFindSpeechMinSnr, std::nullopt);
    case kParamFindSpeechPop:
      return flag(v, kEnrollFindSpeechPop, std::nullopt);
    case kParamDoSpeechDetect:
      return flag(v, kEnrollDoSpeechDetect, std::nullopt);
    case kParamContextPostprocess:
      return flag(v, kEnrollContextPostprocess, 0.0);
    case kParamCheckTriggerPhraseQuality:
      return value(over(static_cast<int16_t>(v.e.phraseQuality), kQ12));
    default:
      if (id >= kParamCheckTriggerEnergyMin && id <= kParamCheckTriggerSpot) {
        return check(v, static_cast<size_t>(id - kParamCheckTriggerEnergyMin));
      }
      return std::nullopt;
  }
}

// How the trigger nets are adapted: the rates, their decay, the layers and the passes.
std::optional<Reading> readTrigLearning(const View& v, int32_t id) {
  using P = AdaptParamsTrig2;
  switch (id) {
    case kParamWeightDecay:
      return ofP(v, [](const P& p) { return over(p.weightDecay, kQ13); });
    case kParamMomentum:
      return ofP(v, [](const P& p) { return over(p.momentum, kQ13); });
    case kParamLayers:
      return ofP(v, [](const P& p) { return p.adaptedLayers; });
    case kParamLearnRateAcross:
      return ofP(v, [](const P& p) { return over(p.learnRateAcross, kQ12); });
    case kParamLearnRateWithin:
      return ofP(v, [](const P& p) { return over(p.learnRateWithin, kQ12); });
    case kParamTrainRandFactor:
      return ofP(v, [](const P& p) { return over(p.trainRandFactor, kQ13); });
    case kParamLearnDecay:
      return ofP(v, [](const P& p) { return over(p.learnDecay, kQ13); });
    case kParamLearnRateMin:
      return ofP(v, [](const P& p) { return over(p.learnRateMin, kQ13); });
    case kParamIterationsAcross:
      return ofP(v, [](const P& p) { return p.iterationsAcross; });
    case kParamIterationsWithin:
      return ofP(v, [](const P& p) { return p.iterationsWithin; });
    case kParamDropoutAcross:
      return ofP(v, [](const P& p) { return over(p.dropoutAcross, kQ12); });
    case kParamDropoutWithin:
      return ofP(v, [](const P& p) { return over(p.dropoutWithin, kQ12); });
    default:
      return std::nullopt;
  }
}

// What the trigger nets are adapted on: the samples of each category, the durations and the shares of silence and
// noise.
std::optional<Reading> readTrigSamples(const View& v, int32_t id) {
  using P = AdaptParamsTrig2;
  switch (id) {
    case kParamParamA:
      return ofP(v, [](const P& p) { return static_cast<int16_t>(p.paramA); });
    case kParamParamAOffset:
      return ofP(v, [](const P& p) { return static_cast<int16_t>(p.paramAOffset); });
    case kParamParamB:
      return ofP(v, [](const P& p) { return static_cast<int16_t>(p.paramB); });
    case kParamSampPerCatAcross:
      return ofP(v, [](const P& p) { return p.sampPerCatAcross; });
    case kParamSampPerCatWithin:
      return ofP(v, [](const P& p) { return p.sampPerCatWithin; });
    case kParamSampPerCatAcrossMin:
      return ofP(v, [](const P& p) { return p.sampPerCatAcrossMin; });
    case kParamSampPerCatWithinMin:
      return ofP(v, [](const P& p) { return p.sampPerCatWithinMin; });
    case kParamDurWeight:
      return ofP(v, [](const P& p) { return static_cast<int16_t>(p.durWeight); });
    case kParamSilPercent:
      return ofP(v, [](const P& p) { return static_cast<int16_t>(p.silPercent); });
    case kParamNoisePercent:
      return ofP(v, [](const P& p) { return static_cast<int16_t>(p.noisePercent); });
    case kParamDurMinFactor:
      return ofP(v, [](const P& p) { return over(static_cast<int16_t>(p.durMinFactor), kQ9); });
    case kParamDurMaxFactor:
      return ofP(v, [](const P& p) { return over(static_cast<int16_t>(p.durMaxFactor), kQ9); });
    default:
      return std::nullopt;
  }
}

// The threads of adaptation.
std::optional<Reading> readThreads(const View& v, int32_t id) {
  switch (id) {
    case kParamEnableThreads:
      return v.p ? value(v.p->threadsEnabled) : kAbsent;
    case kParamNumThreads:
      return v.p ? value(v.task.threadCount) : kAbsent;
    default:
      return std::nullopt;
  }
}

// The adaptation parameters of the speaker-verification net.
std::optional<Reading> readNnsv(const View& v, int32_t id) {
  using N = AdaptParamsNnsv2;
  switch (id) {
    case kParamNnsvEpochs:
      return ofN(v, [](const N& n) { return n.epochs; });
    case kParamNnsvLearnRate:
      return ofN(v, [](const N& n) { return over(static_cast<int32_t>(n.learnRate), kThousandths); });
    case kParamNnsvMomentum:
      return ofN(v, [](const N& n) { return over(n.momentum, kThousandths); });
    case kParamNnsvDLearnRate:
      return ofN(v, [](const N& n) { return over(static_cast<int32_t>(n.learnRateChange), kThousandths); });
    case kParamNnsvMinErr:
      return ofN(v, [](const N& n) { return over(static_cast<int32_t>(n.minError), kThousandths); });
    case kParamNnsvDropout:
      return ofN(v, [](const N& n) { return over(static_cast<int32_t>(n.dropout), kThousandths); });
    case kParamNnsvScale:
      return ofN(v, [](const N& n) { return over(static_cast<int32_t>(n.scale), kThousandths); });
    case kParamNnsvSvDiff:
      return ofN(v, [](const N& n) { return over(static_cast<int32_t>(n.svDiff), kQ10); });
    default:
      return std::nullopt;
  }
}

Reading read(const TriggerTask& task, int32_t id) {
  if (id == kParamTaskObjectVersion) return value(static_cast<int16_t>(task.taskLevel));
  // No task has a continuous-adaptation object.
  if (id == kParamCaInitSearchOffset) return value(0.0);
  const View v{task};
  std::optional<Reading> reading;
  if (task.recog) reading = readRecog(*task.recog, id);
  if (!reading) reading = readSearch(v, id);
  if (!reading) reading = readEnroll(v, id);
  if (!reading) reading = readTrigLearning(v, id);
  if (!reading) reading = readTrigSamples(v, id);
  if (!reading) reading = readThreads(v, id);
  if (!reading) reading = readNnsv(v, id);
  if (reading) return *reading;
  return id >= kParamPcaNumEigenvectors && id <= kParamCaOperatingPoint ? kAbsent : kNotFound;
}

bool needsRecog(int32_t id) {
  return (id >= kParamSvMethod && id <= kParamFrameSize) || id == kParamModelType ||
         (id >= kParamShortPen && id <= kParamSvThreshold) || (id >= kParamPhnRecBeam && id <= kParamPhnRecDurWeight);
}

// The float as the nearest 32-bit integer toward zero, saturating; NaN is 0.
int32_t saturate32(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(x);
}

int32_t truncHalfUp(double x) { return saturate32(std::trunc(x + 0.5)); }
int32_t roundHalfAway(double x) { return saturate32(x <= 0 ? std::trunc(x - 0.5) : std::trunc(x + 0.5)); }

bool setListEntry(uint32_t* list, size_t count, size_t k, int32_t v) {
  if (!list || k >= count) return false;
  list[k] = static_cast<uint32_t>(v);
  return true;
}

AdaptRC setNotFound(adaptObject* adapt) { return Adapt_fail(adapt, kAdaptNotFound, "taskSet: parameter not found"); }

// An entry of the search list; nothing when `id` names none.
std::optional<bool> writeSearch(TaskParamsTrig& params, int32_t id, double v) {
  const auto entry = [&](size_t k, int32_t stored) {
    return setListEntry(params.searchParams, params.searchParamCount, k, stored);
  };
  switch (id) {
    case kParamDelay1:
      return entry(kSearchDelay1, truncHalfUp(v));
    case kParamDelayM:
      return entry(kSearchDelayM, truncHalfUp(v));
    case kParamEpqMin:
      return entry(kSearchEpqMin, roundHalfAway(v));
    case kParamSvThreshold:
      return entry(kSearchSvThreshold, roundHalfAway(v * kQ13));
    default:
      return std::nullopt;
  }
}

// An enrollment setting or the limit of a recording check, kept over the check's own scale; nothing when `id` names
// none.
std::optional<bool> writeEnroll(TriggerEnrollSettings& e, int32_t id, double v) {
  switch (id) {
    case kParamSaveEnrollmentAudio:
      return setListEntry(e.params, e.paramCount, kEnrollSaveAudio, saturate32(v));
    case kParamDoSpeechDetect:
      return setListEntry(e.params, e.paramCount, kEnrollDoSpeechDetect, saturate32(v));
    case kParamContextPostprocess:
      return setListEntry(e.params, e.paramCount, kEnrollContextPostprocess, saturate32(v));
    case kParamCheckTriggerPhraseQuality:
      e.phraseQuality = static_cast<uint16_t>(truncHalfUp(v * kQ12));
      return true;
    default:
      break;
  }
  if (id < kParamCheckTriggerEnergyMin || id > kParamCheckTriggerSpot) return std::nullopt;
  const auto k = static_cast<size_t>(id - kParamCheckTriggerEnergyMin);
  if (!e.checkDenominators || !e.checkNumerators || k >= e.checkCount) return false;
  const auto scale = static_cast<int32_t>(e.checkDenominators[k]);
  e.checkNumerators[k] = static_cast<uint32_t>(truncHalfUp(scale * v));
  return true;
}

AdaptRC write(adaptObject* adapt, TriggerTask& task, int32_t id, float x) {
  TaskParamsTrig& params = *task.params;
  const double v = x;
  std::optional<bool> stored = writeSearch(params, id, v);
  if (!stored) stored = writeEnroll(task.enrollSettings(), id, v);
  if (id == kParamParamAOffset && params.trigParamCount != 0 && params.trigParams) {
    params.trigParams[0].paramAOffset = static_cast<uint16_t>(roundHalfAway(v));
    stored = true;
  }
  if (id == kParamNumThreads) {
    task.threadCount = static_cast<uint16_t>(saturate32(v));
    stored = true;
  }
  return stored.value_or(false) ? AdaptRC{kAdaptOk} : setNotFound(adapt);
}

String operatingPointList(const TriggerTask& task) {
  String text;
  if (task.operatingPoints.empty()) return text;
  text = "operating-point,score-offset,sv-threshold,label\n";
  for (const OperatingPoint& point : task.operatingPoints) {
    appendFormat(text, "%d,%.2f,%.2f,\"%.*s\"\n", point.index, point.scoreOffset / kQ5, point.svThreshold / kQ13,
                 static_cast<int>(textOf(point.label, point.labelLength).size()), point.label ? point.label : "");
  }
  text.pop_back();
  return text;
}

// The names of a block, or nothing when an offset does not point at a terminated one.
std::optional<Vector<std::string_view>> namesOf(const char* block, uint32_t length, const uint32_t* offsets,
                                                uint32_t count) {
  Vector<std::string_view> names;
  if (count == 0) return names;
  if (!offsets || !block) return std::nullopt;
  const std::string_view all(block, length);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t end = offsets[i] < all.size() ? all.find('\0', offsets[i]) : std::string_view::npos;
    if (end == std::string_view::npos) return std::nullopt;
    names.push_back(all.substr(offsets[i], end - offsets[i]));
  }
  return names;
}

// Gives the loaded settings the task's own shared indexes, found by the names of the noise.
AdaptRC matchSharedIndexes(adaptObject* adapt, const TriggerEnrollSettings& own, TriggerEnrollSettings& loaded) {
  const auto match = [&](const char* ownBlock, uint32_t ownLength, const uint32_t* ownOffsets,
                         const uint32_t* ownIndexes, uint32_t ownCount, const char* block, uint32_t length,
                         const uint32_t* offsets, uint32_t* indexes, uint32_t count) -> AdaptRC {
    const auto ownNames = namesOf(ownBlock, ownLength, ownOffsets, ownCount);
    const auto names = namesOf(block, length, offsets, count);
    if (!ownNames || !names || (count != 0 && !indexes)) {
      return Adapt_fail(adapt, kAdaptInternal, "noise names of the parameters are damaged");
    }
    for (size_t i = 0; i < names->size(); ++i) {
      const auto found = std::ranges::find(*ownNames, (*names)[i]);
      if (found == ownNames->end()) {
        return Adapt_fail(adapt, kAdaptForeignData, "the parameters name noise '%.*s' that the task does not have",
                          static_cast<int>((*names)[i].size()), (*names)[i].data());
      }
      indexes[i] = ownIndexes[found - ownNames->begin()];
    }
    return kAdaptOk;
  };
  if (const AdaptRC code =
          match(own.noiseFeatNames, own.noiseFeatNamesLength, own.noiseFeatOffsets, own.noiseFeatSharedIndexes,
                own.noiseFeatCount, loaded.noiseFeatNames, loaded.noiseFeatNamesLength, loaded.noiseFeatOffsets,
                loaded.noiseFeatSharedIndexes, loaded.noiseFeatCount)) {
    return code;
  }
  return match(own.noiseWaveNames, own.noiseWaveNamesLength, own.noiseWaveOffsets, own.noiseWaveSharedIndexes,
               own.noiseWaveCount, loaded.noiseWaveNames, loaded.noiseWaveNamesLength, loaded.noiseWaveOffsets,
               loaded.noiseWaveSharedIndexes, loaded.noiseWaveCount);
}

}  // namespace

std::span<const TaskParamEntry> taskParamTable() { return kTable; }

AdaptRC taskGet(adaptObject* adapt, const char* taskName, int32_t id, float* result, bool includeHidden) {
  if (!adapt) return Adapt_fail(adapt, kAdaptMissing, "taskGet: adaptObject is NULL");
  if (!taskName) return Adapt_fail(adapt, kAdaptMissing, "taskGet: taskName is NULL");
  if (!result) return Adapt_fail(adapt, kAdaptMissing, "taskGet: output is NULL");
  *result = kTaskParamAbsent;
  const auto notFound = [&] {
    printOut("Error finding parameter %d\n", id);
    return Adapt_fail(adapt, kAdaptNotFound, "taskGet: parameter not found");
  };
  AdaptRC code = kAdaptOk;
  const TriggerTask* task = findTriggerTask(adapt, taskName, code);
  if (code == kAdaptNotFound) return notFound();
  if (code != kAdaptOk) return code;
  const TaskParamEntry* entry = entryOf(id);
  if (!entry || (entry->hidden != 0 && !includeHidden)) return notFound();
  if (needsRecog(id) && !task->recog) return Adapt_fail(adapt, kAdaptMissing, "taskGet: recognizer is NULL");
  const Reading reading = read(*task, id);
  if (reading.code == kAdaptNotFound) return notFound();
  if (reading.code != kAdaptOk) return Adapt_fail(adapt, reading.code, "taskGet: recognizer is NULL");
  *result = reading.value;
  return kAdaptOk;
}

AdaptRC Adapt_taskGet(adaptObject* adapt, const char* taskName, int32_t id, float* value) {
  return taskGet(adapt, taskName, id, value, false);
}

AdaptRC Adapt_taskSet(adaptObject* adapt, const char* taskName, int32_t id, float value) {
  if (!adapt) return Adapt_fail(adapt, kAdaptMissing, "taskSet: adaptObject is NULL");
  if (!taskName) return Adapt_fail(adapt, kAdaptMissing, "taskSet: taskName is NULL");
  AdaptRC code = kAdaptOk;
  TriggerTask* task = findTriggerTask(adapt, taskName, code);
  if (code != kAdaptOk) return code;
  if (id == kParamModelType || id == kParamTaskObjectVersion || (id >= kParamFeatureType && id <= kParamFrameSize)) {
    return Adapt_fail(adapt, kAdaptReadOnly, "taskSet: can not set this parameter");
  }
  if ((id >= kParamCaMaxPoolSize && id <= kParamCaOperatingPoint) ||
      (id >= kParamDelay1 && id <= kParamSvThreshold && !task->recog)) {
    return Adapt_fail(adapt, kAdaptMissing, "taskSet: recognizer is NULL");
  }
  return write(adapt, *task, id, value);
}

AdaptRC taskGetAll(adaptObject* adapt, const char* taskName, Vector<float>& values, bool includeHidden) {
  values.clear();
  if (!adapt) return Adapt_fail(adapt, kAdaptMissing, "taskSet: adaptObject is NULL");
  if (!taskName) return Adapt_fail(adapt, kAdaptMissing, "taskSet: taskName is NULL");
  AdaptRC code = kAdaptOk;
  findTriggerTask(adapt, taskName, code);
  if (code != kAdaptOk) return code;
  Vector<float> all(kTaskParamSlots, 0.0F);
  for (int32_t id = 1; id <= kTaskParamCount; ++id) {
    if (!includeHidden && taskParamHidden(id) != 0) continue;
    code = taskGet(adapt, taskName, id, &all[id - 1], true);
    if (code == kAdaptNotFound) {
      all[id - 1] = kTaskParamUnreadable;
    } else if (code != kAdaptOk) {
      return code;
    }
  }
  values = std::move(all);
  return kAdaptOk;
}

AdaptRC taskID(adaptObject* adapt, const char* taskName, Vector<String>& identity) {
  identity.clear();
  if (!adapt) return Adapt_fail(adapt, kAdaptMissing, "taskID: adaptObject is NULL");
  if (!taskName) return Adapt_fail(adapt, kAdaptMissing, "taskID: taskName is NULL");
  AdaptRC code = kAdaptOk;
  const TriggerTask* task = findTriggerTask(adapt, taskName, code);
  if (code != kAdaptOk) return code;
  identity = {task->id, task->language, task->version, operatingPointList(*task)};
  return kAdaptOk;
}

uint16_t taskParamHidden(int32_t id) {
  const TaskParamEntry* entry = entryOf(id);
  return entry ? static_cast<uint16_t>(entry->hidden) : 0;
}

int32_t taskParamId(const char* name, int32_t* id) {
  if (!name || !id) return -1;
  for (const TaskParamEntry& entry : kTable) {
    if (std::strcmp(entry.name, name) == 0) {
      *id = entry.id;
      return 0;
    }
  }
  return -1;
}

AdaptRC taskParamName(int32_t id, String* name) {
  if (!name) return kAdaptMissing;
  name->clear();
  const TaskParamEntry* entry = entryOf(id);
  if (!entry) return kAdaptNotFound;
  *name = entry->name;
  return kAdaptOk;
}

AdaptRC taskTriggerParamsSave(adaptObject* adapt, const TriggerTask* task, RecordPtr<TaskParamsTrig>& out) {
  out.reset();
  if (!adapt || !task || !task->params) {
    return Adapt_fail(adapt, kAdaptMissing, "called taskTriggerParamsSave() with NULL pointer(s)");
  }
  RecordPtr<TaskParamsTrig> copy = adaptClone(adapt, *task->params);
  if (!copy) return kAdaptInternal;
  copy->taskCrc = task->crc;
  out = std::move(copy);
  return kAdaptOk;
}

AdaptRC taskTriggerParamsLoad(adaptObject* adapt, const char* taskName, const TaskParamsTrig* params) {
  if (!adapt || !taskName || !params) {
    return Adapt_fail(adapt, kAdaptMissing, "called taskTriggerParamsLoad() with NULL pointer(s)");
  }
  int32_t index = -1;
  int32_t type = kAdaptEmptySlot;
  if (const AdaptRC code = taskFind(adapt, taskName, &index, &type)) return code;
  TriggerTask* task = triggerTaskAt(*adapt, index);
  if (!task)
    return Adapt_fail(adapt, kAdaptWrongParameterSet, "called taskTriggerParamsLoad() with non-trigger object");
  if (params->taskCrc != task->crc) {
    return Adapt_fail(adapt, kAdaptForeignData, "called taskTriggerParamsLoad() with mismatching tasks");
  }
  if (params->enrollSettingsCount != 1 || !params->enrollSettings) {
    return Adapt_fail(adapt, kAdaptBadCount, "the parameters hold no single set of enrollment settings");
  }
  if (params->nnsvParamCount > 1) return Adapt_fail(adapt, kAdaptBadCount, "number of nnsv objects in data > 1");
  RecordPtr<TaskParamsTrig> loaded = adaptClone(adapt, *params);
  if (!loaded) return kAdaptInternal;
  if (const AdaptRC code = matchSharedIndexes(adapt, task->enrollSettings(), loaded->enrollSettings[0])) return code;
  // The task has neither PCA nor continuous adaptation to take their parameters.
  resizeArray(loaded->pcaParams, loaded->pcaParamCount, 0);
  resizeArray(loaded->contAdaptParams, loaded->contAdaptParamCount, 0);
  loaded->taskCrc = 0;
  task->params = std::move(loaded);
  return kAdaptOk;
}

AdaptRC taskParamsSaveIntoObject(adaptObject* adapt, const char* taskName, RecordPtr<TaskParamsHolder>& out) {
  out.reset();
  if (!adapt) return Adapt_fail(adapt, kAdaptMissing, "NULL pointers when calling taskParamsSaveIntoObject");
  if (adapt->tasks.empty()) return Adapt_fail(adapt, kAdaptNoTasks, "adapt object contains no tasks");
  if (!taskName) return Adapt_fail(adapt, kAdaptMissing, "task name is NULL");
  int32_t index = -1;
  int32_t type = kAdaptEmptySlot;
  if (const AdaptRC code = taskFind(adapt, taskName, &index, &type)) return code;
  if (Adapt_tracing(adapt)) printOut("\nSaving task %d parameters with type %d\n", index, type);
  const TriggerTask* task = triggerTaskAt(*adapt, index);
  if (!task) return Adapt_fail(adapt, kAdaptUnknownTaskType, "unknown task type");
  RecordPtr<TaskParamsTrig> params;
  if (const AdaptRC code = taskTriggerParamsSave(adapt, task, params)) return code;
  RecordPtr<TaskParamsHolder> holder = newRecord<TaskParamsHolder>();
  allocateArray(holder->records, holder->type, 1);
  moveRecord(holder->records[0], std::move(params));
  out = std::move(holder);
  return kAdaptOk;
}

AdaptRC taskParamsLoad(adaptObject* adapt, const char* taskName, const TaskParamsHolder* holder) {
  if (!adapt || !holder) return Adapt_fail(adapt, kAdaptMissing, "NULL pointers when calling taskParamsLoad");
  if (adapt->tasks.empty()) return Adapt_fail(adapt, kAdaptNoTasks, "adapt object contains no tasks");
  if (!taskName) return Adapt_fail(adapt, kAdaptMissing, "task name is NULL");
  int32_t index = -1;
  int32_t type = kAdaptEmptySlot;
  if (const AdaptRC code = taskFind(adapt, taskName, &index, &type)) return code;
  if (Adapt_tracing(adapt)) printOut("\nLoading task %d parameters with type %d\n", index, type);
  if (holder->type != kAdaptTriggerTask || !holder->records) {
    return Adapt_fail(adapt, kAdaptForeignData, "error: trigger task but no trigger data");
  }
  return taskTriggerParamsLoad(adapt, taskName, &holder->records[0]);
}

AdaptRC taskParamsDestroy(RecordPtr<TaskParamsHolder> holder) {
  if (!holder) {
    printOut("NULL pointer when calling taskParamsDestroy");
    return kAdaptMissing;
  }
  return kAdaptOk;
}

}  // namespace vrn
