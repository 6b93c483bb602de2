// What the result filters print, one function each.
#pragma once

#include <string_view>

namespace vrn::filter_messages {

// The levels of one result, as the printing filter lays them out.
void printedResult(std::string_view text);

}  // namespace vrn::filter_messages
