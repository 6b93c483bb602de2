// What the program prints of a model and of its events.
#pragma once

#include "options.h"
#include "vrn.h"

namespace orrivox {

// The operating points and the vocabulary, where the model has them and the verbosity asks. A failure stays kept.
void printModelChoices(VrnSession session, const Options& options);

// To those events that the model has and the verbosity asks for.
void attachHandlers(VrnSession session, const Options& options);

}  // namespace orrivox
