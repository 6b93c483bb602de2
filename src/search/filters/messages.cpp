#include "search/filters/messages.h"

#include "core/base/console.h"

namespace vrn::filter_messages {

void printedResult(std::string_view text) { consoleWrite(Console::Out, text); }

}  // namespace vrn::filter_messages
