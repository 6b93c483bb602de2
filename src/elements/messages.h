// The messages that elements print, one function each.
#pragma once

namespace vrn::element_messages {

void duplicatorSkipsEmptyInput();

}  // namespace vrn::element_messages
