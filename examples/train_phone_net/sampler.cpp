#include "train_phone_net/sampler.h"

#include <numeric>

#include "train_phone_net/parallel.h"

namespace vrn::examples {
namespace {

using Input = std::array<float, kInputs>;

// Of the frames at the edges of phones, those that train the states for an unknown neighbour.
constexpr float kAnyNeighbourShare = 0.15F;

// Of the scenes, those made of recorded speech, if there is any. There is much less of it than of synthetic speech, but
// only its speakers are real.
constexpr float kRecordedShare = 0.3F;

// Common states are thinned out to the square root of their share, which leaves more of the training for the rare.
// Each utterance counts as often as it is drawn.
std::vector<float> keepChancesFor(const Corpus& corpus, float recordedWeight, float syntheticWeight) {
  constexpr float kStep = kShiftMs / 1000;
  constexpr float kKeptWhole = 0.3F;  // States with no more than this share of the mean count keep every frame.
  std::vector<float> counts(stateCount(), 1);
  for (const Utterance& utterance : corpus) {
    const float weight = utterance.voice->synthesiser == Synthesiser::Recording ? recordedWeight : syntheticWeight;
    for (size_t i = 0; i < utterance.samples.size() / (kStep * kSampleRate); ++i) {
      const uint16_t state = utterance.stateAt(static_cast<float>(i) * kStep);
      counts[state] += weight * (1 - kAnyNeighbourShare);
      counts[withAnyNeighbour(state)] += weight * kAnyNeighbourShare;
    }
  }
  const float limit =
      kKeptWhole * std::accumulate(counts.begin(), counts.end(), 0.0F) / static_cast<float>(counts.size());
  for (float& count : counts) count = std::sqrt(limit / count);
  return counts;
}

Input inputAround(const Spectrogram& frames, size_t centre) {
  Input input;
  auto* next = input.begin();
  for (const int offset : kOffsets) {
    const ptrdiff_t index = std::clamp<ptrdiff_t>(static_cast<ptrdiff_t>(centre) + offset, 0, std::ssize(frames) - 1);
    next = std::ranges::copy(frames[index].bands, next).out;
  }
  return input;
}

// Hides some neighbouring bands and frames, so that the net comes to depend on none.
void hideParts(Input& input, Random& random) {
  constexpr size_t kMostBands = 7, kMostFrames = 2;
  const size_t bands = random.below(kMostBands + 1), firstBand = random.below(kBands - bands + 1);
  for (size_t frame = 0; frame < kOffsets.size(); ++frame)
    std::fill_n(input.data() + frame * kBands + firstBand, bands, 0.0F);
  const size_t frames = random.below(kMostFrames + 1), firstFrame = random.below(kOffsets.size() - frames + 1);
  std::fill_n(input.data() + firstFrame * kBands, frames * kBands, 0.0F);
}

}  // namespace

RecordPtr<fcontextObC> makeContext() {
  RecordPtr<fcontextObC> context = fcontextDefCreate(kBands, -kOffsets.front(), kOffsets.back());
  uint64_t kept = 0;
  for (const int offset : kOffsets) kept |= uint64_t{1} << (offset - kOffsets.front());
  fcontextDefAddOp(*context, ContextOpType::KeepFrames, kept);
  return context;
}

void removeLevel(std::span<float, kInputs> input) {
  constexpr float kColourShare = 0.5F;
  std::array<float, kBands> means{};
  for (size_t first = 0; first < kInputs; first += kBands) {
    for (size_t band = 0; band < kBands; ++band) means[band] += input[first + band] * (1.0F / kOffsets.size());
  }
  const float level = std::accumulate(means.begin(), means.end(), 0.0F) / kBands;
  for (size_t first = 0; first < kInputs; first += kBands) {
    for (size_t band = 0; band < kBands; ++band) input[first + band] -= level + kColourShare * (means[band] - level);
  }
}

Sampler::Sampler(const Corpus& corpus, const FbankConstants& filterBank) : corpus_(corpus), filterBank_(filterBank) {
  for (size_t i = 0; i < corpus.size(); ++i) {
    (corpus[i].voice->synthesiser == Synthesiser::Recording ? recorded_ : synthetic_).push_back(i);
  }
  const auto weightOf = [&](size_t group, float share) {
    return group == 0 || group == corpus.size() ? 1
                                                : share * static_cast<float>(corpus.size()) / static_cast<float>(group);
  };
  keepChances_ = keepChancesFor(corpus, weightOf(recorded_.size(), kRecordedShare),
                                weightOf(synthetic_.size(), 1 - kRecordedShare));
}

const Utterance& Sampler::pick(Random& random) const {
  const bool recorded = !recorded_.empty() && (synthetic_.empty() || random.chance(kRecordedShare));
  return corpus_[random.pick(recorded ? recorded_ : synthetic_)];
}

void Sampler::draw(size_t count, unsigned threads, const Random& random, DnnTrainData& samples) const {
  constexpr size_t kPiece = 10000;
  samples.count = count;
  samples.dim = kInputs;
  samples.int16Rows.resize(count * kInputs);
  samples.labels.resize(count);
  forEachInParallel(divideRoundingUp(count, kPiece), threads, [&](size_t piece) {
    const size_t first = piece * kPiece, size = std::min(kPiece, count - first);
    fill(std::span(samples.int16Rows).subspan(first * kInputs, size * kInputs),
         std::span(samples.labels).subspan(first, size), random.fork(piece));
  });
}

void Sampler::fill(std::span<int16_t> rows, std::span<int16_t> labels, Random random) const {
  constexpr int kUsesOfScene = 3;  // A scene costs more than a distortion.
  const auto toFeature = [](float level) {
    return static_cast<int16_t>(std::min<float>(std::max<float>(level * kFeatureScale, INT16_MIN), INT16_MAX));
  };
  Spectrogram heard;
  for (size_t done = 0, use = 0; done < labels.size(); ++use) {
    if (use % kUsesOfScene == 0) {
      const Utterance& utterance = pick(random);
      heard = analyse(filterBank_, makeScene(utterance, corpus_, random), utterance);
    }
    Spectrogram frames = heard;
    distort(frames, random);
    for (size_t i = 0; i < frames.size() && done < labels.size(); ++i) {
      const uint16_t state = random.chance(kAnyNeighbourShare) ? withAnyNeighbour(frames[i].state) : frames[i].state;
      if (!random.chance(keepChances_[state])) continue;
      Input input = inputAround(frames, i);
      removeLevel(input);
      hideParts(input, random);
      std::ranges::transform(input, &rows[done * kInputs], toFeature);
      labels[done++] = static_cast<int16_t>(state);
    }
  }
}

}  // namespace vrn::examples
