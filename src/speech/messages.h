// The messages that the name sets print, one function each.
#pragma once

#include <string_view>

namespace vrn::speech_messages {

void mappedPhoneMissing(std::string_view phone);
void basePhoneMissing(std::string_view phone, std::string_view base);
void statesCannotGoBack();

}  // namespace vrn::speech_messages
