// Compiles one expression into a network of labels.
//
//   a b      a sequence          (a)   a group      <a>   one or more
//   a | b    alternatives        [a]   optional     {a}   any number
//
// A bracket opens a group only at the start, after white space or after another group, so "t_(" is a word. A backslash
// takes the meaning from the next character, and both stay in the label.
#pragma once

#include "core/base/status_or.h"
#include "grammar/network/graph.h"
#include "speech/grammar_error.h"

namespace vrn {

// In a pronunciation '<' and '{' are characters of phone names, unless they enclose a whole word.
enum class ExpressionMode : uint8_t { Pronunciation, Grammar };

// The nodes are in the order of the text, with a null node for each way of saying nothing.
StatusOr<Owned<grammarGraph>> grammarCompileExpression(std::string_view text, std::optional<std::string_view> name,
                                                       ExpressionMode mode);

// A failure if the network accepts the empty path, or has no other.
StatusOr<Owned<grammarGraph>> graphRemoveNullNodes(Owned<grammarGraph> graph);

}  // namespace vrn
