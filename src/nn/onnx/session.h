// A model that is ready to run in ONNX Runtime, with all that must live as long as it does.
#pragma once

#include "core/base/rc.h"
#include "nn/onnx/runtime.h"

namespace vrn {

struct OnnxOptions {
  int logLevel = ORT_LOGGING_LEVEL_WARNING;
  String profilePrefix;  // Empty for no profile.
  String threadAffinities;
  int intraOpThreads = 0;   // 0 lets the runtime choose.
  int interOpThreads = -1;  // -1 runs the operators one after the other.
  bool allowsSpinning = true;
  bool usesArena = true;
  bool usesLibraryHeap = false;  // For tensors, in place of the runtime's own allocator.

  bool operator==(const OnnxOptions&) const = default;
};

// onnxLoad must have succeeded.
class OnnxSession {
 public:
  static constexpr const char* kRcName = "OnnxSession";

  OnnxSession() = default;
  ~OnnxSession();

  // Once. The weights are read in place, so the session keeps `owner`, which holds the bytes of `model`.
  [[nodiscard]] OrtStatus* open(const char* logName, const OnnxOptions& options, std::span<const uint8_t> model,
                                RcPtr<const void> owner);

  const OnnxOptions& options() const { return options_; }

  [[nodiscard]] OrtStatus* inputCount(size_t& count) const;

  // Nothing for an input that is no tensor. A dynamic dimension is -1.
  [[nodiscard]] OrtStatus* inputShape(size_t index, std::optional<Vector<int64_t>>& shape) const;

  // A tensor over the caller's values.
  template <typename T>
  [[nodiscard]] OrtStatus* wrap(std::span<T> values, std::span<const int64_t> shape, OnnxValuePtr& tensor) const {
    return onnx().CreateTensorWithDataAsOrtValue(memory_, values.data(), values.size_bytes(), shape.data(),
                                                 shape.size(), kTensorType<T>, Into(tensor));
  }

  // An `output` that is there already is written over; otherwise one is made.
  [[nodiscard]] OrtStatus* run(std::span<const char* const> inputNames, std::span<const OrtValue* const> inputs,
                               const char* outputName, OnnxValuePtr& output) const;
  // The same for several outputs, one name each.
  [[nodiscard]] OrtStatus* run(std::span<const char* const> inputNames, std::span<const OrtValue* const> inputs,
                               std::span<const char* const> outputNames, std::span<OnnxValuePtr> outputs) const;

 private:
  OrtStatus* chooseMemory(OrtSessionOptions* settings);
  OrtStatus* chooseThreads(OrtSessionOptions* settings) const;

  OnnxOptions options_;
  RcPtr<const void> modelOwner_;
  OnnxEnvPtr environment_;
  OnnxCustomOpDomainPtr domain_;
  OnnxSessionPtr session_;
  const OrtMemoryInfo* memory_ = nullptr;
  bool sharesLibraryHeap_ = false;
};

}  // namespace vrn
