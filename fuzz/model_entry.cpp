// Has libFuzzer change task models mostly by their structure, and gives them a heap of the size of the memory that
// the fuzzer lets the process hold.
#include <algorithm>
#include <cstdlib>

#include "model_mutator.h"
#include "targets.h"
#include "vrn.h"

namespace {

// libFuzzer's default resident limit, which fuzz/run.sh keeps. A model may state a search budget beyond it, which the
// search asks for whole and must be refused cleanly, as on a machine without that memory. Any other request beyond it
// still ends the run, now through the library's fatal exit, and what is really used stays held to the resident limit.
constexpr size_t kMemoryLimit = size_t{2048} << 20;

const VrnHeapAllocator kHeap = {
    .malloc = [](void*, size_t size) { return size < kMemoryLimit ? std::malloc(size) : nullptr; },
    .free = [](void*, void* block) { std::free(block); },
    .realloc = [](void*, void* block,
                  size_t size) { return size < kMemoryLimit ? std::realloc(block, size) : nullptr; },
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vrn::fuzz::expect(vrnConfig(VRN_CONFIG_ALLOCATOR, &kHeap) == VRN_RC_OK);
  return 0;
}

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
  constexpr unsigned kOneBlindIn = 16;
  constexpr size_t kGrowth = 32;
  const auto mutateBytes = [](std::string& bytes) {
    const size_t used = bytes.size();
    bytes.resize(used + kGrowth);
    bytes.resize(LLVMFuzzerMutate(reinterpret_cast<uint8_t*>(bytes.data()), used, bytes.size()));
  };
  if (seed % kOneBlindIn != 0) {
    const auto model = vrn::fuzz::mutateModel({reinterpret_cast<const char*>(data), size}, seed, mutateBytes);
    if (model && model->size() <= maxSize) return std::ranges::copy(*model, data).out - data;
  }
  return LLVMFuzzerMutate(data, size, maxSize);
}
