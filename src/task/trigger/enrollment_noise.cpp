// The noisy copies of an enrollment: for each noise of the settings and each of its levels, the recording with the
// noise mixed in, or played in rooms with one to three noises, each copy stored as one more feature record.
#include <cmath>

#include "core/base/console.h"
#include "dsp/fixed/random.h"
#include "enroll/a_weighting.h"
#include "enroll/noise_mixing.h"
#include "enroll/wave_level.h"
#include "task/base/shared_data.h"
#include "task/data/enrollment_records.h"
#include "task/trigger/enrollment_run.h"
#include "task/trigger/shared_objects.h"

namespace vrn::enrollment {
namespace {

constexpr int32_t kNoNoiseLevelQ10 = 81920;  // 80 dB and above: rooms without noise.
constexpr uint16_t kResponseRows = 4;        // The speech's response, then one for each of up to three noises.
constexpr double kLowestTargetDb = 35;
constexpr double kHighestTargetDb = 75;

// Sets the verbosity for one level and restores it, also when the level fails.
class QuietLevel {
 public:
  // The old verbosity is saved in the initializer list, before the body can set it to 0. The
  // object must not outlive the adapt object, which it refers to by pointer.
  QuietLevel(adaptObject* adapt, bool quiet) : adapt_(adapt), saved_(adapt->verbosity) {
    if (quiet) adapt->verbosity = 0;
  }
  ~QuietLevel() { adapt_->verbosity = saved_; }
  // Not copyable, because each copy would write the saved verbosity back at its own end of life.
  QuietLevel(const QuietLevel&) = delete;
  QuietLevel& operator=(const QuietLevel&) = delete;

