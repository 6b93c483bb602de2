// Runs other programs. No shell is involved, so an argument may hold any text.
#pragma once

#include <string>
#include <vector>

namespace vrn::examples {

// Looks for the first word on the PATH, and returns what the program wrote to its standard output. Throws if it cannot
// be started or fails. Several threads may call this at once.
std::string runProgram(const std::vector<std::string>& command);

}  // namespace vrn::examples
