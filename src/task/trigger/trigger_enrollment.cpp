/*
 * Turns one recording into an enrollment record by taking a single Run through a fixed chain of
 * steps, from rate conversion and trimming through features, speech bounds and alignment to the
 * stored frames and statistics. The steps share their results only through the Run: later ones
 * read the samples, frames, bounds and segmentations that earlier ones left there. Cuts to the
 * samples come before the features, because frame counts, rows and bounds all refer to the samples
 * as they stand at that point. A step that can fail returns a code, and the first failure ends the
 * chain; the public entry then empties the record.
 */
#include "task/trigger/trigger_enrollment.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "core/audio/resampler.h"
#include "core/base/arithmetic.h"
#include "core/base/console.h"
#include "dsp/vad/energy_detector.h"
#include "enroll/a_weighting.h"
#include "enroll/speech_bounds.h"
#include "enroll/state_seglist.h"
#include "speech/names.h"
#include "speech/search_model.h"
#include "task/data/enrollment_records.h"
#include "task/trigger/adapt_models.h"
#include "task/trigger/enrollment_run.h"

namespace vrn {

using enrollment::Run;

namespace enrollment {

// Reads by position from the settings passed in by the caller. Missing settings and a list that is
// too short both give the fallback, but a stored zero counts as a value and overrides it.
uint32_t Run::param(uint32_t index, uint32_t fallback) const {
  if (!settings) return fallback;
  const std::span list = arrayOf(settings->params, settings->paramCount);
  return index < list.size() ? list[index] : fallback;
}

// Reads the task's own settings, not those passed to the enrollment, and reports an absent entry
// as nullopt so that a caller can tell it from a stored zero. The guards make sure that a settings
// record exists before enrollSettings() is asked for it.
std::optional<uint32_t> Run::taskParam(uint32_t index) const {
  if (!task.params || task.params->enrollSettingsCount == 0 || !task.params->enrollSettings) return std::nullopt;
  const TriggerEnrollSettings& own = task.enrollSettings();
  const std::span list = arrayOf(own.params, own.paramCount);
  if (index >= list.size()) return std::nullopt;
  return list[index];
}

// Computes primed features and, if rows are wanted, one pointer for each frame. The pointers lead
// into features.values, so they hold only while that buffer is not resized or replaced. With 40
// values in a frame, row 3 starts at value 120.
AdaptRC computeFeatures(Run& run, std::span<const int16_t> samples, FeatureFrames& features,
                        Vector<const int16_t*>* rows) {
  if (const AdaptRC code = adaptSpeech_getFeats(run.adapt, run.recog.featureOb.get(), samples, features, true)) {
    return code;
  }
  if (rows) {
    rows->resize(features.frameCount);
    for (uint32_t f = 0; f < features.frameCount; ++f)
      (*rows)[f] = features.values.data() + size_t{f} * features.dimension;
  }
  return kAdaptOk;
}

// Stores the window of chopF frames between the begin and end frame offsets, so it depends on
// marginsAndCut having run. The models and states are passed as null when no alignment produced
// them.
AdaptRC storeFeatures(const Run& run, const FeatureFrames& features, std::span<const int16_t* const> rows,
                      TriggerFeat& feat) {
  // The record keeps the front end's log energies as the same 16 bits, unsigned.
  return copyFeatsIntoStruct(run.adapt, run.chopF, features.dimension, run.beginFrameOffset, run.endFrameOffset, rows,
                             reinterpret_cast<const uint16_t*>(features.energies.data()), run.models.get(),
                             run.states.get(), feat);
}

}  // namespace enrollment

namespace {

// The largest signed 32-bit value, so a sample count held to it also fits a signed count.
constexpr uint32_t kMostSamples = 2147483647;
constexpr uint32_t kMostFrames = UINT16_MAX;      // Segmentations hold frames in 16 bits.
constexpr uint16_t kRecogNoPhonemeAlignment = 3;  // A recog type that never aligns by phonemes.

// One answer for several causes: no samples, too many frames, no speech bounds, no aligned word,
// or bounds in the wrong order. The code alone therefore does not tell which step gave up.
AdaptRC tooShort(adaptObject* adapt) {
  return Adapt_fail(adapt, kAdaptTooShort, "enrollment failed; probably audio length too short");
}

// The length test keeps the comparison from reading beyond a string shorter than four characters.
// Only the first four count, so a longer string with the same beginning matches too.
bool marked(const char* reserved) {
  return reserved && std::strlen(reserved) >= 4 && std::memcmp(reserved, kEnrollControlMark, 4) == 0;
}

const char* textOrEmpty(const char* text) { return text ? text : ""; }

// The input at the task's rate, with its checksum and length stored.
AdaptRC convert(Run& run) {
  const TriggerEnrollInput& input = run.input;
  // Only an equal or higher input rate is accepted: a task at 16000 Hz takes a recording at 44100
  // Hz and refuses one at 8000 Hz.
  if (run.rate > input.sampleRate) {
    return Adapt_fail(run.adapt, kAdaptForeignData,
                      "Error: input waveform has sampling frequency %hu Hz; task requires %.0f Hz.  Unable to "
                      "up-sample audio.",
                      input.sampleRate, static_cast<double>(run.rate));
  }
  // A count above the cap is shortened, not refused.
  const uint32_t count = std::min(input.sampleCount, kMostSamples);
  // Null samples with a count of zero pass this test and end as too short further down, because
  // run.samples then stays empty.
  if (count != 0 && !input.samples)
    return Adapt_fail(run.adapt, kAdaptMissing, "called addTriggerEnrollment() with NULL pointer(s)");
  float header[kWaveHeaderEntries] = {static_cast<float>(input.sampleRate), 0.0F, 1.0F};
  const WaveRecord wave{count, input.samples, kWaveHeaderEntries, header};
  // An empty input skips the converter, so a null result together with a nonzero count can only
  // mean that the conversion failed.
  const RecordPtr<WaveRecord> converted =
      count == 0 ? nullptr : convertSampleRate(wave, static_cast<int>(std::lround(run.rate))).valueOr(nullptr);
  if (count != 0 && !converted)
    return Adapt_fail(run.adapt, kAdaptInternal, "addTriggerEnrollment(): error in sample convert");
  // The samples are copied into the Run, so the later steps can erase from them in place while the
  // caller's input stays as it was.
  if (converted) run.samples.assign(converted->samples, converted->samples + converted->sampleCount);
  // Frames are counted in 16 bits wherever a segmentation holds them.
  if (run.samples.empty() || run.samples.size() / run.spf > kMostFrames) return tooShort(run.adapt);

  // Each magnitude is weighted by its position, counted from 1: samples 3 and -5 give 1*3 + 2*5 =
  // 13. A change of sign goes unnoticed, a change of order usually does not. The sum is taken
  // before any trimming, so both it and the stored length describe the whole converted recording.
  uint32_t checksum = 0;
  for (uint32_t i = 0; i < run.samples.size(); ++i) {
    // Widening to int first matters for -32768, whose magnitude does not fit in 16 bits.
    checksum = wrappingAdd(checksum, wrappingMul(i + 1, static_cast<uint32_t>(std::abs(int{run.samples[i]}))));
  }
  if (Adapt_tracing(run.adapt)) printOut("\tEnrollment checksum = %d\n", static_cast<int>(checksum));
  run.stats().checksum = checksum;
  run.stats().waveLength = static_cast<uint32_t>(run.samples.size());
  return kAdaptOk;
}

// Leading samples within the threshold go, unless the whole first half is within it.
void trimStart(Run& run) {
  const std::optional<uint32_t> threshold = run.taskParam(kEnrollApproxZero);
  // Read as signed, a negative threshold switches the trimming off just as an absent one does. A
  // threshold of zero still trims exact zeros.
  if (run.task.taskLevel < enrollment::kTrimTaskLevel || !threshold || static_cast<int32_t>(*threshold) < 0) return;
  const int32_t t = static_cast<int32_t>(*threshold);
  const size_t half = run.samples.size() / 2;
  // With threshold 2 and samples 0, 1, -2, 9, 4, 0, 0, 0, half is 4 and j stops at 3, so three
  // samples go.
  size_t j = 0;
  while (j < half && run.samples[j] >= -t && run.samples[j] <= t) ++j;
  if (j > 0 && j < half) run.samples.erase(run.samples.begin(), run.samples.begin() + static_cast<ptrdiff_t>(j));
}

// Keeps what the energy detector finds, with its backoff before and trailing silence after.
AdaptRC cutWithDetector(Run& run) {
  FeatureFrames features;
  // These features serve the detector alone. They are not kept in the Run, because the cut below
  // shifts the samples against the frames and enroll must compute a new set afterwards.
  if (const AdaptRC code = enrollment::computeFeatures(run, run.samples, features, nullptr)) return code;
  // The adjustable durations are narrowed to 16 bits, so settings for them must not exceed 65535.
  EnergyDetectorParams params{
      .leadingSilenceMs = 5000,
      .trailingSilenceMs = static_cast<uint16_t>(run.param(enrollment::kDetectorTrailingMs, 1000)),
      .backoffMs = static_cast<uint16_t>(run.param(enrollment::kDetectorBackoffMs, 500)),
      .maxRecordingMs = 10000,
      .tHiMs = static_cast<uint16_t>(run.param(enrollment::kDetectorTHiMs, 60)),
      .minDurationMs = static_cast<uint16_t>(run.param(enrollment::kDetectorMinDurationMs, 500)),
      .silenceThreshold = 0.4F,
      .speechThreshold = 0.2F,
      .shortTermMs = static_cast<uint16_t>(run.param(enrollment::kDetectorShortTermMs, 60)),
      .longTermMs = 3000};
  int error = kEfsdetOk;
  const Owned<EnergyDetector> detector = efsdetCreate(run.frameMs, params, 1, &error);
  if (!detector || error != kEfsdetOk)
    return Adapt_fail(run.adapt, kAdaptInternal, "addTriggerEnrollment(): error creating sdet");
  efsdetProcess(*detector, features.energies);
  const uint32_t begin = detector->startFrame;
  uint32_t end = detector->endFrame;
  const bool trace = Adapt_tracing(run.adapt);
  if (trace) {
    printOut("SDET: speech starts at %.2f ms\n", static_cast<double>(begin * run.frameMs));
    printOut("SDET: speech ends at %.2f ms\n", static_cast<double>(end * run.frameMs));
  }
  // Start and end both at frame 0 are read as nothing found. This has to be tested before the next
  // check, which deals only with an end that lies before its start.
  if (begin == 0 && end == 0)
    return Adapt_fail(run.adapt, kAdaptNoSpeech, "Speech detection failed; no speech detected");
  const auto n = static_cast<uint32_t>(run.samples.size());
  // Here a start was found without a usable end. The last whole frame of the recording takes its
  // place.
  if (end < begin) {
    end = n / run.spf;
    if (trace) printOut("Speech detection end-point failed; using end of recording\n");
  }
  // The backoff is subtracted only if something remains; otherwise the cut begins at sample 0,
  // with no unsigned wrap. Start 80, backoff 50 and 160 samples per frame give (80 - 50) * 160 =
  // 4800.
  const uint32_t from = begin > detector->backoff ? (begin - detector->backoff) * run.spf : 0;
  // The sum and product are formed in 64 bits so that they cannot wrap before the result is capped
  // at the number of samples.
  const auto to = static_cast<uint32_t>(std::min<uint64_t>(n, (uint64_t{end} + detector->trailingSilence) * run.spf));
  if (trace) {
    printOut("SDET: waveform with backoff from: %u, %.2f ms\n", from, from / static_cast<double>(run.rate) * 1000);
    printOut("SDET: waveform with trailing sil to: %u, %.2f ms\n", to, to / static_cast<double>(run.rate) * 1000);
  }
  if ((from > 0 || to < n) && to > from) {
    // The tail goes first: erasing the front would move the remaining samples, and `to` would then
    // mark the wrong place.
    run.samples.erase(run.samples.begin() + to, run.samples.end());
    run.samples.erase(run.samples.begin(), run.samples.begin() + from);
  }
  return kAdaptOk;
}

// Used for the first energy bounds and again for the revised ones, so the frames printed count
// from whichever origin the caller's values have.
void traceBounds(const Run& run, uint32_t begin, uint32_t end) {
  printOut("speechBeginFrame from energy = %u\n", begin);
  printOut("speechEndFrame   from energy = %u\n", end);
  printOut("speechBeginMsec  from energy = %.2f msec\n", static_cast<double>(begin * run.frameMs));
  printOut("speechEndMsec    from energy = %.2f msec\n", static_cast<double>(end * run.frameMs));
}

// Finds the speech by level in the sample domain, then stores it in frames as energyBegin and
// energyEnd for reconcileBounds. The weighted copy is measured if there is one; otherwise the
// plain samples are.
AdaptRC energyBounds(Run& run) {
  const uint32_t filterMode = run.param(enrollment::kDbaFilter, 2);
  const Vector<int16_t>& source = filterMode != 0 && run.filtered ? *run.filtered : run.samples;
  float header[kWaveHeaderEntries] = {run.rate, 0.0F, 1.0F};
  // The wave borrows the buffer of the source vector, so that vector must not change while the
  // wave is in use.
  const WaveRecord wave{static_cast<uint32_t>(source.size()), const_cast<int16_t*>(source.data()), kWaveHeaderEntries,
                        header};
  // Settings are stored unsigned, and the way through int32_t brings negative ones back:
  // 4294967286 reaches the search for bounds as -10.
  const auto asFloat = [&](uint32_t index, int32_t fallback) {
    return static_cast<float>(static_cast<int32_t>(run.param(index, static_cast<uint32_t>(fallback))));
  };
  uint32_t begin = 0;
  uint32_t end = 0;
  if (findSpeechBounds(wave, &begin, &end, asFloat(kEnrollFindSpeechMinDur, 500), 0.95F,
                       asFloat(kEnrollFindSpeechMinSnr, 18), asFloat(kEnrollFindSpeechPop, 10)) != kAdaptOk) {
    return tooShort(run.adapt);
  }
  // Samples are rounded to the nearest frame, not cut down: at 160 samples per frame, sample 1000
  // (6.25) becomes frame 6 and sample 1050 (6.56) frame 7. Rounding up can pass the last frame,
  // hence the cap on the end.
  run.energyBegin = static_cast<uint32_t>(std::lround(begin / static_cast<double>(run.spf)));
  run.energyEnd = std::min(run.frames, static_cast<uint32_t>(std::lround(end / static_cast<double>(run.spf))));
  // Either a length or a pointer is enough, so a context that is present but empty also sets the
  // flag.
  if (run.input.contextLength != 0 || run.input.context) {
    if (Adapt_tracing(run.adapt)) {
      // The context ends at its terminator or at its length, whichever comes first.
      const std::string_view context = textOf(run.input.context, run.input.contextLength);
      printOut("context is '%.*s' (%d)\n", static_cast<int>(context.size()), context.data(),
               int{run.input.contextLength});
    }
    run.stats().enrollFlags |= kEnrollHadContext;
  }
  if (Adapt_tracing(run.adapt)) {
    printOut("wave len = %zu, frames = %u\n", run.samples.size(), run.frames);
    printOut("speechBeginSamp  from energy = %u\n", begin);
    printOut("speechEndSamp    from energy = %u\n", end);
    traceBounds(run, run.energyBegin, run.energyEnd);
    printOut("\n");
  }
  return kAdaptOk;
}

// What the ids of a segmentation stand for in its trace.
enum class SegmentIds { Words, Phones, ModelStates };

// One line for each segment, with the name of its phone or model state.
void traceSegments(const Run& run, const char* title, const AdaptSeg* seg, SegmentIds ids) {
  printOut("%s", title);
  // The title has been printed by now, so the trace still shows which segmentation is absent.
  if (!seg) return;
  for (uint32_t i = 0; i < seg->count; ++i) {
    const double b = seg->begin[i] * static_cast<double>(run.frameMs);
    const double e = seg->end[i] * static_cast<double>(run.frameMs);
    if (ids == SegmentIds::Words) {
      printOut("\t%.0f %.0f wordID=%d (score=%d)\n", b, e, int{seg->id[i]}, seg->score[i]);
      continue;
    }
    // A negative id names nothing; the lookups read any other id that is not there as empty.
    std::string_view name;
    if (seg->id[i] >= 0) {
      const auto id = static_cast<size_t>(seg->id[i]);
      name = ids == SegmentIds::Phones ? namesPhoneName(*run.recog.names, id) : namesStateName(*run.recog.names, id);
    }
    printOut("\t%.0f %.0f %.*s (cat=%d) (score=%d)\n", b, e, static_cast<int>(name.size()), name.data(),
             int{seg->id[i]}, seg->score[i]);
  }
}

// Aligns the recording with the task's search.
AdaptRC alignBySearch(Run& run) {
  // Leaves the word, phone, model and state segmentations in the Run and takes the phrase bounds
  // from the first word's begin and the last word's end. reconcileBounds later narrows those
  // bounds, and may move the models and states along with them.
  Recog& recog = run.recog;
  if (!recog.acousticModel) return Adapt_fail(run.adapt, kAdaptMissing, "acoustic model is NULL!");
  const searchfC& search = *recog.searchData;
  if (run.param(kEnrollUseGrammarAlignments, 0) != 0) {
    const std::span priors = arrayOf(search.entryScores, search.entryScoreCount);
    // The smallest element of an empty list cannot be read, so INT32_MAX is traced in its place.
    const int32_t prior = priors.empty() ? INT32_MAX : *std::ranges::min_element(priors);
    const int32_t garbScaled = search.modelCount != 0 ? search.models[0].scoreOffset : 0;
    if (Adapt_tracing(run.adapt)) printOut("spotting search: prior=%d, garbScaled=%d\n", prior, garbScaled);
    // Aligning against a search with garbage words added is not supported; the plain search stands in.
    Adapt_errorSet(run.adapt, "trying spotting search...");
  }
  PhraseSpot spot;
  const ScoreFrames frames{run.rows, run.features.dimension};
  if (const AdaptRC code = doPhrasespot(run.adapt, *recog.search, recog.frames, *recog.acousticModel, frames, spot)) {
    return code;
  }
  // Past this test the word list has at least one entry, which the reads of its first and last
  // elements below rely on.
  if (!spot.words || spot.words->count == 0) return tooShort(run.adapt);
  run.words = std::move(spot.words);
  run.phones = std::move(spot.phones);
  run.models = std::move(spot.states);
  run.phraseBegin = run.words->begin[0];
  run.phraseEnd = run.words->end[run.words->count - 1];
  TriggerEnrollStats& stats = run.stats();
  stats.totalScore = spot.totalScore;
  stats.durScore = spot.durScore;
  if (run.models) {
    // The states are derived from the models with the same search. Later steps move both lists
    // index by index, which is why reconcileBounds compares their counts first.
    if (const AdaptRC code = createStateSeglist(run.adapt, &search, run.models.get(), run.states)) return code;
  }
  if (Adapt_tracing(run.adapt)) {
    printOut("Speech with scores=%d & %d, begin frame: %u\n", stats.totalScore, stats.durScore, run.phraseBegin);
    traceSegments(run, "WORD:\n", run.words.get(), SegmentIds::Words);
    traceSegments(run, "PHN:\n", run.phones.get(), SegmentIds::Phones);
    traceSegments(run, "MODEL:\n", run.models.get(), SegmentIds::ModelStates);
  }
  return kAdaptOk;
}

// Fills in only what the caller left at its marker value; a score or time that was given is kept.
// It runs after the alignment because durScore is set there.
void scoresAndTime(Run& run) {
  TriggerEnrollStats& stats = run.stats();
  if (stats.score == kNoEnrollScore) stats.score = stats.durScore;
  if (stats.time == kEnrollTimeNow) stats.time = static_cast<uint32_t>(std::time(nullptr));
}

// Pushes the first model and state segments right to begin at or after `begin`.
void pushSegmentsRight(AdaptSeg& models, AdaptSeg& states, uint32_t begin) {
  // Each moved segment keeps at least one frame, so a run of early segments is stacked one frame
  // apart. With begin 6, segments 2-4, 4-9 and 9-12 become 6-7, 7-9 and 9-12; the third already
  // starts late enough and ends the loop. The states take the same values by index, so both lists
  // must be equally long.
  for (uint32_t i = 0; i < models.count; ++i) {
    const uint32_t j = begin + i;
    if (models.begin[i] >= j) break;
    models.begin[i] = states.begin[i] = static_cast<uint16_t>(j);
    if (models.end[i] <= j) models.end[i] = states.end[i] = static_cast<uint16_t>(j + 1);
  }
}

// Pulls the last model and state segments left to end at or before `end`.
void pullSegmentsLeft(AdaptSeg& models, AdaptSeg& states, uint32_t end) {
  // The mirror image, walking back from the last segment. With end 10, segments 3-8, 8-11 and
  // 11-14 become 3-8, 8-9 and 9-10.
  uint32_t visited = 0;
  for (uint32_t i = models.count; i-- > 0; ++visited) {
    const uint32_t f = end - visited;
    if (models.end[i] <= f) break;
    models.end[i] = states.end[i] = static_cast<uint16_t>(f);
    // At frame 0 there is no earlier frame to begin at, and f - 1 would wrap.
    if (models.begin[i] >= f) models.begin[i] = states.begin[i] = static_cast<uint16_t>(f == 0 ? 0 : f - 1);
  }
}

// Settles two intervals found independently, the aligned phrase and the energy bounds. If they are
// disjoint the alignment wins and replaces the energy bounds. If they overlap, tasks from the trim
// level up shrink the phrase to the energy bounds: 20-90 against 30-80 becomes 30-80. Lower levels
// keep the phrase as aligned.
AdaptRC reconcileBounds(Run& run) {
  if (run.phraseBegin > run.energyEnd || run.energyBegin > run.phraseEnd) {
    if (Adapt_tracing(run.adapt)) printOut("Bad alignments! No overlap between phn and energy wrd boundaries\n");
    run.energyBegin = run.phraseBegin;
    run.energyEnd = run.phraseEnd;
  }
  if (run.task.taskLevel >= enrollment::kTrimTaskLevel) {
    // The phrase bounds move whether or not this bit is set; it decides only if the model and
    // state segments follow them.
    const bool move = (run.param(kEnrollDoSpeechDetect, 0) & enrollment::kMoveModelSegments) != 0;
    const bool segmented = run.models && run.states && run.models->count != 0;
    // The comma records the error and then yields false, so a caller only has to return the code.
    const auto sameCount = [&] {
      return run.models->count == run.states->count ||
             (Adapt_fail(run.adapt, kAdaptInternal, "mod->N != state->N\n"), false);
    };
    if (run.phraseBegin < run.energyBegin) {
      run.phraseBegin = run.energyBegin;
      if (move && segmented) {
        if (!sameCount()) return kAdaptInternal;
        pushSegmentsRight(*run.models, *run.states, run.energyBegin);
      }
    }
    if (run.phraseEnd > run.energyEnd) {
      run.phraseEnd = run.energyEnd;
      if (move && segmented) {
        const AdaptSeg& m = *run.models;
        const double span = m.end[m.count - 1] - static_cast<double>(m.begin[0]);
        // The segments follow only if they overshoot by less than a fifth of their span. For
        // segments from 10 to 110 the limit is 20 frames: an energy end of 95 moves them, one of
        // 85 does not, though phraseEnd moves in both cases.
        if (span * 0.2 > static_cast<double>(m.end[m.count - 1]) - run.energyEnd) {
          if (!sameCount()) return kAdaptInternal;
          pullSegmentsLeft(*run.models, *run.states, run.energyEnd);
        }
      }
    }
  }
  // Equal bounds pass; only a reversed pair is refused.
  if (run.phraseEnd < run.phraseBegin) return tooShort(run.adapt);
  return kAdaptOk;
}

// Widens the phrase by the margin on both sides and records the window in frames and samples; the
// samples themselves stay uncut. With 10 ms frames of 160 samples, 210 ms is 21 frames, so a
// phrase at 50-120 in 200 frames gives the window 29-141, chopF 112 and a begin at sample 4640.
void marginsAndCut(Run& run) {
  run.offsetFrames =
      static_cast<uint32_t>(std::lround(run.param(enrollment::kMarginMs, 210) / static_cast<double>(run.frameMs)));
  run.offsetSamples = run.spf * run.offsetFrames;
  const uint32_t beginSample = run.spf * run.phraseBegin;
  const uint32_t endSample = run.spf * run.phraseEnd;
  const bool trace = Adapt_tracing(run.adapt);
  if (trace) {
    printOut("speechBeginFramePhn = %u, speechEndFramePhn = %u\n", run.phraseBegin, run.phraseEnd);
    printOut("speechBeginFrameEnrgy = %u, speechEndFrameEnrgy = %u\n", run.energyBegin, run.energyEnd);
    printOut("speechBeginSamp = %u, speechEndSamp = %u\n", beginSample, endSample);
    printOut("offsetSamp = %u, offsetFrames = %u\n", run.offsetSamples, run.offsetFrames);
  }
  // If the margin reaches the start of the recording or passes it, the begin offsets keep the
  // values they already had in the Run. Subtracting without this test could wrap.
  if (run.offsetFrames < run.phraseBegin) {
    run.beginFrameOffset = run.phraseBegin - run.offsetFrames;
    run.beginSampleOffset = beginSample - run.offsetSamples;
  }
  if (trace)
    printOut("speechBeginFrameOffset=%u, speechBeginSampOffset=%u\n", run.beginFrameOffset, run.beginSampleOffset);
  const auto n = static_cast<uint32_t>(run.samples.size());
  run.endFrameOffset = run.phraseEnd + run.offsetFrames;
  if (run.endFrameOffset < run.frames) {
    run.endSampleOffset = std::min(n, endSample + run.offsetSamples);
  } else {
    run.endFrameOffset = run.frames;
    run.endSampleOffset = std::min(n, run.spf * run.frames);
  }
  run.chopF = run.endFrameOffset - run.beginFrameOffset;
  if (trace) {
    printOut("wave length = %u samples, %u frames\n", n, run.frames);
    printOut("speechEndFrameOffset=%u, speechEndSampOffset=%u, ", run.endFrameOffset, run.endSampleOffset);
    printOut("chopF=%u\n", run.chopF);
  }
}

AdaptRC clippingAndAudio(Run& run) {
  TriggerEnrollStats& stats = run.stats();
  // Taking the smaller offset keeps the length passed below from wrapping if the begin lies beyond
  // the end; the length is then zero.
  const uint32_t first = std::min(run.beginSampleOffset, run.endSampleOffset);
  Clipping clipping;
  if (const AdaptRC code = findClipping(run.adapt, run.settings, static_cast<uint32_t>(run.rate), run.spf,
                                        run.samples.data() + first, run.endSampleOffset - first, clipping)) {
    return code;
  }
  stats.clipPercent = clipping.percentQ10;
  stats.clipMsec = clipping.msecQ10;
  stats.clipFrames = clipping.frames;
  stats.speechBeginFrameOffset = run.beginFrameOffset;
  // Audio already in the record is dropped first. What may replace it is the whole recording after
  // trimming, not just the window with margins, so speechBeginFrameOffset is needed to find the
  // window in it.
  resizeArray(stats.audio, stats.audioLength, 0);
  const std::optional<uint32_t> keep = run.taskParam(kEnrollSaveAudio);
  if (run.adapt->reserved == kAdaptDebugKey || (keep && *keep != 0))
    setArray(stats.audio, stats.audioLength, std::span<const int16_t>(run.samples));
  return kAdaptOk;
}

// The statistics keep the phone and model segmentations as they stand after the bounds were reconciled.
void keepSegmentations(Run& run) {
  TriggerEnrollStats& stats = run.stats();
  if (run.phones) setArray(stats.phoneSeg, stats.phoneSegCount, std::span<const AdaptSeg>(run.phones.get(), 1));
  if (run.models) setArray(stats.modelSeg, stats.modelSegCount, std::span<const AdaptSeg>(run.models.get(), 1));
}

AdaptRC cleanFeatureRecord(Run& run) {
  keepSegmentations(run);
  TriggerEnrollData& enrollment = run.enrollment;
  // The contents of each feature record are released before the resize drops the records
  // themselves. A null list is walked as empty, whatever its count says.
  for (TriggerFeat& feat : std::span(enrollment.feats, enrollment.feats ? enrollment.featCount : 0))
    noiseFeatFree(&feat);
  resizeArray(enrollment.feats, enrollment.featCount, 0);
  TriggerFeat& clean = allocateArray(enrollment.feats, enrollment.featCount, 1).front();
  return enrollment::storeFeatures(run, run.features, run.rows, clean);
}

// Moves the bounds from the recording's origin to that of the stored window. With the window
// starting at 29 and chopF 112, a phrase at 50-120 becomes 21-91, and energy bounds at 40-150
// become 11-112 because the end is capped. An energy begin outside the window becomes 0.
void finalStatistics(Run& run) {
  TriggerEnrollStats& stats = run.stats();
  const uint32_t b = run.beginFrameOffset;
  stats.speechBeginFramePhn = run.phraseBegin - b;
  stats.speechEndFramePhn = run.phraseEnd - b;
  stats.speechEndFrameOffset = run.chopF;
  stats.speechBeginFrameEnrgy = run.energyBegin > b && run.energyBegin - b < run.chopF ? run.energyBegin - b : 0;
  stats.speechEndFrameEnrgy = run.energyEnd > b ? std::min(run.energyEnd - b, run.chopF) : 0;
  if (Adapt_tracing(run.adapt)) {
    printOut("REVISED BEGIN AND END TIMES:\n");
    traceBounds(run, stats.speechBeginFrameEnrgy, stats.speechEndFrameEnrgy);
    printOut("\n");
  }
}

AdaptRC enroll(Run& run) {
  const TriggerEnrollInput& input = run.input;
  const bool trace = Adapt_tracing(run.adapt);
  if (trace) {
    // Only a recog with phoneme recognition data would align by phonemes, and this library builds none.
    const bool byPhonemes = !marked(input.reserved) && run.recog.recogType != kRecogNoPhonemeAlignment;
    printOut("RESERVED: '%s', %d\n", textOrEmpty(input.reserved), byPhonemes ? 1 : 0);
    printOut("Adding enrollment length %u to internal data structures\n", input.sampleCount);
    printOut("\toffset     = %.2f ms\n", static_cast<double>(run.param(enrollment::kMarginMs, 210)));
    printOut("\tdBA filter = %hu\n", static_cast<uint16_t>(run.param(enrollment::kDbaFilter, 2)));
  }
  const FeatureOb* object = run.recog.featureOb.get();
  // A zero samplesPerFrame has to stop here, since later steps divide by it.
  if (!object || object->type == FeatureType{} || object->samplesPerFrame == 0) {
    return Adapt_fail(run.adapt, kAdaptMissing, "addTriggerEnrollment(): feature object NULL or invalid");
  }
  // Rate and period are stored in steps of 1/512: 8192000 stands for 16000 Hz and 5120 for 10 ms.
  run.rate = static_cast<float>(object->sampleRateQ9 / 512.0);
  run.frameMs = static_cast<float>(object->framePeriodQ9 / 512.0);
  run.spf = object->samplesPerFrame;
  if (const AdaptRC code = convert(run)) return code;
  trimStart(run);
  if ((run.param(kEnrollDoSpeechDetect, 0) & enrollment::kCutWithDetector) != 0) {
    if (const AdaptRC code = cutWithDetector(run)) return code;
  }
  // The weighted copy is made after the cuts so that it matches the trimmed samples. Only
  // energyBounds listens to it; the features below come from the plain samples.
  if (run.param(enrollment::kDbaFilter, 2) != 0) {
    if (trace) printOut("\nApplying dBA filter to input waveform!\n\n");
    // A rate that the weighting does not have leaves the recording unfiltered.
    run.filtered = filterdba(run.samples, static_cast<uint32_t>(run.rate), 1);
  }
  if (const AdaptRC code = enrollment::computeFeatures(run, run.samples, run.features, &run.rows)) return code;
  run.frames = run.features.frameCount;
  // convert could only estimate the frames from the sample count. This tests the number that the
  // front end really gave.
  if (run.frames == 0 || run.frames > kMostFrames) return tooShort(run.adapt);
  if (const AdaptRC code = energyBounds(run)) return code;
  // For other task types the segmentations stay null and the phrase bounds keep their initial
  // values in the Run.
  if (run.taskType == kAdaptTriggerTask) {
    if (const AdaptRC code = alignBySearch(run)) return code;
  }
  scoresAndTime(run);
  if (const AdaptRC code = reconcileBounds(run)) return code;
  marginsAndCut(run);
  if (const AdaptRC code = clippingAndAudio(run)) return code;
  if (const AdaptRC code = cleanFeatureRecord(run)) return code;
  // This must follow cleanFeatureRecord, which empties the feature list before storing the clean
  // frames.
  if (const AdaptRC code = enrollment::addNoisyCopies(run)) return code;
  finalStatistics(run);
  return kAdaptOk;
}

// Frees every feature and statistics record, with their texts, audio and segmentations.
void emptyRecord(TriggerEnrollData& enrollment) {
  resizeArray(enrollment.feats, enrollment.featCount, 0);
  resizeArray(enrollment.stats, enrollment.statsCount, 0);
}

}  // namespace

AdaptRC addTriggerEnrollment(adaptObject* adapt, int32_t taskType, TriggerTask* task, Recog* recog,
                             const TriggerEnrollSettings* settings, const TriggerEnrollInput* input,
                             TriggerEnrollData* enrollment) {
  if (!adapt || !task || !recog || !input || !enrollment) {
    return Adapt_fail(adapt, kAdaptMissing, "called addTriggerEnrollment() with NULL pointer(s)");
  }
  // The steps write through run.stats() from the conversion on, so a statistics record has to
  // exist before the run begins.
  if (enrollment->statsCount == 0 || !enrollment->stats) allocateArray(enrollment->stats, enrollment->statsCount, 1);
  Run run{adapt, *task, *recog, settings, *input, *enrollment};
  run.taskType = taskType;
  // The verbosity is put back on success and failure alike, so a change made during the run does
  // not outlast the call.
  const int16_t verbosity = adapt->verbosity;
  const AdaptRC code = enroll(run);
  adapt->verbosity = verbosity;
  if (code != kAdaptOk) emptyRecord(*enrollment);
  return code;
}

AdaptRC adaptSpeech_getFeats(adaptObject* adapt, const FeatureOb* object, std::span<const int16_t> samples,
                             FeatureFrames& frames, bool prime) {
  // Clearing first means that a failure here leaves no frames from an earlier call.
  frames = {};
  if (!object || !object->objectC)
    return Adapt_fail(adapt, kAdaptMissing, "called adaptSpeech_getFeats() with NULL pointer(s)");
  return featureFramesOf(adapt, *object->objectC, samples, prime ? Priming::Prime : Priming::None, frames);
}

}  // namespace vrn
