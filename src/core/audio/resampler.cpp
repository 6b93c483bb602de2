// A polyphase resampler: a sinc low-pass under a Gaussian window, sampled once for each of the fractional positions at
// which output samples fall between input samples.
#include "core/audio/resampler.h"

#include <cmath>
#include <numbers>
#include <numeric>
#include <optional>

#include "core/base/arithmetic.h"
#include "core/util/rounding.h"

namespace vrn {
namespace {

constexpr double kTapsAtEqualRates = 162;
constexpr double kMaxTaps = 2048;
constexpr double kCutOff = 0.461;  // Both as fractions of the lower rate.
constexpr double kTransitionWidth = 0.0116;
constexpr double kGain = 0.8;

struct Design {
  uint64_t up = 1;  // There are `up` output samples to `down` input samples.
  uint64_t down = 1;
  size_t taps = 0;
  double cutOff = kCutOff;  // Both as fractions of the input's rate.
  double width = kTransitionWidth;
};

std::optional<Design> designFilter(int sourceRate, int targetRate) {
  Design design;
  if (sourceRate > 0 && targetRate > 0) {
    const int common = std::gcd(sourceRate, targetRate);
    design.up = targetRate / common;
    design.down = sourceRate / common;
  }
  const auto up = static_cast<double>(design.up);
  const auto down = static_cast<double>(design.down);
  const double taps = std::trunc(kTapsAtEqualRates * (up > down ? up / down : down / up));
  if (taps > kMaxTaps) return std::nullopt;
  design.taps = static_cast<size_t>(taps);
  if (up <= down) {
    design.cutOff *= up / down;
    design.width *= up / down;
  }
  return design;
}

// The impulse response at a distance of so many input samples.
float response(const Design& design, double distance) {
  const double angle = 2 * std::numbers::pi * design.cutOff * distance;
  const double sinc = angle == 0 ? 1 : std::sin(angle) / angle;
  const double spread = 2 * design.width * distance;
  return static_cast<float>(kGain * 2 * design.cutOff * sinc * std::exp(-std::numbers::pi * spread * spread));
}

void fillPhase(const Design& design, uint64_t phase, std::span<float> coefficients) {
  const double fraction = static_cast<double>(phase * design.down % design.up) / static_cast<double>(design.up);
  const double centre = fraction + static_cast<double>(design.taps - 1) / 2;
  for (size_t tap = 0; tap < design.taps; ++tap)
    coefficients[tap] = response(design, centre - static_cast<double>(tap));
}

// Silence surrounds the input, in which `first` is the place of the first tap.
int16_t filterAt(std::span<const int16_t> input, int64_t first, std::span<const float> coefficients) {
  const int64_t end = std::min<int64_t>(std::ssize(coefficients), std::ssize(input) - first);
  double sum = 0;
  for (int64_t tap = std::max<int64_t>(0, -first); tap < end; ++tap) {
    sum += input[first + tap] * static_cast<double>(coefficients[tap]);
  }
  return saturate16(roundHalfUp(sum));
}

// Goes phase by phase, so that one row of coefficients is all that is ever held, whatever the two rates.
void resample(const Design& design, std::span<const int16_t> input, std::span<int16_t> output) {
  Vector<float> coefficients(design.taps);
  const auto halfLength = static_cast<int64_t>(design.taps / 2);
  for (uint64_t phase = 0; phase < std::min<uint64_t>(design.up, output.size()); ++phase) {
    fillPhase(design, phase, coefficients);
    for (uint64_t i = phase; i < output.size(); i += design.up) {
      output[i] = filterAt(input, static_cast<int64_t>(i * design.down / design.up) - halfLength, coefficients);
    }
  }
}

Status refuse(std::string_view reason) { return {DataFlowRC::Failed, reason}; }

}  // namespace

StatusOr<RecordPtr<WaveRecord>> convertSampleRate(const WaveRecord& wave, int targetRate) {
  constexpr std::string_view kImpossible = "I'm stumped by that conversion. Sorry!";
  const std::span input = arrayOf(wave.samples, wave.sampleCount);
  const std::span header = arrayOf(wave.header, wave.headerCount);
  if (header.empty() || input.size() > INT32_MAX) return refuse(kImpossible);
  if (header.size() > kWaveHeaderChannels && header[kWaveHeaderChannels] > 1) {
    return refuse("Unable to convert stereo files. Sorry!");
  }

  RecordPtr<WaveRecord> converted = newRecord<WaveRecord>();
  const int sourceRate = saturate32(header[kWaveHeaderRate]);
  if (sourceRate == targetRate) {
    setArray(converted->samples, converted->sampleCount, input);
    setArray(converted->header, converted->headerCount, header);
    return converted;
  }

  const std::optional<Design> design = designFilter(sourceRate, targetRate);
  if (!design) return refuse(kImpossible);
  const uint64_t count = (input.size() * design->up + design->down / 2) / design->down;
  if (count > INT32_MAX) return refuse(kImpossible);

  const std::span newHeader = allocateArray(converted->header, converted->headerCount, kWaveHeaderEntries);
  newHeader[kWaveHeaderRate] = static_cast<float>(targetRate);
  newHeader[kWaveHeaderSpare] = header.size() > kWaveHeaderSpare ? header[kWaveHeaderSpare] : 0;
  newHeader[kWaveHeaderChannels] = 1;
  resample(*design, input, allocateArray(converted->samples, converted->sampleCount, count));
  return converted;
}

RecordPtr<WaveRecord> waveSampleConvert(GS_Result* result, const WaveRecord& wave, int targetRate) {
  StatusOr<RecordPtr<WaveRecord>> converted = convertSampleRate(wave, targetRate);
  if (converted.ok()) return *std::move(converted);
  GS_ResultAppend(result, {converted.status().message()});
  return nullptr;
}

}  // namespace vrn
