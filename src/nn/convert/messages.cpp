// The texts below are verbatim: what reads them matches them as they stand, so they are never corrected or reworded.
#include "nn/convert/messages.h"

#include "core/base/console.h"

namespace vrn::convert_messages {

void scaleTooLarge(int index, int scale) { consolePrint(Console::Err, "Oops: %i:%i\n", index, scale); }

}  // namespace vrn::convert_messages
