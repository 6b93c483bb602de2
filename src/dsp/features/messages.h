// The messages that the feature front end prints, one function each.
#pragma once

#include <cstddef>

namespace vrn::feature_messages {

void frameSizeMismatch(size_t given, size_t expected);
void noFrontEnd();
void frontEndNotMade();
void noFrontEndOrDefinition();
void noContextOrDefinition();
void frameCountMismatch(size_t counted, size_t expected);
void snrFeatureUnknown();

}  // namespace vrn::feature_messages
