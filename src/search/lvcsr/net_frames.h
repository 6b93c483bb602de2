// Frames of scores from the acoustic nets: sources that run a net on one frame of features, and feeders that push a
// whole stretch of frames through them. A net with more outputs than the search has acoustic states scores the extra
// models with them too; one with more outputs than the search has models is refused.
#pragma once

#include <span>

#include "nn/engine/cnn.h"
#include "nn/engine/dnn.h"
#include "search/lvcsr/search.h"

namespace vrn {

// A deep net on features of the given vector type: Q12 int16 for zarn_fill_scores_dnn, floats for
// zarn_fill_scores_dnn_vector. The frame's features are set before each push; the net writes Q10 scores.
class DnnScoreFill final : public FrameSource {
 public:
  DnnScoreFill(DnnNet& net, DnnVectorType input) : net_(net), input_(input) {}
  void setFrame(const void* features) { features_ = features; }
  uint32_t outputs() const override { return dnnGetNumOutputs(net_); }
  void fill(std::span<int16_t> scores, std::span<const uint8_t> mask) override;
  bool scoresExtraModels() const override { return true; }

 private:
  DnnNet& net_;
  DnnVectorType input_;
  const void* features_ = nullptr;
};

// The three-layer net runtime on Q12 features.
class CnnScoreFill final : public FrameSource {
 public:
  explicit CnnScoreFill(CnnNet& net) : net_(net) {}
  void setFrame(const int16_t* features) { features_ = features; }
  uint32_t outputs() const override { return static_cast<uint32_t>(net_.outputCount()); }
  void fill(std::span<int16_t> scores, std::span<const uint8_t> mask) override;
  bool scoresExtraModels() const override { return true; }

 private:
  CnnNet& net_;
  const int16_t* features_ = nullptr;
};

// The nets that may score a search: the deep net when there is one, else the three-layer runtime.
struct ScoreNets {
  DnnNet* dnn = nullptr;
  CnnNet* cnn = nullptr;
};

// Pushes each frame of Q12 features in order; stops at the first failure and answers it. BadParameters, and nothing
// pushed, without a net.
ZarnStatus pushNetFrames(zarn_search& search, const ScoreNets& nets, std::span<const int16_t* const> frames);
// Pushes each row of float features, `dimension` values apart, through the deep net; BadParameters without a deep
// net or for rows shorter than its input.
ZarnStatus pushFeatureRows(zarn_search& search, const ScoreNets& nets, std::span<const float> matrix, size_t dimension);
// The same as codes: 0x13000000 for BadParameters.
ZarnCode zarn_search_push_frames_net(zarn_search& search, const ScoreNets& nets,
                                     std::span<const int16_t* const> frames);
ZarnCode zarn_search_push_matrix(zarn_search& search, const ScoreNets& nets, std::span<const float> matrix,
                                 size_t dimension);

}  // namespace vrn
