#include "nn/onnx/custom_ops.h"

#include <array>
#include <climits>
#include <cmath>

#include "core/base/arithmetic.h"

namespace vrn {
namespace {

// The first `count` elements of an input of the node.
template <typename T>
OrtStatus* readInput(OrtKernelContext* context, size_t index, const char* what, size_t count,
                     std::span<const T>& values) {
  const OrtValue* input = nullptr;
  VRN_ONNX_TRY(onnx().KernelContext_GetInput(context, index, &input));
  return tensorValues(input, what, count, values);
}

OrtStatus* makeOutput(OrtKernelContext* context, std::span<const int64_t> shape, size_t count,
                      std::span<float>& values) {
  OrtValue* output = nullptr;
  VRN_ONNX_TRY(onnx().KernelContext_GetOutput(context, 0, shape.data(), shape.size(), &output));
  return tensorValues(output, "The output", count, values);
}

// Rows start to end - 1 of a table whose positions run backwards. Even columns hold sines, and each odd column the
// cosine at the frequency of the column before it.
class SlicePE {
 public:
  static constexpr const char* kName = "SlicePE";
  static constexpr std::array kInputs{kTensorType<int64_t>, kTensorType<int64_t>};

  OrtStatus* configure(const OrtKernelInfo* node) {
    VRN_ONNX_TRY(onnx().KernelInfoGetAttribute_int64(node, "d_model", &width_));
    return width_ < 0 ? onnxRefusal("SlicePE: d_model must be >= 0, not %" PRId64 ".", width_) : nullptr;
  }

  OrtStatus* compute(OrtKernelContext* context) const {
    std::span<const int64_t> start;
    std::span<const int64_t> end;
    VRN_ONNX_TRY(readInput(context, 0, "SlicePE: start", 1, start));
    VRN_ONNX_TRY(readInput(context, 1, "SlicePE: end", 1, end));

    int64_t rows = 0;
    size_t size = 0;
    if (__builtin_sub_overflow(end[0], start[0], &rows) || rows < 0 || __builtin_mul_overflow(rows, width_, &size)) {
      return onnxRefusal("SlicePE: %" PRId64 " to %" PRId64 " is not a range.", start[0], end[0]);
    }
    std::span<float> table;
    VRN_ONNX_TRY(makeOutput(context, std::array<int64_t, 3>{1, rows, width_}, size, table));
    if (size != 0) fill(table, rows, wrappingSub(kLastPosition, start[0]));
    return nullptr;
  }

 private:
  static constexpr int64_t kLastPosition = 4999;
  static constexpr float kFrequencyBase = 10000;  // Column frequencies fall from 1 towards its inverse.

  void fill(std::span<float> table, int64_t rows, int64_t firstPosition) const {
    const float decay = -std::log(kFrequencyBase) / static_cast<float>(width_);
    for (int64_t column = 0; column < width_; ++column) {
      const float frequency = std::exp(decay * static_cast<float>(column - column % 2));
      for (int64_t row = 0; row < rows; ++row) {
        const float angle = static_cast<float>(wrappingSub(firstPosition, row)) * frequency;
        table[row * width_ + column] = column % 2 == 0 ? std::sin(angle) : std::cos(angle);
      }
    }
  }

  int64_t width_ = 0;
};

// code x scale + offset, with one scale and offset for each index along the first dimension (axis 0) or the second.
// The codes follow each other without padding, most significant bit first.
class Dequant {
 public:
  static constexpr const char* kName = "Dequant";
  static constexpr std::array kInputs{kTensorType<uint8_t>, kTensorType<float>, kTensorType<float>};

  OrtStatus* configure(const OrtKernelInfo* node) {
    int64_t axis = 0;
    size_t rank = 0;
    VRN_ONNX_TRY(onnx().KernelInfoGetAttribute_int64(node, "axis", &axis));
    VRN_ONNX_TRY(onnx().KernelInfoGetAttribute_int64(node, "bits", &bits_));
    VRN_ONNX_TRY(onnx().KernelInfoGetAttributeArray_int64(node, "dim", nullptr, &rank));
    shape_.resize(rank);
    VRN_ONNX_TRY(onnx().KernelInfoGetAttributeArray_int64(node, "dim", shape_.data(), &rank));

    if (bits_ < 4 || bits_ > 6) return onnxRefusal("Dequant: bits must be 4, 5 or 6, not %" PRId64 ".", bits_);
    const size_t channelDimension = axis == 0 ? 0 : 1;
    const std::optional<size_t> size = tensorSize(shape_, SIZE_MAX / CHAR_BIT);
    if (!size || rank <= channelDimension) return onnxRefusal("Dequant: dim is no shape for axis %" PRId64 ".", axis);
    size_ = *size;
    channels_ = shape_[channelDimension];
    runLength_ = axis == 0 ? size_ / channels_ : 1;
    return nullptr;
  }

