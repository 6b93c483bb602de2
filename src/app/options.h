// The command line.
#pragma once

#include <span>

#include "vrn.h"

namespace orrivox {

struct Options {
  int verbosity = 0;
  int profiling = 0;
  const char* directory = nullptr;
  const char* outputFile = nullptr;
  std::span<char*> inputFiles;
};

// Those that load the model and change its settings act on the session at once, in the order given.
Options applyOptions(VrnSession session, std::span<char*> arguments);

void printUsage(const char* program);

}  // namespace orrivox
