// libFuzzer's way into the target that FUZZ_TARGET names.
#include <cstddef>
#include <cstdint>

#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vrn::fuzz::FUZZ_TARGET({reinterpret_cast<const char*>(data), size});
  return 0;
}
