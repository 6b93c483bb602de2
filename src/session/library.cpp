// The library as a whole: its configuration, its information text, its heap and its end.
#include "session/library.h"

#include "core/base/fatal.h"
#include "core/platform/concurrency.h"
#include "dataflow/dataflow.h"
#include "nn/engine/simd.h"
#include "vrn.h"

namespace vrn {
namespace {

constexpr const char* kDspVersion = "7.4.0";

// What an application's `init` or `control` answers when it has no memory.
constexpr int kHeapNoMemory = 3;

// An application's allocator callback can answer with any number, so a code that is not listed
// ends as VRN_RC_FAILED.
VrnRC vrnConfigRc(int heapCode) {
  switch (heapCode) {
    case kHeapOk:
      return VRN_RC_OK;
    case kHeapInUse:
      return VRN_RC_ALLOCATOR_IN_USE;
    case kHeapNoMemory:
      return VRN_RC_NO_MEMORY;
    case kHeapIncomplete:
      return VRN_RC_ALLOCATOR_INCOMPLETE;
    case kHeapNoControl:
      return VRN_RC_NOT_SUPPORTED;
    default:
      return VRN_RC_FAILED;
  }
}

// The test creates a real element without a parent and looks only at the result. The probe is
// released on return.
bool hasSpeechToText() {
  RcPtr<Element> probe;
  return !failed(dataFlowNew(nullptr, "transform-onnx", "stt", probe));
}

bool hasThreads() { return Cncr_EnsureInit() == 0; }

// The key alone decides how many arguments are read and of which types, so a caller must pass
// exactly those. An unknown key reads none.
VrnRC configure(int key, va_list arguments) {
  switch (key) {
    case VRN_CONFIG_ALLOCATOR:
      return vrnConfigRc(heapSetAllocator(va_arg(arguments, const VrnHeapAllocator*)));
    case VRN_CONFIG_ALLOCATOR_CONTROL: {
      // Read in a statement of its own, because C++ leaves the order of evaluation within one call
      // open and the two pointers could change places.
      void* first = va_arg(arguments, void*);
      return vrnConfigRc(heapAllocatorControl(first, va_arg(arguments, void*)));
    }
    case VRN_CONFIG_FATAL_HOOK:
      GS_SetFatalHook(va_arg(arguments, VrnFatalHook));
      return VRN_RC_OK;
    case VRN_CONFIG_HAS_SPEECH_TO_TEXT:
      return hasSpeechToText() ? VRN_RC_OK : VRN_RC_NOT_SUPPORTED;
    case VRN_CONFIG_HAS_THREADS:
      return hasThreads() ? VRN_RC_OK : VRN_RC_NOT_SUPPORTED;
    case VRN_CONFIG_CLOCK: {
      // Read before the call for the same reason: the clock comes first in the list, then the
      // double.
      const VrnClock clock = va_arg(arguments, VrnClock);
      dataFlowSetClock(clock, va_arg(arguments, double), /*force=*/true);
      return VRN_RC_OK;
    }
    default:
      return VRN_RC_INVALID_ARGUMENT;
  }
}

}  // namespace

String sessionOssComponents() {
  String text;
  // Nothing is put between the notices, so each has to end its own line.
  for (const String& notice : registeredNotices()) text += notice;
  return text;
}

String libraryInfoText(WithNotices withNotices) {
  const auto state = [](bool has) { return has ? "supported" : "not available"; };
  String text =
      format("Orrivox SDK version %s.\nOrrivox DSP version %s.\n%s.\nMultithreading is %s.\nSpeech-To-Text is %s.",
             VRN_VERSION, kDspVersion, simdAccelerationName(), state(hasThreads()), state(hasSpeechToText()));
  const String notices = withNotices == WithNotices::Yes ? sessionOssComponents() : String();
  if (!notices.empty()) text += "\n\nThis application is built with the following open source projects:\n" + notices;
  // The last notice brings a newline, which the result must not end with. Without notices there is
  // none to remove.
  if (text.ends_with('\n')) text.pop_back();
  return text;
}

}  // namespace vrn

using namespace vrn;

VrnRC vrnConfig(int key, ...) {
  va_list arguments;
  va_start(arguments, key);
  // The list is used up by this call; afterwards only va_end may touch it.
  const VrnRC code = configure(key, arguments);
  va_end(arguments);
  return code;
}

VrnRC vrnTearDown() {
  // The registry goes first, while the heap is still there to take back its memory.
  dataFlowRegistryFree();
  heapShutdown();
  return VRN_RC_OK;
}

void vrnRetain(const void* handle) { rcRetain(handle); }
void vrnRelease(const void* handle) { rcRelease(handle); }

// These three use the library's own heap, so a block from here must go back through vrnFree and
// not through the C library's free.
void* vrnMalloc(size_t size) { return heapMalloc(size); }
void* vrnRealloc(void* block, size_t size) { return heapRealloc(block, size); }
void vrnFree(void* block) { heapFree(block); }
