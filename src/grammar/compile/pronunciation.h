// Compiles the pronunciation of a word: an expression over phone names, each of which may be followed by
// ",minimum,maximum" in milliseconds.
#pragma once

#include "core/base/status_or.h"
#include "grammar/network/graph.h"
#include "speech/grammar_error.h"
#include "speech/names.h"

namespace vrn {

// A network of phones that is named after the word. Its last node is the word's label, which has no arcs and follows
// each phone that ends the word; such a phone leads nowhere else.
StatusOr<Owned<grammarGraph>> grammarCompileDefinition(std::string_view pronunciation, std::string_view word,
                                                       const Names& names, uint16_t net);

// If the label, without its backslashes, is the name up to its first ',': what follows that.
std::optional<std::string_view> namesMatchLabel(std::string_view label, std::string_view name);

// The phone or temporary phoneme that a label names, with the label's durations or else its own. Nothing, too, if the
// label gives durations that cannot be used.
std::optional<uint16_t> namesFindPhone(std::string_view label, const Names& names, uint16_t& minDur, uint16_t& maxDur);

}  // namespace vrn
