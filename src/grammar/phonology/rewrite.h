// Rewriting one site of a network at which a phonology rule has matched.
#pragma once

#include "grammar/phonology/apply_rules.h"
#include "grammar/phonology/phone_network.h"

namespace vrn {

// What a rule does at a site, without the context that it leaves as it is.
struct SiteChange {
  size_t begin = 0;  // The positions whose phones go. With none, the new phones come before `begin`.
  size_t end = 0;
  Vector<NodeFields> phones;
  bool optional = false;
};

// `site` has the node that matched at each position, or a marker, and all are different. Other paths through these
// nodes stay as they are. Every node that is made gets `mask`, and those of the phones it replaces, in its work word.
void phoneRuleRewrite(PhoneNetwork& network, std::span<const uint32_t> site, const SiteChange& change,
                      AttributeSide attributeSide, uint32_t mask);

}  // namespace vrn
