// Runs phonology rules over the paths of a network of phones.
//
// An obligatory rule replaces the phones that it matches, and an optional one adds its result as another path. Word
// ends and the attributes of words move to the new phones.
//
// A rule must not feed on its own result for ever. Each site it rewrites leaves one of 31 bits, chosen by a hash of the
// matched phones, on the nodes involved, and a site whose nodes all have its bit is passed over. That can also hide a
// site all of whose nodes belong to other sites; stored rules were written with this behaviour.
#pragma once

#include "grammar/network/graph.h"
#include "grammar/phonology/rule_set.h"

namespace vrn {

// To which word the attributes of a replaced phone count if it ends one. Where the choice is open, a word end that has
// lost its phone also moves in this direction.
enum class AttributeSide : bool { EndingWord, NextWord };

// Applies the rules that are on, in their order, to the phones of one net; the set must be bound to that net's names.
// The result is minimised, and has its labels last.
Status graphApplyPhoneRules(grammarGraph& graph, const phoneRules* rules, AttributeSide attributeSide, uint16_t net);

}  // namespace vrn
