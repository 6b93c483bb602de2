// The texts below are verbatim: what reads them matches them as they stand, so they are never corrected or reworded.
#include "elements/messages.h"

#include "core/base/console.h"

namespace vrn::element_messages {

void duplicatorSkipsEmptyInput() { consoleWrite(Console::Err, "Skipping 0 input in chan-dup\n"); }

}  // namespace vrn::element_messages
