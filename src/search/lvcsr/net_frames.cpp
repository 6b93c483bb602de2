#include "search/lvcsr/net_frames.h"

namespace vrn {

void DnnScoreFill::fill(std::span<int16_t> scores, std::span<const uint8_t> mask) {
  // The vector types are fixed, and the search's mask has a byte for each of its models, of which the net scores no
  // more than it has.
  static_cast<void>(dnnThink(net_, {input_, features_}, {DnnVectorType::Fixed, scores.data()}, mask));
}

void CnnScoreFill::fill(std::span<int16_t> scores, std::span<const uint8_t> mask) {
  cnnThink(net_, {features_, net_.inputCount()}, scores, mask.first(std::min(mask.size(), scores.size())));
}

namespace {

// Sets each frame into the source and pushes it; stops at the first failure.
template <typename Source>
ZarnStatus pushEach(zarn_search& search, Source& source, std::span<const int16_t* const> frames) {
  for (const int16_t* frame : frames) {
    source.setFrame(frame);
    VRN_TRY(pushFrame(search, source));
  }
  return {};
}

}  // namespace

ZarnStatus pushNetFrames(zarn_search& search, const ScoreNets& nets, std::span<const int16_t* const> frames) {
  if (nets.dnn) {
    DnnScoreFill source(*nets.dnn, DnnVectorType::Fixed);
    return pushEach(search, source, frames);
  }
  if (nets.cnn) {
    CnnScoreFill source(*nets.cnn);
    return pushEach(search, source, frames);
  }
  return ZarnStatus(zarnError(ZarnKind::BadParameters), "LVCSR search: no net to score the frames");
}

ZarnStatus pushFeatureRows(zarn_search& search, const ScoreNets& nets, std::span<const float> matrix,
                           size_t dimension) {
  if (!nets.dnn) return ZarnStatus(zarnError(ZarnKind::BadParameters), "LVCSR search: no deep net to score the rows");
  // A row shorter than the net's input would be read past.
  if (dimension < nets.dnn->inputCount()) {
    return ZarnStatus::describe(zarnError(ZarnKind::BadParameters), "LVCSR search",
                                "rows of %zu features for a net of %zu inputs", dimension, nets.dnn->inputCount());
  }
  DnnScoreFill source(*nets.dnn, DnnVectorType::Float);
  for (size_t row = 0; row + dimension <= matrix.size(); row += dimension) {
    source.setFrame(matrix.data() + row);
    VRN_TRY(pushFrame(search, source));
  }
  return {};
}

ZarnCode zarn_search_push_frames_net(zarn_search& search, const ScoreNets& nets,
                                     std::span<const int16_t* const> frames) {
  return zarnCode(pushNetFrames(search, nets, frames));
}

ZarnCode zarn_search_push_matrix(zarn_search& search, const ScoreNets& nets, std::span<const float> matrix,
                                 size_t dimension) {
  return zarnCode(pushFeatureRows(search, nets, matrix, dimension));
}

}  // namespace vrn
