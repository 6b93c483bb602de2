// ONNX Runtime, through its C function table. The library is loaded when a model first needs it, so that a wake-word
// spotter does not carry its megabytes.
#pragma once

#include <onnxruntime_c_api.h>

#include <optional>

#include "core/base/format.h"
#include "core/base/memory.h"
#include "core/base/status.h"

namespace vrn {

inline constexpr uint32_t kOnnxApiVersion = 17;

// Null if the library is missing or too old.
const OrtApi* onnxLoad();

// The table and the version, once onnxLoad has succeeded.
inline const OrtApi& onnx() { return *onnxLoad(); }
std::string_view onnxVersion();

template <typename T, auto kRelease>
struct OnnxRelease {
  void operator()(T* object) const { (onnx().*kRelease)(object); }
};

#define VRN_ONNX_HANDLE(Name) \
  using Onnx##Name##Ptr = std::unique_ptr<Ort##Name, OnnxRelease<Ort##Name, &OrtApi::Release##Name>>

VRN_ONNX_HANDLE(CustomOpDomain);
VRN_ONNX_HANDLE(Env);
VRN_ONNX_HANDLE(MemoryInfo);
VRN_ONNX_HANDLE(Session);
VRN_ONNX_HANDLE(SessionOptions);
VRN_ONNX_HANDLE(Status);
VRN_ONNX_HANDLE(TensorTypeAndShapeInfo);
VRN_ONNX_HANDLE(TypeInfo);
VRN_ONNX_HANDLE(Value);

#undef VRN_ONNX_HANDLE

// Lets a call write into an owning handle: `CreateEnv(level, name, Into(env))`.
template <typename Handle>
class Into {
 public:
  explicit Into(Handle& handle) : handle_(handle) {}
  ~Into() { handle_.reset(object_); }
  operator typename Handle::pointer *() { return &object_; }

 private:
  Handle& handle_;
  typename Handle::pointer object_ = nullptr;
};

// Functions here answer as the runtime does: with null, or with a status that the caller owns.
#define VRN_ONNX_TRY(call)                                   \
  do {                                                       \
    if (OrtStatus* triedStatus = (call)) return triedStatus; \
  } while (false)

// Success if the call that gave `status` succeeded; if not, a failure with the runtime's message. The status is
// released.
Status onnxCheckStatus(OrtStatus* status);

// A status for a model or an input that cannot be used.
[[nodiscard, gnu::format(printf, 1, 2)]] OrtStatus* onnxRefusal(const char* pattern, ...);

// How many elements a tensor of that shape has; nothing unless each dimension is positive and the count is at most
// `limit`.
std::optional<size_t> tensorSize(std::span<const int64_t> shape, size_t limit);

template <typename T>
inline constexpr ONNXTensorElementDataType kTensorType =
    std::is_same_v<T, float>     ? ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT
    : std::is_same_v<T, int64_t> ? ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64
    : std::is_same_v<T, uint8_t> ? ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8
                                 : ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;

// Refuses a value that is not a tensor of that type with at least `count` elements. `what` names it in the message.
[[nodiscard]] OrtStatus* tensorData(const OrtValue* value, const char* what, ONNXTensorElementDataType type,
                                    size_t count, void*& data);

// The first `count` elements.
template <typename T>
[[nodiscard]] OrtStatus* tensorValues(const OrtValue* value, const char* what, size_t count, std::span<T>& values) {
  void* data = nullptr;
  VRN_ONNX_TRY(tensorData(value, what, kTensorType<std::remove_const_t<T>>, count, data));
  values = {static_cast<T*>(data), count};
  return nullptr;
}

}  // namespace vrn