  OrtStatus* compute(OrtKernelContext* context) const {
    std::span<const uint8_t> codes;
    std::span<const float> scales;
    std::span<const float> offsets;
    std::span<float> weights;
    VRN_ONNX_TRY(readInput(context, 0, "Dequant: codes", divideRoundingUp<size_t>(size_ * bits_, CHAR_BIT), codes));
    VRN_ONNX_TRY(readInput(context, 1, "Dequant: scales", channels_, scales));
    VRN_ONNX_TRY(readInput(context, 2, "Dequant: offsets", channels_, offsets));
    VRN_ONNX_TRY(makeOutput(context, shape_, size_, weights));

    auto nextCode = [byte = codes.begin(), bits = static_cast<int>(bits_), held = 0U, heldBits = 0]() mutable {
      if (heldBits < bits) {
        held = held << CHAR_BIT | *byte++;
        heldBits += CHAR_BIT;
      }
      heldBits -= bits;
      return static_cast<float>(held >> heldBits & ((1U << bits) - 1));
    };
    for (auto weight = weights.begin(); weight != weights.end();) {
      for (size_t channel = 0; channel < channels_; ++channel) {
        for (size_t i = 0; i < runLength_; ++i) *weight++ = nextCode() * scales[channel] + offsets[channel];
      }
    }
    return nullptr;
  }

 private:
  int64_t bits_ = 0;
  Vector<int64_t> shape_;
  size_t size_ = 0;
  size_t channels_ = 0;
  size_t runLength_ = 0;  // Consecutive weights of one channel.
};

// Version 1.21.0 copies the status of a failed computation and then forgets to release it, so there we do. No other is
// assumed to: a wrong guess would release it twice, where a missed one only leaks a message per failed run. The C
// interface gives no way to tell, so a new version is judged by the leak check of the sanitized tests, whose failing
// computations show either mistake.
OrtStatus* handOver(OrtStatus* status) {
  thread_local OnnxStatusPtr lastFailure;
  if (status && onnxVersion() == "1.21.0") lastFailure.reset(status);
  return status;
}

// The runtime's record of an operator with required inputs and one float output.
template <typename Kernel>
constexpr OrtCustomOp kOperator{
    .version = kOnnxApiVersion,
    .GetName = [](const OrtCustomOp*) { return Kernel::kName; },
    .GetExecutionProviderType = [](const OrtCustomOp*) -> const char* { return nullptr; },
    .GetInputType = [](const OrtCustomOp*, size_t index) { return Kernel::kInputs[index]; },
    .GetInputTypeCount = [](const OrtCustomOp*) { return Kernel::kInputs.size(); },
    .GetOutputType = [](const OrtCustomOp*, size_t) { return kTensorType<float>; },
    .GetOutputTypeCount = [](const OrtCustomOp*) { return size_t{1}; },
    .KernelDestroy = [](void* kernel) { Destroy{}(static_cast<Kernel*>(kernel)); },
    .GetInputCharacteristic = [](const OrtCustomOp*, size_t) { return INPUT_OUTPUT_REQUIRED; },
    .GetOutputCharacteristic = [](const OrtCustomOp*, size_t) { return INPUT_OUTPUT_REQUIRED; },
    .GetInputMemoryType = [](const OrtCustomOp*, size_t) { return OrtMemTypeDefault; },
    .GetVariadicInputMinArity = [](const OrtCustomOp*) { return 1; },
    .GetVariadicInputHomogeneity = [](const OrtCustomOp*) { return 1; },
    .GetVariadicOutputMinArity = [](const OrtCustomOp*) { return 1; },
    .GetVariadicOutputHomogeneity = [](const OrtCustomOp*) { return 1; },
    .CreateKernelV2 = [](const OrtCustomOp*, const OrtApi*, const OrtKernelInfo* node, void** made) -> OrtStatus* {
      Owned<Kernel> kernel = makeOwned<Kernel>();
      VRN_ONNX_TRY(kernel->configure(node));
      *made = kernel.release();
      return nullptr;
    },
    .KernelComputeV2 =
        [](void* kernel, OrtKernelContext* context) {
          return handOver(static_cast<const Kernel*>(kernel)->compute(context));
        },
    .GetStartVersion = [](const OrtCustomOp*) { return 1; },
    .GetEndVersion = [](const OrtCustomOp*) { return INT32_MAX; },
};

}  // namespace

OrtStatus* ortRegisterCustomOps(OrtSessionOptions& options, OnnxCustomOpDomainPtr& domain) {
  VRN_ONNX_TRY(onnx().CreateCustomOpDomain("com.varnel", Into(domain)));
  VRN_ONNX_TRY(onnx().CustomOpDomain_Add(domain.get(), &kOperator<SlicePE>));
  VRN_ONNX_TRY(onnx().CustomOpDomain_Add(domain.get(), &kOperator<Dequant>));
  return onnx().AddCustomOpDomain(&options, domain.get());
}

}  // namespace vrn
