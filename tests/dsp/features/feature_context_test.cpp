/*
 * Checks the stage that joins each frame to its neighbours and reshapes that window through a list
 * of operations. Fed owns a context with its ring and feeds it frames, while model works out the
 * same vectors from all frames at once, passing each window through modelOp once per operation.
 * Random lists compare the two, and fixed cases cover the delay, the stride, refused operations
 * and impossible sizes.
 */
#include "dsp/features/context_feed.h"
#include "support/console_capture.h"

#include <gmock/gmock.h>

#include <cmath>
#include <random>
#include <vector>

namespace vrn {
namespace {

using enum ContextOpType;
using testing::ElementsAre;

struct Fed {
  explicit Fed(const fcontextObC& definition, bool isFloat = false)
      : context(fcontextCreate(definition, isFloat)), ring(fcontextNewRing(*context)) {
    fcontextSetRing(*context, ring.get());
    fcontextReset(*context);
  }

  Vector<int16_t> update(const std::vector<int16_t>& frames, bool flush) {
    Vector<int16_t> vectors;
    EXPECT_EQ(fcontextUpdateS16(*context, frames, fcontextGetFrameDim(*context), flush, vectors), ContextFeedCode::Ok);
    return vectors;
  }

  // Members are initialised in this order, and the ring is made from the context, so the context
  // must come first.
  Owned<fcontextOb> context;
  RcPtr<Buffer> ring;
};

using Window = std::vector<std::vector<double>>;

// One operation, out of place and in double precision.
Window modelOp(const Window& in, const fcontextOp& op, bool truncate) {
  // Adds weighted frames from first onwards, element by element. For 16-bit data the fraction is
  // dropped here, after each operation, because truncating only the final vector would give other
  // values.
  const auto mix = [&](const std::vector<double>& weights, size_t first, double divisor) {
    std::vector<double> frame(in[0].size());
    for (size_t e = 0; e < frame.size(); ++e) {
      for (size_t k = 0; k < weights.size(); ++k) frame[e] += weights[k] * in[first + k][e];
      frame[e] = truncate ? std::trunc(frame[e] / divisor) : frame[e] / divisor;
    }
    return frame;
  };
  const auto mean = [&](size_t first, size_t n) { return mix(std::vector(n, 1.0), first, double(n)); };
  const auto select = [&](auto items) {
    // Goes from the back, since erasing an item moves those behind it, which would then meet the
    // wrong mask bits.
    for (size_t k = items.size(); k-- > 0;) {
      if (!(op.arg >> k & 1)) items.erase(items.begin() + long(k));
    }
    return items;
  };
  // Reads nine frames. The acceleration weights are the delta weights applied twice, which gives
  // -(4 + 1 + 0 + 1 + 4) = -10 in the middle and 10 * 10 as divisor. A ramp rising by 5 a frame
  // has a delta of 50 / 10 = 5.
  if (op.type == DeltaAccel)
    return {in[4], mix({-2, -1, 0, 1, 2}, 2, 10), mix({4, 4, 1, -4, -10, -4, 1, 4, 4}, 0, 100)};
  if (op.type == Delta5) return {in[2], mix({-2, -1, 0, 1, 2}, 0, 10)};
  // With 7 frames and arg 3, frame 3 is kept and frames 0 to 2 and 4 to 6 are averaged.
  if (op.type == Average) return {in[op.arg], mean(0, op.arg), mean(op.arg + 1, in.size() - op.arg - 1)};
  if (op.type == KeepFrames) return select(in);
  // A stride passes through unchanged, because model applies it by leaving out whole vectors.
  Window out = in;
  if (op.type == KeepElements) std::ranges::transform(in, out.begin(), select);
  return out;
}

std::vector<double> model(const fcontextObC& definition, const std::vector<int16_t>& frames, bool truncate) {
  const long dim = definition.frameSize;
  const long count = std::ssize(frames) / dim;
  const std::span ops(definition.ops, definition.opCount);
  const long stride = !ops.empty() && ops.back().type == Stride ? long(ops.back().arg) : 1;
  std::vector<double> out;
  for (long centre = 0; centre < count; ++centre) {
    // A vector is due when its last right-hand frame arrives, and the stride counts arrivals. With
    // a right context of 1 and a stride of 2, centres 1, 3 and 5 are kept.
    if ((centre + definition.rightContext) % stride != 0) continue;
    Window window;
    for (long t = centre - definition.leftContext; t <= centre + definition.rightContext; ++t) {
      window.emplace_back(dim);
      // Frames before the start or past the end stay zero.
      if (t >= 0 && t < count) std::copy_n(&frames[t * dim], dim, window.back().begin());
    }
    for (const fcontextOp& op : ops) window = modelOp(window, op, truncate);
    for (const auto& frame : window) out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

TEST(FeatureContext, RandomOperationListsMatchABruteForceModel) {
  std::mt19937 random(3);
  int timesAccepted[6] = {};
  for (int trial = 0; trial < 400; ++trial) {
    const auto definition = fcontextDefCreate(1 + random() % 6, random() % 7, random() % 7);
    for (int attempt = 0; attempt < 5; ++attempt) {
      const auto type = random() % 6;
      // Even trials draw 0 to 4, which suits averages and strides; odd ones draw up to 63 for the
      // bit masks.
      const uint64_t arg = random() % (trial % 2 ? 64 : 5);
      timesAccepted[type] += fcontextDefAddOp(*definition, ContextOpType(type), arg) == ContextOpCode::Ok;
    }
    std::vector<int16_t> frames(definition->frameSize * (random() % 15));
    for (int16_t& value : frames) value = static_cast<int16_t>(random());

    const auto shorts = Fed(*definition).update(frames, true);
    ASSERT_EQ(std::vector<double>(shorts.begin(), shorts.end()), model(*definition, frames, true));

    Vector<float> floats;
    fcontextUpdateFloat(*Fed(*definition, true).context, std::vector<float>(frames.begin(), frames.end()),
                        definition->frameSize, true, floats);
    ASSERT_THAT(std::vector<double>(floats.begin(), floats.end()),
                testing::Pointwise(testing::DoubleNear(0.02), model(*definition, frames, false)));
  }
  // Makes sure that each type got into the lists often enough for the comparison to mean
  // something.
  EXPECT_THAT(timesAccepted, testing::Each(testing::Gt(5)));
}

TEST(FeatureContext, VectorsLagByTheRightContextAndAStrideRestartsAtEveryCall) {
  const auto lagging = fcontextDefCreate(1, 0, 2);
  Fed fed(*lagging);
  // The first frame waits for two more, so four frames give two vectors. The flush then supplies
  // zeros for the other two.
  EXPECT_THAT(fed.update({1, 2, 3, 4}, false), ElementsAre(1, 2, 3, 2, 3, 4));
  EXPECT_THAT(fed.update({}, true), ElementsAre(3, 4, 0, 4, 0, 0));
  fcontextReset(*fed.context);
  EXPECT_THAT(fed.update({5}, true), ElementsAre(5, 0, 0));

  const auto striding = fcontextDefCreate(1, 0, 0);
  fcontextDefAddOp(*striding, Stride, 2);
  Fed thinned(*striding);
  EXPECT_THAT(thinned.update({1, 2, 3}, false), ElementsAre(1, 3));
  // Counting on from the first call would have kept 5 instead.
  EXPECT_THAT(thinned.update({4, 5}, false), ElementsAre(4));
}

TEST(FeatureContext, OperationsThatDoNotFitAreRefusedWhenAddedAndWhenLoaded) {
  // The window has 7 frames of 4 values, so masks may use bits 0 to 6 for frames and 0 to 3 for
  // elements. An average needs a frame on each side, which rules out 0 and 6; with UINT64_MAX, arg
  // + 1 wraps to 0.
  const struct {
    fcontextOp op;
    int code;
  } cases[] = {
      {{DeltaAccel, 4, 3, 0}, -1},
      {{KeepFrames, 4, 1, 1 << 7}, -2},
      {{KeepFrames, 4, 0, 0}, -2},
      {{KeepElements, 1, 7, 1 << 4}, -3},
      {{KeepElements, 0, 7, 0}, -3},
      {{Average, 4, 3, 0}, -4},
      {{Average, 4, 3, 6}, -4},
      {{Average, 4, 3, UINT64_MAX}, -4},
      {{Delta5, 4, 2, 0}, -5},
      {{Stride, 4, 7, 0}, -6},
      {{ContextOpType(6), 4, 7, 0}, -99},
  };
  for (auto [op, code] : cases) {
    const auto definition = fcontextDefCreate(4, 3, 3);
    EXPECT_EQ(int(fcontextDefAddOp(*definition, op.type, op.arg)), code);
    EXPECT_EQ(definition->opCount, 0U);

    // A definition filled in by hand never went through fcontextDefAddOp, so the operation has to
    // be refused when it is applied.
    const fcontextObC loaded{4, 3, 3, 1, 1, &op};
    Fed fed(loaded);
    EXPECT_EQ(int(fcontextApplyOps(*fed.context)), code);
    Vector<int16_t> vectors;
    EXPECT_EQ(fcontextUpdateS16(*fed.context, std::vector<int16_t>(40), 4, true, vectors), ContextFeedCode::OpFailed);
    EXPECT_TRUE(vectors.empty());
  }

  // The mask fits the real window of 7 frames, but the operation claims 1000, and that mismatch
  // alone must stop it.
  fcontextOp falseShape{KeepFrames, 4, 1000, 0b101};
  const fcontextObC loaded{4, 3, 3, 28, 1, &falseShape};
  const auto context = fcontextCreate(loaded, false);
  EXPECT_EQ(fcontextApplyOps(*context), ContextOpCode::KeepFrames);
  EXPECT_LE(fcontextGetOutputSize(*context), fcontextGetMaxSize(*context));
}

TEST(FeatureContext, ImpossibleWindowsAndMismatchedFramesAreRefused) {
  EXPECT_FALSE(fcontextDefCreate(1, uint64_t{1} << 32, 0));
  // 65536 values times 65537 frames does not fit in 32 bits.
  EXPECT_FALSE(fcontextDefCreate(1 << 16, 1 << 15, 1 << 15));
  EXPECT_FALSE(fcontextDefCreate(0, 1, 1));
  // In 32 bits, UINT32_MAX + 1 + 1 wraps to 1 frame, which would agree with the stored output size
  // of 13.
  EXPECT_FALSE(fcontextCreate({13, UINT32_MAX, 1, 13}, false));

  const auto definition = fcontextDefCreate(13, 1, 1);
  Vector<int16_t> vectors;
  test::ConsoleCapture captured;
  EXPECT_EQ(fcontextUpdateS16(*Fed(*definition).context, {}, 12, false, vectors), ContextFeedCode::FrameSizeMismatch);
  EXPECT_EQ(captured.out, "Error: input dimension of frame (12) != expected frame size (13)\n");
  EXPECT_EQ(fcontextUpdateS16(*fcontextCreate(*definition, false), {}, 13, true, vectors),
            ContextFeedCode::RingRefused);
}

}  // namespace
}  // namespace vrn
