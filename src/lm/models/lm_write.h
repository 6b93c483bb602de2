// Writing a trained model as ARPA text, by the kind of its trainer.
#pragma once

#include <cstdint>

#include "core/util/lm_error.h"

namespace vrn {

inline constexpr uint8_t kKneserNeyModel = 1;
inline constexpr uint8_t kKatzModel = 2;

// `trainer` is a zarn_kn_lm for type 1 and a katzTrainer for type 2. Without a path the model is only computed (into
// the in-memory model for type 1). kLmUnknownModelType for another type, kLmCannotWrite when the file cannot be created
// or written, kLmOutOfMemory when memory runs out (the trainer is then only to be freed).
Status writeLm(void* trainer, const char* path, uint8_t type);
// The same, with the code in the record, which is cleared first.
void zarn_lm_write(void* trainer, const char* path, uint8_t type, zarn_lm_error* err);

}  // namespace vrn
