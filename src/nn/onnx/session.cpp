/*
 * Builds a runtime session from model bytes and runs it. open makes the environment first, because
 * the shared allocator is registered with it, then fills in the settings and creates the session
 * from them last. The choice of memory also sets memory_, which wrap needs for its tensors. Each
 * step hands back the first status that is not null, and the destructor copes with a session that
 * was opened only in part.
 */
#include "nn/onnx/session.h"

#include <unistd.h>

#include <algorithm>
#include <array>

#include "core/platform/concurrency.h"
#include "nn/onnx/custom_ops.h"

namespace vrn {
namespace {

// The library's heap as an allocator of the runtime. The runtime has one environment for the whole process, and that
// takes one allocator for the CPU, so all sessions that want this one share its registration.
class SharedHeap {
 public:
  // The first user registers the allocator, later ones only count themselves in. A failure leaves
  // users_ at 0, so the next call starts afresh and overwrites memory_. The lock is held
  // throughout, so that nobody sees a registration that is half done.
  OrtStatus* join(OrtEnv* environment, const OrtMemoryInfo*& memory) {
    const LockGuard lock(StaticMutex::Registry);
    if (users_ == 0) {
      OnnxMemoryInfoPtr made;
      VRN_ONNX_TRY(onnx().CreateCpuMemoryInfo(OrtDeviceAllocator, OrtMemTypeDefault, Into(made)));
      // Set before the registration, because the runtime may ask the table for its memory info
      // during that call, and describe answers with memory_. Ownership passes to memory_ only once
      // the registration has succeeded.
      memory_ = made.get();
      VRN_ONNX_TRY(onnx().RegisterAllocator(environment, &table_));
      memory_ = made.release();
    }
    ++users_;
    memory = memory_;
    return nullptr;
  }

  void leave(OrtEnv* environment) {
    const LockGuard lock(StaticMutex::Registry);
    if (--users_ > 0) return;
    // Unregistering looks the allocator up by this info, so the info is freed only when the
    // function returns.
    const OnnxMemoryInfoPtr memory(memory_);
    const OnnxStatusPtr ignored(onnx().UnregisterAllocator(environment, memory_));
  }

 private:
  // The runtime's kernels need more than the heap promises. The byte before a block says how far in it was moved.
  static constexpr size_t kAlignment = 64;

  static void* allocate(OrtAllocator*, size_t size) {
    if (size > SIZE_MAX - kAlignment) heapExhausted(size);
    auto* block = static_cast<uint8_t*>(heapMalloc(size + kAlignment));
    // Between 1 and 64, never 0, so there is always a byte before the result to hold it. A block
    // at 16 past a multiple of 64 is moved by 48, and byte 47 holds 48; a block that is already
    // aligned is moved by a full 64.
    const size_t skipped = kAlignment - reinterpret_cast<uintptr_t>(block) % kAlignment;
    block[skipped - 1] = static_cast<uint8_t>(skipped);
    return block + skipped;
  }

  static void release(OrtAllocator*, void* aligned) {
    if (auto* bytes = static_cast<uint8_t*>(aligned)) heapFree(bytes - bytes[-1]);
  }

  static const OrtMemoryInfo* describe(const OrtAllocator*);

