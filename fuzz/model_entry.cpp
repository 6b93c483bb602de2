// Has libFuzzer change task models mostly by their structure.
#include <algorithm>

#include "model_mutator.h"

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
