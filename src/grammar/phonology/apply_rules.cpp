#include "grammar/phonology/apply_rules.h"

#include "grammar/compile/characters.h"
#include "grammar/network/minimize.h"
#include "grammar/phonology/rewrite.h"

namespace vrn {
namespace {

constexpr uint32_t kSiteHashFactor = 179;
constexpr uint32_t kSiteBitCount = 31;

// Rules come from a file, and can be made to multiply a network or to match along countless paths.
constexpr size_t kMaxNodes = kMaxGraphFootprint / kNodeFootprint;
constexpr size_t kMaxNodesMadePerNode = 1024;  // By one rule, counting those that it frees again.
constexpr size_t kMaxMatchSteps = size_t{1} << 28;

// One rule at work on a network.
class RulePass {
 public:
  RulePass(PhoneNetwork& network, const phoneRules& set, size_t rule, AttributeSide attributeSide, uint16_t net)
      : network_(network),
        set_(set),
        rule_(set.rules->rules[rule]),
        optional_(set.mode[rule] != PhonologyMode::Rewrite),
        attributeSide_(attributeSide),
        net_(net),
        maxNodesMade_(network.nodesMade() + kMaxNodesMadePerNode * network.nodeCount()) {}

  // False if it got out of hand.
  bool run() {
    bool applied = false;
    while (phoneRuleMatch(GRM_ENTRY)) applied = true;
    for (uint32_t node = 0; node < network_.nodeCount(); ++node) {
      while (phoneRuleMatch(node)) applied = true;
    }
    // Rewriting can make new sites among the nodes that it has touched.
    while (std::exchange(applied, false)) {
      for (uint32_t node = 0; node < network_.nodeCount(); ++node) {
        if (network_[node].work != 0 && phoneRuleMatch(node)) applied = true;
      }
    }
    for (uint32_t node = 0; node < network_.nodeCount(); ++node) network_[node].work = 0;
    return withinLimits();
  }

 private:
  bool withinLimits() const {
    return network_.nodeCount() <= kMaxNodes && network_.nodesMade() <= maxNodesMade_ && steps_ <= kMaxMatchSteps;
  }

  uint32_t phoneAt(uint32_t node) const {
    return isMarker(node) || network_[node].net != net_ ? kBoundaryPhone : network_[node].name;
  }

  uint32_t resolve(uint16_t rulePhone) const {
    return isBackReference(rulePhone) ? phoneAt(site_[referredPosition(rulePhone)]) : set_.phLut[rulePhone];
  }

  // Adds a node to the site if the next position accepts it. No node, nor the outside, matches twice.
  bool extendSite(uint32_t node) {
    if (isMarker(node)) {
      node = GRM_ENTRY;
    } else if (!network_.isLivePhone(node)) {
      return false;
    }
    const std::span accepted = phonesOf(set_.rules->elements[rule_.elementRefs[site_.size()]]);
    const auto isThisPhone = [&, phone = phoneAt(node)](uint16_t rulePhone) { return resolve(rulePhone) == phone; };
    if (std::ranges::none_of(accepted, isThisPhone) || arcListHas(site_, node)) return false;
    site_.push_back(node);
    tried_.push_back(0);
    return true;
  }

  // Rewrites the first site that begins at `start`, searching depth first. From the exit it goes on at the entry.
  bool phoneRuleMatch(uint32_t start) {
    site_.clear();
    tried_.clear();
    extendSite(start);
    for (; !site_.empty() && withinLimits(); ++steps_) {
      const ArcList& successors = network_.neighbours(site_.back(), Side::After);
      if (site_.size() == rule_.elementRefCount) {
        if (rewriteSite()) return true;
      } else if (tried_.back() < successors.size()) {
        extendSite(successors[tried_.back()++]);
        continue;
      }
      site_.pop_back();
      tried_.pop_back();
    }
    return false;
  }

  uint32_t siteBit() const {
    uint32_t hash = 1;
    for (const uint32_t node : site_) {
      hash = hash * kSiteHashFactor + (isMarker(node) ? kBoundaryPhone : network_[node].name);
    }
    return uint32_t{1} << (hash % kSiteBitCount);
  }

  bool rewriteSite() {
    const uint32_t bit = siteBit();
    if (std::ranges::all_of(site_, [&](uint32_t node) { return isMarker(node) || (network_[node].work & bit); })) {
      return false;
    }
    const auto change = changeAtSite();
    if (!change) return false;
    for (const uint32_t node : site_) {
      if (!isMarker(node)) network_[node].work |= bit;
    }
    phoneRuleRewrite(network_, site_, *change, attributeSide_, bit);
    return true;
  }