 private:
  adaptObject* adapt_;
  int16_t saved_;
};

// One noise recording as the mixing functions use it. `samples` only views the shared recording,
// while `filtered` owns its values and is empty when the filter gave no result.
struct Noise {
  std::span<const int16_t> samples;
  std::optional<Vector<int16_t>> filtered;
};

// The range that target levels are drawn from; both 0 or a short list mean 35 to 75 dB.
std::pair<double, double> targetRange(const Run& run) {
  const std::optional<uint32_t> lowest = run.taskParam(kEnrollMinDb);
  const std::optional<uint32_t> highest = run.taskParam(kEnrollMaxDb);
  // The defaults apply only when both bounds are 0 or either is absent; 0 and 60 are taken as
  // given.
  if (!lowest || !highest || (*lowest == 0 && *highest == 0)) return {kLowestTargetDb, kHighestTargetDb};
  // The parameters are stored unsigned, so they go through a signed type first: 4294967286 is read
  // as -10 dB.
  return {static_cast<int32_t>(*lowest), static_cast<int32_t>(*highest)};
}

AdaptRC appendCopy(Run& run, std::span<const int16_t> noisy) {
  FeatureFrames features;
  Vector<const int16_t*> rows;
  // Features are computed before the array grows, so a recording that fails here adds no entry to
  // the enrollment.
  if (const AdaptRC code = computeFeatures(run, noisy, features, &rows)) return code;
  TriggerEnrollData& enrollment = run.enrollment;
  // Growing can move the array, so the reference is taken from the resized one and used at once.
  TriggerFeat& feat = resizeArray(enrollment.feats, enrollment.featCount, enrollment.featCount + 1).back();
  return storeFeatures(run, features, rows, feat);
}

// The span that noise is measured over: the phrase, or from this task level on the energy bounds.
std::pair<uint32_t, uint32_t> speechFrames(const Run& run) {
  if (run.task.taskLevel < kTrimTaskLevel) return {run.phraseBegin, run.phraseEnd};
  return {run.energyBegin, run.energyEnd};
}

AdaptRC mixSimply(Run& run, const Noise& noise, int32_t level, Vector<int16_t>& noisy) {
  const auto [begin, end] = speechFrames(run);
  uint16_t begins[1] = {static_cast<uint16_t>(begin)};
  uint16_t ends[1] = {static_cast<uint16_t>(end)};
  int16_t ids[1] = {0};
  int32_t scores[1] = {0};
  // A segmentation with a single segment, the speech. It points into the local arrays above and is
  // valid only during this call.
  const AdaptSeg span{1, begins, ends, ids, scores};
  // From the trim level on the sample offset is passed doubled, so 160 becomes 320; below that
  // level -1 is passed instead.
  const int64_t offset = run.task.taskLevel >= kTrimTaskLevel ? 2 * int64_t{run.offsetSamples} : -1;
  const std::span<const int16_t> filteredNoise =
      noise.filtered ? std::span<const int16_t>(*noise.filtered) : std::span<const int16_t>{};
  const std::span<const int16_t> filteredSpeech =
      run.filtered ? std::span<const int16_t>(*run.filtered) : std::span<const int16_t>{};
  return noisyWav(run.adapt, run.samples, noise.samples, filteredNoise, level, offset, static_cast<uint32_t>(run.rate),
                  run.spf, &span, noisy, filteredSpeech);
}

struct Thresholds {
  uint16_t oneNoise = 0;  // Per mille.
  uint16_t twoNoises = 0;
};

// One copy of a room: response m - 1 of the level's specification, with noises as the generator chooses.
AdaptRC mixInRoom(Run& run, const Noise& noise, int32_t level, const ReverbSpec& spec, uint32_t m,
                  const Thresholds& thresholds, RandomGenerator& random, Vector<int16_t>& noisy) {
  uint16_t noises = 0;
  // At 80 dB or more no noise is chosen and no random value is drawn, so the target level drawn
  // later comes from an earlier place in the sequence.
  if (level < kNoNoiseLevelQ10) {
    // With thresholds 500 and 300, a first draw of 499 gives one noise. A first draw of 500 leads
    // to a second draw, where 300 still gives two noises and 301 gives three.
    if (randNext(random) % 1000 < thresholds.oneNoise) {
      noises = 1;
    } else {
      noises = randNext(random) % 1000 <= thresholds.twoNoises ? 2 : 3;
    }
  }
  Vector<Vector<int16_t>> segments;
  if (const AdaptRC code = pickNoiseSegments(run.adapt, noise.samples, run.samples, level, noises, segments)) {
    return code;
  }
  const auto [begin, end] = speechFrames(run);
  // Frames become sample positions: at 160 samples per frame, frames 50 to 120 are samples 8000 to
  // 19200.
  const SpeechSpan span{run.spf * begin, run.spf * end};
  // Copy 0 is the one without a room, so room copies count from 1 and tables from 0.
  const ArrayS2D& table = spec.elements[m - 1];
  // The size is worked out in 64 bits so that a large row length cannot wrap and pass the test.
  // The slices below rely on all four rows being present.
  if (table.dimensions[0] != kResponseRows ||
      !arrayHolds(table.values, table.count, uint64_t{kResponseRows} * table.dimensions[1])) {
    return Adapt_fail(run.adapt, kAdaptInternal,
                      "addTriggerEnrollment(): impulse response table %u has %u rows, not %u", m - 1,
                      table.dimensions[0], kResponseRows);
  }
  const std::span<const int16_t> values(table.values, table.count);
  const size_t length = table.dimensions[1];
  // The rows lie one after another. With length 1000 the speech response takes values 0 to 999 and
  // the first noise's response 1000 to 1999. Only as many noise rows as there are chosen noises
  // are passed on.
  const std::span<const int16_t> rows[3] = {values.subspan(length, length), values.subspan(2 * length, length),
                                            values.subspan(3 * length, length)};
  std::optional<Vector<int16_t>> mixed =
      addNoiseAndReverb(run.samples, static_cast<uint32_t>(run.rate), segments, noises,
                        static_cast<float>(level / 1024.0), span, values.first(length), std::span(rows, noises));
  if (!mixed) return Adapt_fail(run.adapt, kAdaptInternal, "addTriggerEnrollment(): error adding noise and reverb");
  noisy = std::move(*mixed);
  return kAdaptOk;
}

AdaptRC addRoomCopies(Run& run, const Noise& noise, int32_t level, const ReverbSpec& spec, Thresholds& thresholds) {
  // The thresholds are needed for room copies only, so a specification without rooms neither reads
  // its values nor needs tables.
  if (spec.elementCount > 0) {
    if (!spec.elements)
      return Adapt_fail(run.adapt, kAdaptInternal, "addTriggerEnrollment(): reverb specification without tables");
    thresholds = {spec.values[1], spec.values[2]};
  }
  const auto [lowest, highest] = targetRange(run);
  // The bound is inclusive: three rooms give four copies, the plain mix first, and no rooms still
  // give one.
  for (uint32_t m = 0; m <= spec.elementCount; ++m) {
    Vector<uint32_t> hashes;
    // The seed comes from the recording itself, the level and the copy number. The same enrollment
    // therefore gives the same copies again, while the copies of one level draw from differently
    // seeded generators.
    if (getWaveHash(run.samples.data(), static_cast<uint32_t>(run.samples.size()), level + static_cast<int32_t>(m), 3,
                    hashes) != kAdaptOk) {
      return Adapt_fail(run.adapt, kAdaptInternal, "error getting wave hash");
    }
    const Owned<RandomGenerator> random = randCreate(static_cast<int32_t>(hashes[0]));
    randNext(*random);  // The first value is not used.
    Vector<int16_t> noisy;
    // Both ways of mixing fill `noisy`, but only the room mix draws from the generator, which
    // moves the target draw below further along the sequence.
    const AdaptRC code = m == 0 ? mixSimply(run, noise, level, noisy)
                                : mixInRoom(run, noise, level, spec, m, thresholds, *random, noisy);
    if (code != kAdaptOk) return code;
    // Spreads the draw over the range: with 35 to 75 dB, a draw of half the modulus gives 35 + 0.5
    // * 40 = 55 dB.
    const double target = lowest + randNext(*random) * (highest - lowest) / kRandomModulus;
    // The record points at the samples of `noisy`, so the vector must not be resized while it is
    // in use. Normalizing has to come before appendCopy, which computes the features from the same
    // samples.
    WaveRecord wave{static_cast<uint32_t>(noisy.size()), noisy.data(), 0, nullptr};
    waveNormalizeLevel(wave, static_cast<float>(target), 0, wave.sampleCount, 0.0F, 1, true);
    if (const AdaptRC appended = appendCopy(run, noisy)) return appended;
  }
  return kAdaptOk;
}

// A single room at any level of any noise is enough, and it decides the path for all noises of the
// settings.
bool anyRoom(const TriggerEnrollSettings& settings) {
  for (const NoiseLevels& noise : arrayOf(settings.noiseLevels, settings.noiseWaveCount)) {
    for (const ReverbSpec& spec : arrayOf(noise.reverbs, noise.levelCount)) {
      if (spec.elementCount > 0) return true;
    }
  }
  return false;
}

}  // namespace

// Works through the noises and their levels in order and stops at the first failure; copies stored
// until then stay in the enrollment. Two noises with three levels and two rooms each give 2 * 3 *
// (1 + 2) = 18 copies, and the simple path gives 6 for the same noises and levels without rooms.
AdaptRC addNoisyCopies(Run& run) {
  if (!run.settings || run.settings->noiseWaveCount == 0) return kAdaptOk;
  const TriggerEnrollSettings& settings = *run.settings;
  if (!settings.noiseWaveSharedIndexes || !settings.noiseLevels) {
    return Adapt_fail(run.adapt, kAdaptInternal, "addTriggerEnrollment(): noise list without its entries");
  }
  // The simple path stores the mix at the level it comes out with. The other path also brings each
  // copy to a drawn target level, even for a level that has no rooms.
  const bool simple = !anyRoom(settings) && run.recog.svMethod < 2 && run.task.taskLevel < kTrimTaskLevel;
  Thresholds thresholds;
  for (uint32_t i = 0; i < settings.noiseWaveCount; ++i) {
    const uint32_t index = settings.noiseWaveSharedIndexes[i];
    if (index >= run.adapt->shared.size())
      return Adapt_fail(run.adapt, kAdaptNotFound, "noiseWav has invalid shared index");
    // The type is checked before the object is fetched as a noise wave, so an index that leads to
    // another kind of shared object is reported as a mismatch.
    const WaveRecord* wave =
        run.adapt->shared[index].type == kSharedNoiseWave ? sharedNoiseWave(*run.adapt, index) : nullptr;
    if (!wave) return Adapt_fail(run.adapt, kAdaptNotFound, "noiseWav has type mismatch");
    Noise noise{arrayOf(wave->samples, wave->sampleCount), std::nullopt};
    // Filtered once per noise and reused for all of its levels.
    noise.filtered = filterdba(noise.samples, static_cast<uint32_t>(run.rate), 1);
    const NoiseLevels& levels = settings.noiseLevels[i];
    // Levels and reverb specifications run in parallel, one of each per level. A noise with no
    // levels passes and adds nothing.
    if (!arrayHolds(levels.levels, levels.levelCount, levels.levelCount) ||
        (!levels.reverbs && levels.levelCount != 0)) {
      return Adapt_fail(run.adapt, kAdaptInternal, "addTriggerEnrollment(): noise levels without their entries");
    }
    for (uint32_t k = 0; k < levels.levelCount; ++k) {
      const auto level = static_cast<int32_t>(levels.levels[k]);
      if (Adapt_tracing(run.adapt)) {
        printOut("Adding noise with noise wav idx %u, ", i);
        printOut("noise level idx %u = %.2f\n", k, level / 1024.0);
        if (k > 0) {
          const auto [begin, end] = speechFrames(run);
          printOut("\tadding noise, speech from %d to %d\n", static_cast<int>(begin), static_cast<int>(end));
        }
      }
      // Only the first level of each noise runs at the caller's verbosity. The object is made
      // after the trace lines above, so they are still printed for later levels, and it lasts
      // until the end of this pass, also on an early return.
      const QuietLevel quiet(run.adapt, k > 0);
      if (simple) {
        Vector<int16_t> noisy;
        if (const AdaptRC code = mixSimply(run, noise, level, noisy)) return code;
        if (const AdaptRC code = appendCopy(run, noisy)) return code;
      } else if (const AdaptRC code = addRoomCopies(run, noise, level, levels.reverbs[k], thresholds)) {
        return code;
      }
    }
  }
  return kAdaptOk;
}

}  // namespace vrn::enrollment
