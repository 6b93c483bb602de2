// The texts of labels that stand for several words, such as "((a|b)|c)". Their alternatives are the runs of characters
// between the brackets and bars.
#pragma once

#include "grammar/network/graph.h"

namespace vrn {

size_t alternativeCount(std::string_view text);
bool alternativesContain(std::string_view text, std::string_view word);

// The first label whose alternatives are those of `text` and `word`, in any order.
std::optional<uint32_t> graphFindAlternationLabel(const grammarGraph& graph, std::string_view text,
                                                  std::string_view word);

}  // namespace vrn
