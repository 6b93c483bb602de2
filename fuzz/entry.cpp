// libFuzzer's way into the target that FUZZ_TARGET names.
#include <cstddef>
#include <cstdint>

#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vrn::fuzz::FUZZ_TARGET({reinterpret_cast<const char*>(data), size});
  return 0;
}

// Nearly all comparisons of 64 bits are of addresses and loop counters. Tracing them would take a third of the time.
extern "C" void __wrap___sanitizer_cov_trace_cmp8(uint64_t, uint64_t) {}
extern "C" void __wrap___sanitizer_cov_trace_const_cmp8(uint64_t, uint64_t) {}

// One input frees far less than this, and memory that is used again soon stays in the cache.
extern "C" [[gnu::visibility("default")]] const char* __asan_default_options() {
  return "quarantine_size_mb=32:malloc_context_size=8";
}
