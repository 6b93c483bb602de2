/*
 * Finds the runtime's function table and turns its statuses into errors for the rest of the
 * program. onnxLoad looks for the table on its first call and keeps the answer, a failure
 * included, for the life of the process. Whatever goes through onnx() dereferences that answer, so
 * it may run only after onnxLoad has given a table. Statuses made here belong to the caller.
 */
#include "nn/onnx/runtime.h"

#include <dlfcn.h>

namespace vrn {
namespace {

// The library is never unloaded: it keeps threads and thread-local state of its own.
const OrtApiBase* loadLibrary() {
  void* library = dlopen(ORRIVOX_ONNX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;
  const auto getBase = reinterpret_cast<decltype(&OrtGetApiBase)>(dlsym(library, "OrtGetApiBase"));
  return getBase ? getBase() : nullptr;
}

const OrtApiBase* library() {
  static const OrtApiBase* const base = loadLibrary();
  return base;
}

}  // namespace

const OrtApi* onnxLoad() {
  static const OrtApi* const table = library() ? library()->GetApi(kOnnxApiVersion) : nullptr;
  return table;
}

std::string_view onnxVersion() { return library()->GetVersionString(); }

Status onnxCheckStatus(OrtStatus* status) {
  // The message is part of the status, so the handle releases the status only after the result has
  // been built from it.
  const OnnxStatusPtr failure(status);
  return failure ? Status(DataFlowRC::Failed, onnx().GetErrorMessage(status)) : Status();
}

OrtStatus* onnxRefusal(const char* pattern, ...) {
  va_list arguments;
  va_start(arguments, pattern);
  const String message = formatV(pattern, arguments);
  va_end(arguments);
  return onnx().CreateStatus(ORT_INVALID_ARGUMENT, message.c_str());
}

// With a limit of 100, {2, 3, 4} gives 24 and {20, 10} gives nothing. An empty shape, which is a
// scalar, gives 1.
std::optional<size_t> tensorSize(std::span<const int64_t> shape, size_t limit) {
  size_t size = 1;
  for (const int64_t dimension : shape) {
    if (dimension < 1 || __builtin_mul_overflow(size, dimension, &size) || size > limit) return std::nullopt;
  }
  return size;
}

OrtStatus* tensorData(const OrtValue* value, const char* what, ONNXTensorElementDataType type, size_t count,
                      void*& data) {
  if (!value) return onnxRefusal("%s is missing.", what);
  OnnxTensorTypeAndShapeInfoPtr info;
  ONNXTensorElementDataType actualType{};
  size_t actualCount = 0;
  VRN_ONNX_TRY(onnx().GetTensorTypeAndShape(value, Into(info)));
  VRN_ONNX_TRY(onnx().GetTensorElementType(info.get(), &actualType));
  VRN_ONNX_TRY(onnx().GetTensorShapeElementCount(info.get(), &actualCount));
  if (actualType != type) return onnxRefusal("%s must have element type %i, not %i.", what, type, actualType);
  // A larger tensor passes; tensorValues then shows its caller only the first `count` elements.
  if (actualCount < count) return onnxRefusal("%s must have %zu elements, not %zu.", what, count, actualCount);
  return onnx().GetTensorMutableData(const_cast<OrtValue*>(value), &data);
}

}  // namespace vrn
