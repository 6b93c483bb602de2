// The parts of a task's fingerprint that come from its nets and its search. Each feeds a record into a running register
// of the engine's CRC, one 16-bit value at a time; wider counts give their low 16 bits. A null record or register is 6
// and leaves the register alone.
#pragma once

#include <cstdint>

#include "core/records/cnn.h"
#include "core/records/dnn.h"
#include "core/records/search.h"
#include "task/base/adapt.h"

namespace vrn {

// The value that a real number feeds: truncated toward zero, or 0 for no number or one beyond 32 bits.
int32_t crcValueOfFloat(float value);

// The sizes, the counts, both tables, the scales, then the weights widened with their sign.
AdaptRC cnnCComputeCRC(const CnnC* net, uint32_t* crc);

// The counts, the layer sizes, the layer types widened without sign, the scales, then the weights with their sign.
AdaptRC dnnCComputeCRC(const DnnC* net, uint32_t* crc);

// The counts, the layer sizes, the layer types widened without sign, then the weights in Q13.
AdaptRC dnnFComputeCRC(const DnnF* net, uint32_t* crc);

// The fields up to the speaker-verification threshold in order: the frame period truncated, each state model as its
// five fields, the label texts widened with their sign. The trace-table size and the confidence model are left out.
AdaptRC searchfCComputeCRC(const searchfC* search, uint32_t* crc);

}  // namespace vrn
