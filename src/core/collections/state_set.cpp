#include "core/collections/state_set.h"

#include <cinttypes>

#include "core/base/console.h"
#include "core/base/format.h"

namespace vrn {

void StateSet::print() const {
  String line = "stateset_t:";
  for (const uint32_t value : values_) appendFormat(line, " %" PRIu32, value);
  line += '\n';
  consoleWrite(Console::Out, line);
}

}  // namespace vrn
