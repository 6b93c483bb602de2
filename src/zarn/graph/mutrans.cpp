/*
 * Sizes and writes a view through what the view itself answers, so a projection is written with
 * one side on both. The new views hold the wrapped transducer, whose whole size counts in theirs.
 */
#include "zarn/graph/mutrans.h"

#include "zarn/graph/dynatrans.h"

namespace vrn {
namespace {

constexpr uint32_t kViewBytes = 760;

}  // namespace

uint32_t mutrans::memorySize() const { return zarnSizeSum({zarn_memory_size(*wrapped_), kViewBytes}); }

ZarnStatus mutrans::write(ByteStream& stream) const { return zarn_write_dynatrans_form(*this, stream); }

RcPtr<mutrans> zarn_mutrans_new(zarn_trans& t) { return makeRc<mutrans>(t); }
RcPtr<mutrans> zarn_project_input_view(zarn_trans& t) { return makeRc<InputProjectionView>(t); }
RcPtr<mutrans> zarn_project_output_view(zarn_trans& t) { return makeRc<OutputProjectionView>(t); }

}  // namespace vrn