  OrtAllocator table_{.version = kOnnxApiVersion, .Alloc = allocate, .Free = release, .Info = describe};
  OrtMemoryInfo* memory_ = nullptr;
  int users_ = 0;
};

constinit SharedHeap sharedHeap;

// Defined down here because it reads the one global instance: the runtime passes only the table,
// not the object around it.
const OrtMemoryInfo* SharedHeap::describe(const OrtAllocator*) { return sharedHeap.memory_; }

OrtStatus* setEntry(OrtSessionOptions* settings, const char* key, bool on) {
  return onnx().AddSessionConfigEntry(settings, key, on ? "1" : "0");
}

}  // namespace

OnnxSession::~OnnxSession() {
  // The session goes first, as it may still hold memory from the shared heap. The environment, a
  // member, is still alive for leave, which needs it to unregister the allocator.
  session_.reset();
  if (sharesLibraryHeap_) sharedHeap.leave(environment_.get());
}

OrtStatus* OnnxSession::open(const char* logName, const OnnxOptions& options, std::span<const uint8_t> model,
                             RcPtr<const void> owner) {
  options_ = options;
  modelOwner_ = std::move(owner);
  OnnxSessionOptionsPtr settings;
  VRN_ONNX_TRY(onnx().CreateEnv(static_cast<OrtLoggingLevel>(options.logLevel), logName, Into(environment_)));
  VRN_ONNX_TRY(onnx().CreateSessionOptions(Into(settings)));
  if (!options.profilePrefix.empty()) {
    VRN_ONNX_TRY(onnx().EnableProfiling(settings.get(), options.profilePrefix.c_str()));
  }
  VRN_ONNX_TRY(chooseMemory(settings.get()));
  VRN_ONNX_TRY(chooseThreads(settings.get()));
  // The runtime reads a model in ORT format from the caller's bytes instead of copying them. The
  // next entry extends this to the weights and has an effect only together with this one. Both
  // rely on modelOwner_ to keep the bytes alive.
  VRN_ONNX_TRY(setEntry(settings.get(), "session.use_ort_model_bytes_directly", true));
  VRN_ONNX_TRY(setEntry(settings.get(), "session.use_ort_model_bytes_for_initializers", true));
  VRN_ONNX_TRY(ortRegisterCustomOps(*settings, domain_));
  if (model.empty()) return onnxRefusal("The model is empty.");
  return onnx().CreateSessionFromArray(environment_.get(), model.data(), model.size(), settings.get(), Into(session_));
}

OrtStatus* OnnxSession::chooseMemory(OrtSessionOptions* settings) {
  if (!options_.usesArena) {
    VRN_ONNX_TRY(onnx().DisableCpuMemArena(settings));
    VRN_ONNX_TRY(onnx().DisableMemPattern(settings));
  }
  if (options_.usesLibraryHeap) {
    VRN_ONNX_TRY(sharedHeap.join(environment_.get(), memory_));
    // Set only after join has succeeded, so that the destructor never gives up a share that was
    // not taken.
    sharesLibraryHeap_ = true;
    // Without this entry the session would ignore the allocator that is registered with the
    // environment and make its own.
    return setEntry(settings, "session.use_env_allocators", true);
  }
  // The default allocator and its memory info belong to the runtime, so neither is released here.
  OrtAllocator* allocator = nullptr;
  VRN_ONNX_TRY(onnx().GetAllocatorWithDefaultOptions(&allocator));
  return onnx().AllocatorGetInfo(allocator, &memory_);
}

OrtStatus* OnnxSession::chooseThreads(OrtSessionOptions* settings) const {
  if (const String& affinities = options_.threadAffinities; !affinities.empty()) {
    VRN_ONNX_TRY(onnx().AddSessionConfigEntry(settings, "session.intra_op_thread_affinities", affinities.c_str()));
  }
  VRN_ONNX_TRY(setEntry(settings, "session.intra_op.allow_spinning", options_.allowsSpinning));

  // The counts come from a model file, and the runtime starts as many threads as it is told to. Idle ones spin,
  // so that many more than there are processors bring the machine to a halt.
  constexpr long kAlwaysAllowed = 8;
  // With 4 processors the limit is 8, with 16 it is 16. If sysconf fails it gives -1, and the
  // limit is 8 again.
  const auto most = static_cast<int>(std::max(sysconf(_SC_NPROCESSORS_ONLN), kAlwaysAllowed));
  VRN_ONNX_TRY(onnx().SetIntraOpNumThreads(settings, std::min(options_.intraOpThreads, most)));
  // The default of -1 becomes 0 here, and its sign then picks sequential execution below. A count
  // of 0 picks parallel execution with a number of threads that the runtime chooses.
  VRN_ONNX_TRY(onnx().SetInterOpNumThreads(settings, std::clamp(options_.interOpThreads, 0, most)));
  return onnx().SetSessionExecutionMode(settings, options_.interOpThreads < 0 ? ORT_SEQUENTIAL : ORT_PARALLEL);
}

OrtStatus* OnnxSession::inputCount(size_t& count) const { return onnx().SessionGetInputCount(session_.get(), &count); }

OrtStatus* OnnxSession::inputShape(size_t index, std::optional<Vector<int64_t>>& shape) const {
  OnnxTypeInfoPtr info;
  ONNXType type{};
  VRN_ONNX_TRY(onnx().SessionGetInputTypeInfo(session_.get(), index, Into(info)));
  VRN_ONNX_TRY(onnx().GetOnnxTypeFromTypeInfo(info.get(), &type));
  // Cleared before the type is tested, so that a shape from an earlier call cannot pass for that
  // of an input that is no tensor.
  shape.reset();
  if (type != ONNX_TYPE_TENSOR) return nullptr;

  const OrtTensorTypeAndShapeInfo* tensor = nullptr;
  size_t rank = 0;
  VRN_ONNX_TRY(onnx().CastTypeInfoToTensorInfo(info.get(), &tensor));
  VRN_ONNX_TRY(onnx().GetDimensionsCount(tensor, &rank));
  return onnx().GetDimensions(tensor, shape.emplace(rank).data(), rank);
}

OrtStatus* OnnxSession::run(std::span<const char* const> inputNames, std::span<const OrtValue* const> inputs,
                            const char* outputName, OnnxValuePtr& output) const {
  return run(inputNames, inputs, {&outputName, 1}, {&output, 1});
}

OrtStatus* OnnxSession::run(std::span<const char* const> inputNames, std::span<const OrtValue* const> inputs,
                            std::span<const char* const> outputNames, std::span<OnnxValuePtr> outputs) const {
  constexpr size_t kMostOutputs = 8;
  if (outputs.size() != outputNames.size() || outputs.size() > kMostOutputs) {
    return onnxRefusal("%zu outputs are asked for by %zu names.", outputs.size(), outputNames.size());
  }
  std::array<OrtValue*, kMostOutputs> values{};
  // The runtime takes plain pointers. It writes into a value that is there and makes one where the
  // pointer is null.
  for (size_t i = 0; i < outputs.size(); ++i) values[i] = outputs[i].release();
  OrtStatus* status = onnx().Run(session_.get(), nullptr, inputNames.data(), inputs.data(), inputs.size(),
                                 outputNames.data(), outputNames.size(), values.data());
  // Ownership is taken back even if the run failed; otherwise the values released above would
  // leak.
  for (size_t i = 0; i < outputs.size(); ++i) outputs[i].reset(values[i]);
  return status;
}

}  // namespace vrn
