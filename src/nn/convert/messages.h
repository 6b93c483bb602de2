// The messages that converting nets prints, one function each.
#pragma once

namespace vrn::convert_messages {

void scaleTooLarge(int index, int scale);

}  // namespace vrn::convert_messages
