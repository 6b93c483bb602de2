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

// Sets each frame into the source and pushes it; stops at the first code that is not 0.
template <typename Source>
ZarnCode pushEach(zarn_search& search, Source& source, std::span<const int16_t* const> frames) {
  for (const int16_t* frame : frames) {
    source.setFrame(frame);
    if (const ZarnCode code = zarn_search_push_frame(search, source)) return code;
  }
  return kZarnOk;
}

}  // namespace

ZarnCode zarn_search_push_frames_net(zarn_search& search, const ScoreNets& nets,
                                     std::span<const int16_t* const> frames) {
  if (nets.dnn) {
    DnnScoreFill source(*nets.dnn, DnnVectorType::Fixed);
    return pushEach(search, source, frames);
  }
  if (nets.cnn) {
    CnnScoreFill source(*nets.cnn);
    return pushEach(search, source, frames);
  }
  return zarnCode(ZarnKind::BadParameters);
}

ZarnCode zarn_search_push_matrix(zarn_search& search, const ScoreNets& nets, std::span<const float> matrix,
                                 size_t dimension) {
  // A row shorter than the net's input would be read past.
  if (!nets.dnn || dimension < nets.dnn->inputCount()) return zarnCode(ZarnKind::BadParameters);
  DnnScoreFill source(*nets.dnn, DnnVectorType::Float);
  for (size_t row = 0; row + dimension <= matrix.size(); row += dimension) {
    source.setFrame(matrix.data() + row);
    if (const ZarnCode code = zarn_search_push_frame(search, source)) return code;
  }
  return kZarnOk;
}

}  // namespace vrn
