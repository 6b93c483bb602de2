// The voice-activity core, step by step and with tables of its own. The library has to match it bit for bit.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace vrn::test {

class PlainVad {
 public:
  using Int = int64_t;
  using Ints = std::vector<Int>;

  explicit PlainVad(int mode) : mode_(mode) {}

  bool isSpeech(size_t rate, std::span<const int16_t> frame);

  // Gaussian k of band b has the index b + 6k.
  std::array<Int, 5> model(size_t g) const {
    return {noiseMeans_[g], noiseDeviations_[g], speechMeans_[g], speechDeviations_[g], medians_[g % 6]};
  }

 private:
  std::pair<Ints, Ints> split(const Ints& input, int stage);
  Ints featuresOf(const Ints& frame, Int& total);
  Int trackMinimum(int band, Int x);
  bool decide(const Ints& features, size_t length);
  void separate(int band);

  int mode_;
  Int frames_ = 0, hangOver_ = 0, run_ = 0;
  Int downsampling_[2]{}, splits_[5][2]{}, highPass_[4]{};
  Ints noiseMeans_{6738, 4892, 7065, 6715, 6771, 3369, 7646, 3863, 7820, 7266, 5020, 4362};
  Ints speechMeans_{8306, 10085, 10078, 11823, 11843, 6309, 9473, 9571, 10879, 7581, 8180, 7483};
  Ints noiseDeviations_{378, 1064, 493, 582, 688, 593, 474, 697, 475, 688, 421, 455};
  Ints speechDeviations_{555, 505, 567, 524, 585, 1231, 509, 828, 492, 1540, 1079, 850};
  Ints medians_ = Ints(6, 1600);
  using Minima = std::vector<std::pair<Int, Int>>;  // Value and age.
  std::vector<Minima> minima_{6, Minima(16, {10000, 0})};
};

}  // namespace vrn::test