  // Nothing if the rule changes no phone here, or would have to make, remove or cross a boundary.
  std::optional<SiteChange> changeAtSite() const {
    std::span outputs = outputsOf(rule_);
    size_t begin = 0;
    size_t end = site_.size();
    for (; begin < end && !outputs.empty() && resolve(outputs.front()) == phoneAt(site_[begin]); ++begin) {
      outputs = outputs.subspan(1);
    }
    for (; begin < end && !outputs.empty() && resolve(outputs.back()) == phoneAt(site_[end - 1]); --end) {
      outputs = outputs.first(outputs.size() - 1);
    }

    // A boundary at either end of the pattern is context even if the outputs leave it out.
    const auto isBoundary = [&](uint32_t node) { return phoneAt(node) == kBoundaryPhone; };
    const size_t first = isBoundary(site_.front()) ? 1 : 0;
    const size_t last = site_.size() - (isBoundary(site_.back()) ? 1 : 0);
    if (end < first || begin > last || first > last) return std::nullopt;
    SiteChange change{.begin = std::max(begin, first), .end = std::min(end, last), .phones = {}, .optional = optional_};

    const std::span replaced = std::span(site_).subspan(change.begin, change.end - change.begin);
    if (std::ranges::any_of(replaced, isBoundary) || (replaced.empty() && outputs.empty())) return std::nullopt;
    for (const uint16_t output : outputs) {
      if (resolve(output) == kBoundaryPhone) return std::nullopt;
      change.phones.push_back(newPhone(output));
    }
    return change;
  }

  NodeFields newPhone(uint16_t output) const {
    NodeFields phone;
    phone.flags = GRM_NODE_PHONE;
    phone.net = net_;
    phone.name = resolve(output);
    const auto takeDurations = [&](const auto& source) {
      phone.minDur = source.minDur;
      phone.maxDur = source.maxDur;
    };
    const Names& names = *set_.names;
    if (isBackReference(output)) {
      takeDurations(network_[site_[referredPosition(output)]]);
    } else if (phone.name < names.phoneCount) {
      takeDurations(names.phones[phone.name]);
    } else {
      takeDurations(names.temps[phone.name - names.phoneCount]);
    }
    return phone;
  }

  PhoneNetwork& network_;
  const phoneRules& set_;
  const PhoneRule& rule_;
  bool optional_;
  AttributeSide attributeSide_;
  uint16_t net_;
  size_t maxNodesMade_;
  ArcList site_;          // The node at each position so far; GRM_ENTRY for the outside.
  Vector<size_t> tried_;  // How many successors of each have been tried at the next position.
  size_t steps_ = 0;
};

Status checkBinding(const phoneRules* rules) {
  if (!rules) return grammarFailure(GRM_E_PARAMETER, "No rules exists");
  if (!rules->names) return grammarFailure(GRM_E_PARAMETER, "No rules->phLut exists");
  for (const uint16_t phone : rules->phonesInUse()) {
    if (rules->phLut[phone] != kUnboundPhone) continue;
    return grammarFailure(GRM_E_UNKNOWN_TOKEN, "%s", String(rules->phoneName(phone)).c_str());
  }
  return {};
}

Status graphTidyForRules(grammarGraph& graph) {
  if (std::ranges::none_of(graph.nodes, &grammarNode::isPhone)) return grammarFailure(GRM_E_NO_PHONES);
  graphMinimize(graph);
  return {};
}

void moveLabelsLast(grammarGraph& graph) {
  graphSortArcs(graph);
  Vector<uint32_t> order = identityOrder(graph.nodes.size());
  std::ranges::sort(order, {}, [&](uint32_t node) { return std::pair(graph.nodes[node].isLabel(), node); });
  graphSelectNodes(graph, order);
}

}  // namespace

Status graphApplyPhoneRules(grammarGraph& graph, const phoneRules* rules, AttributeSide attributeSide, uint16_t net) {
  VRN_TRY(checkBinding(rules));
  VRN_TRY(graphTidyForRules(graph));
  size_t rule = 0;
  do {
    // Minimising costs more than most rules, so it waits until the network has doubled.
    const size_t tidyAbove = 2 * graph.nodes.size();
    PhoneNetwork network(graph);
    bool fits = true;
    for (; fits && rule < rules->mode.size(); ++rule) {
      if (rules->mode[rule] == PhonologyMode::Ignore) continue;
      if (network.nodeCount() > tidyAbove) break;
      fits = RulePass(network, *rules, rule, attributeSide, net).run();
    }
    network.graphCompactFreed();
    if (!fits || graphFootprint(graph) > kMaxGraphFootprint) return networkTooLarge();
    VRN_TRY(graphTidyForRules(graph));
  } while (rule < rules->mode.size());
  moveLabelsLast(graph);
  return {};
}

}  // namespace vrn
