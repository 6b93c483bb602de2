/*
 * Turns an expanded network into the flat arrays of a search model. Colouring comes first, because
 * the parity bit stored with a state's arcs is read from the work words. The assembler then goes
 * from nets to outputs, from nodes to numbers, and from numbers to records, arcs, markup and ends,
 * each step building on what earlier ones left in the model or the node lists. The numbers tie it
 * all together: states come first, then words, then phones, and arcs are stored as such numbers.
 * The first failing step ends the build, and the caller gets its status instead of a model.
 */
#include "grammar/spotter/build_search.h"

#include <bit>
#include <cmath>

#include "core/base/arithmetic.h"
#include "core/util/rounding.h"
#include "grammar/spotter/search_edits.h"
#include "speech/search_model.h"

namespace vrn {
namespace {

// Applied to svDiff before rounding and saturation to 16 bits: 0.5 is stored as 512.
constexpr double kSvScale = 1024;
constexpr float kLogGarbageFloor = -11.512925464970229F;  // ln 0.00001, of which `garbage` is a percentage.
constexpr double kPercent = 100;
constexpr std::string_view kDecoyPrefix = "nota#";

// Good for one run only: the node lists are appended to, and doubleBufferedCount is counted up in
// the model itself, so both have to start out empty.
class SearchAssembler {
 public:
  SearchAssembler(const grammarGraph& graph, NameSets names, const SearchBuildOptions& options, searchfC& model)
      : graph_(graph), names_(names), options_(options), model_(model), numberOf_(graph.nodes.size()) {}

  // The order matters. Outputs need the net bases, records and arcs need the node numbers, and the
  // decoy and prior steps read words and arcs back from the model rather than from the graph.
  Status run() {
    VRN_TRY(storeOptions());
    VRN_TRY(bindNets());
    VRN_TRY(numberNodes());
    VRN_TRY(searchfCBuildModels());
    VRN_TRY(storeArcs());
    VRN_TRY(storeMarkup());
    storeEnds();
    // An anchored search has none of these. Both steps come after storeMarkup, since they look
    // words up by their stored text, and after storeEnds, which settles the order of the entries.
    if (isSpotting()) {
      VRN_TRY(storeDecoys());
      VRN_TRY(storeEntryScores());
    }
    // Too few thresholds are a failure, while surplus ones are ignored: of 50 given for 40 states,
    // the first 40 are stored.
    if (!options_.stateThresholds.empty()) {
      if (options_.stateThresholds.size() < states_.size()) return grammarFailure(GRM_E_PARAMETER);
      setArray(model_.stateThresholds, model_.thresholdCount, options_.stateThresholds.first(states_.size()));
    }
    if (options_.svPhonemes) upgradeToSVSearch(model_, *names_.front(), *options_.svPhonemes);
    searchfCWordArcsFirst(model_);
    return {};
  }

 private:
  bool isSpotting() const { return options_.entryScoreOffset != kNoEntryScores; }
  bool distributesPriors() const { return (options_.flags & kSearchBackgroundRelative) != 0; }
  // Many counts and indices are narrowed to 16 bits before this test is made. That does no harm as
  // long as the test still follows, because a failure discards the whole model.
  static Status fits(size_t count) {
    if (count <= UINT16_MAX) return {};
    return grammarFailure(GRM_E_SEARCH_SIZE, "%d", UINT16_MAX);
  }

  Status storeOptions() {
    // The mean of one distribution serves as the switch for all three values: 3, 0, 0 is refused,
    // and so is 0, 5, 2.
    const bool hasConfidence = options_.confExpMean != 0;
    if (hasConfidence != (options_.confGaussMean != 0) || hasConfidence != (options_.confGaussSd != 0)) {
      return grammarFailure(GRM_E_PARAMETER, "Confidence statistics partially supplied");
    }
    // Written as a negation so that a NaN is refused too. framesOf divides by this value.
    if (!(options_.frameMs > 0)) return grammarFailure(GRM_E_PARAMETER, "Frame length must be positive");
    model_.frameMs = options_.frameMs;
    model_.flags = options_.flags;
    model_.nnsvThreshold = saturate16(std::round(options_.svDiff * kSvScale));
    model_.traceTableSize = options_.traceTableSize;
    model_.confExpMean = options_.confExpMean;
    model_.confGaussMean = options_.confGaussMean;
    model_.confGaussSd = options_.confGaussSd;
    model_.confWeight = options_.confWeight;
    return {};
  }

  // The outputs of the nets lie one after the other, followed by the extra outputs that all share.
  Status bindNets() {
    // Later steps read the first name set without a test, so an empty list or a null entry has to
    // stop here.
    if (names_.empty() || std::ranges::count(names_, nullptr) != 0) return grammarFailure(GRM_E_PARAMETER);
    VRN_TRY(fits(names_.size()));
    allocateArray(model_.netFirstOutput, model_.netCount, names_.size());
    allocateArray(model_.namesCrcs, model_.netCount, names_.size());
    size_t outputs = 0;
    // Two nets of 100 and 50 states with 3 extra outputs get the first outputs 0 and 100. The
    // shared extras start at 150, and the output count is 153.
    for (size_t net = 0; net < names_.size(); ++net) {
      // There is a single block of extra outputs for all nets, so its size has to be the same in
      // each.
      if (names_[net]->extraOutputCount != names_.front()->extraOutputCount) {
        return grammarFailure(GRM_E_NET_EXTRAS_MISMATCH, "%zu", net);
      }
      model_.netFirstOutput[net] = static_cast<uint16_t>(outputs);
      model_.namesCrcs[net] = namesCrc(*names_[net]);
      outputs += names_[net]->stateCount;
    }
    outputs += names_.front()->extraOutputCount;
    model_.outputCount = static_cast<uint16_t>(outputs);
    return fits(outputs);
  }

  // Loop heads count up from 0 and the other states down from the top, so that arcs lead downwards. The words follow
  // the states, and the phones the words.
  Status numberNodes() {
    Vector<uint32_t> phones;
    for (uint32_t node = 0; node < graph_.nodeCount(); ++node) {
      const grammarNode& each = graph_.nodes[node];
      (each.isState() ? states_ : each.isLabel() ? labels_ : phones).push_back(node);
      if (each.isState() && each.isEntry()) entries_.push_back(node);
      if (each.isState() && each.isExit()) exits_.push_back(node);
    }
    // Taken before the phones are appended, so that a label index below wordCount is a word and
    // any other is a phone.
    model_.wordCount = static_cast<uint16_t>(labels_.size());
    labels_.insert(labels_.end(), phones.begin(), phones.end());

    // With 10 states, the first label gets number 10, the next 11, and so on. A number therefore
    // tells by itself whether an arc leads to a state or to a label.
    auto top = static_cast<uint32_t>(states_.size());
    for (uint32_t label = 0; label < labels_.size(); ++label) numberOf_[labels_[label]] = top + label;
    for (const uint32_t node : states_) {
      // A predecessor at the same or a later node makes a loop head, so a state that follows
      // itself counts as one. Of four states where only the third has such an arc, the third
      // becomes 0 and the others 3, 2 and 1. The two counters meet without a gap or an overlap.
      const auto leadsBack = [&](uint32_t from) { return !isMarker(from) && from >= node; };
      numberOf_[node] = std::ranges::any_of(graph_.nodes[node].pred, leadsBack) ? model_.doubleBufferedCount++ : --top;
    }
    VRN_TRY(fits(labels_.size()));
    VRN_TRY(fits(entries_.size()));
    return fits(exits_.size());
  }

  // A state name falls in one of three ranges: the net's own states, extra states that borrow the
  // output of a base state, and the extra outputs at the end. Nothing is returned for an unknown
  // net or an output beyond the last.
  std::optional<uint16_t> outputOf(const grammarNode& state) const {
    const Names* names = namesOfNet(names_, state.net);
    if (!names) return std::nullopt;
    size_t output = model_.netFirstOutput[state.net];
    if (state.name < names->stateCount) {
      output += state.name;
    } else if (const auto base = namesBaseOfExtraState(*names, state.name)) {
      output += *base;
    } else {
      // With 153 outputs, 3 of them shared, and a net of 100 states and 5 extra states, name 106
      // gives 150 + 106 - 100 - 5 = 151.
      const size_t firstShared = model_.outputCount - names->extraOutputCount;
      output = firstShared + state.name - names->stateCount - names->extraStateCount;
    }
    if (output >= model_.outputCount) return std::nullopt;
    return static_cast<uint16_t>(output);
  }

  // The offset has one of three sources: the state's own score in an anchored search, its prior if
  // priors are distributed, or else its share of the garbage floor. Only the first is scaled here,
  // and kNoScore is kept from being scaled.
  int16_t scoreOffsetOf(uint32_t node) const {
    const grammarNode& state = graph_.nodes[node];
    int64_t score = 0;
    if (!isSpotting()) {
      score = state.score <= kNoScore ? kNoScore : state.score * kSearchScoreScale;
    } else if (distributesPriors()) {
      score = state.prior;
    } else {
      // Tuned thresholds depend on this very mix of precisions.
      const float product = kLogGarbageFloor * static_cast<float>(state.garbage * kSearchScoreScale);
      // A garbage of 50 gives half the floor, about -5.756 times kSearchScoreScale, before the
      // shift takes off the extra bits.
      score = shiftRight(saturate32(roundHalfUp(product / kPercent)), kSearchScoreBits);
    }
    // Only a state that leads to a label earns the bonus, whichever source its score came from.
    if (graph_.firstLabelAfter(node)) score += saturate32(roundHalfUp(options_.wordEndBonus * kSearchScoreScale));
    return saturateSymmetric16(score);
  }

  // Rounds to whole frames, at most 255 and at least `least`. With frames of 10 ms, 26 becomes 3,
  // while 4 would become 0 and is raised to 1.
  uint8_t framesOf(uint16_t ms, uint8_t least) const {
    return std::max(least, saturate<uint8_t>(roundHalfUp(static_cast<float>(ms) / options_.frameMs)));
  }

  // States that are alike share a record. Records are numbered as they are first needed.
  Status searchfCBuildModels() {
    Vector<StateModel> records;
    HashMap<uint64_t, size_t> known;
    allocateArray(model_.stateModel, model_.stateCount, states_.size());
    for (const uint32_t node : states_) {
      const grammarNode& state = graph_.nodes[node];
      const auto output = outputOf(state);
      if (!output) return grammarFailure(GRM_E_MISSING_MODEL, "Unknown phoneme encountered");
      // The shortest stay is at least one frame, and it is the lower bound for the longest: with
      // frames of 10 ms, a minDur of 30 and a maxDur of 0 give 3 and 3.
      const uint8_t least = framesOf(state.minDur, 1);
      const StateModel record{least, framesOf(state.maxDur, least), *output, *output, scoreOffsetOf(node)};
      // The whole record is its own key, so states share one only if durations, outputs and offset
      // all agree. The cast compiles only while the record is eight bytes long, and padding in it
      // could make equal records look different.
      const auto [entry, isNew] = known.try_emplace(std::bit_cast<uint64_t>(record), records.size());
      if (isNew) records.push_back(record);
      VRN_TRY(fits(records.size()));
      model_.stateModel[numberOf_[node]] = static_cast<uint16_t>(entry->second);
    }
    setArray(model_.models, model_.modelCount, records);
    searchfCAssignSvOutputs(model_);
    return {};
  }

  // Lists the arcs of one side, unless the only one leads to the state `implied`.
  Status listArcs(const ArcList& side, std::optional<uint32_t> implied, Vector<uint32_t>& arcs, uint16_t& count) const {
    const size_t start = arcs.size();
    for (const uint32_t arc : side) {
      if (!isMarker(arc)) arcs.push_back(numberOf_[arc]);
    }
    const size_t listed = arcs.size() - start;
    // The count has to stay below kImplicitArc, which is a mark and not a number, and the start of
    // the next state's arcs has to fit in the bits of kStateArcStartMask.
    if (listed >= kImplicitArc || arcs.size() > kStateArcStartMask) return grammarFailure(GRM_E_OUT_OF_MEMORY);
    count = static_cast<uint16_t>(listed);
    // State 5 with 6 as its only predecessor stores the mark and no arc. Any other single
    // neighbour is listed.
    if (listed == 1 && arcs.back() == implied) {
      arcs.pop_back();
      count = kImplicitArc;
    }
    return {};
  }

  Status storeArcs() {
    allocateArray(model_.predecessorCount, model_.stateCount, states_.size());
    allocateArray(model_.successorCount, model_.stateCount, states_.size());
    allocateArray(model_.stateWord, model_.stateCount, states_.size());
    Vector<uint32_t> arcs;
    for (const uint32_t node : states_) {
      const grammarNode& state = graph_.nodes[node];
      const uint32_t number = numberOf_[node];
      // One start serves both sides: the predecessors are listed from here and the successors
      // right after them, so the two calls below must keep their order.
      model_.stateWord[number] = static_cast<uint32_t>(arcs.size()) | (state.work != 0 ? kStateOddParity : 0);
      VRN_TRY(listArcs(state.pred, number + 1, arcs, model_.predecessorCount[number]));
      // For state 0 the implied successor wraps round to the largest number, which no node has, so
      // its arcs are always listed.
      VRN_TRY(listArcs(state.succ, number - 1, arcs, model_.successorCount[number]));
    }
    setArray(model_.arcs, model_.arcCount, arcs);
    return {};
  }

  // Offsets are written in the order of labels_, so the entry for a label is its number less the
  // count of states.
  Status storeMarkup() {
    TextPool markup;
    uint32_t* offset = allocateArray(model_.labelOffsets, model_.labelCount, labels_.size()).data();
    for (const uint32_t node : labels_) {
      const grammarNode& label = graph_.nodes[node];
      if (label.isLabel()) {
        *offset++ = markup.append(graph_.textOf(label));
        continue;
      }
      if (!label.isPhone()) return grammarFailure(GRM_E_INTERNAL_3, "markup3");
      const Names* names = namesOfNet(names_, label.net);
      if (!names || label.name >= size_t{names->phoneCount} + names->tempCount) {
        return grammarFailure(GRM_E_INTERNAL_3, "markup2");
      }
      *offset++ = markup.append(namesPhoneName(*names, label.name));
    }
    setArray(model_.markup, model_.markupSize, markup.bytes());
    return {};
  }

  // One value for each of the nodes.
  template <typename Element>
  void storeEach(Element*& array, uint16_t& count, std::span<const uint32_t> nodes, const auto& valueOf) {
    std::ranges::transform(nodes, allocateArray(array, count, nodes.size()).begin(), valueOf);
  }

  void storeEnds() {
    const auto number = [&](uint32_t node) { return numberOf_[node]; };
    // Sorts the list itself, not a copy, so that the entry scores written later line up with the
    // initial states.
    std::ranges::sort(entries_, std::greater(), number);  // The search meets them in this order.
    storeEach(model_.initialStates, model_.initialCount, entries_, number);
    storeEach(model_.finalStates, model_.finalCount, exits_, number);

    const auto weight = [&](uint32_t node) { return saturate<uint16_t>(graph_.nodes[node].durW); };
    // Weights are left out altogether if all are 0. Otherwise there is one for each final state,
    // in the same order.
    if (isSpotting() && std::ranges::any_of(exits_, weight)) {
      storeEach(model_.durationWeights, model_.durationWeightCount, exits_, weight);
    }
  }

  // A word is its own group unless it is a decoy. If two words have the same text, the first one
  // is the target: with "hello" as words 2 and 5, "nota#hello" joins group 2, and word 5 stays in
  // group 5.
  Status storeDecoys() {
    HashMap<std::string_view, uint16_t> wordOfText;
    for (uint16_t word = 0; word < model_.wordCount; ++word) wordOfText.try_emplace(labelText(model_, word), word);

    const std::span groups = allocateArray(model_.wordGroups, model_.wordGroupCount, model_.wordCount);
    for (uint16_t word = 0; word < model_.wordCount; ++word) {
      const std::string_view text = labelText(model_, word);
      groups[word] = word;
      if (!text.starts_with(kDecoyPrefix)) continue;
      const auto target = wordOfText.find(text.substr(kDecoyPrefix.size()));
      if (target == wordOfText.end()) return grammarFailure(GRM_E_DECOY, "%s", text.data());
      groups[word] = target->second;
    }
    return {};
  }

  Status storeEntryScores() {
    if (distributesPriors()) return distributePriors();
    // The sum is made in 64 bits and only then cut to 16: an offset of 32000 and a prior of 1000
    // give 32767.
    storeEach(model_.entryScores, model_.entryScoreCount, entries_,
              [&](uint32_t node) { return saturate16(int64_t{options_.entryScoreOffset} + graph_.nodes[node].prior); });
    const auto isTuned = [&](uint32_t node) {
      return graph_.nodes[node].garbage != 0 || graph_.nodes[node].prior != 0;
    };
    // Only the entries decide this. Tuning found on later states alone does not set the flag.
    if (std::ranges::any_of(entries_, isTuned)) model_.flags |= kSearchOffsetMode;
    return {};
  }

  // The priors are in the score offsets, and earned at the end of each word that is reported.
  Status distributePriors() {
    allocateArray(model_.entryScores, model_.entryScoreCount, entries_.size());
    model_.flags |= kSearchOffsetMode;
    for (const uint32_t node : states_) {
      // The score offsets hold the priors here and have no place for garbage, so a state whose
      // garbage differs from that of the first node cannot be represented.
      if (graph_.nodes[node].garbage != graph_.nodes.front().garbage) return grammarFailure(GRM_E_DISTPRIORS);
      forEachLabel(model_, numberOf_[node], [&](uint16_t label) {
        // Phones lie at or above wordCount and words without text are not reported, so neither
        // earns the bonus.
        if (label < model_.wordCount && !labelText(model_, label).empty()) {
          model_.stateWord[numberOf_[node]] |= kStateExitBonus;
        }
      });
    }
    return {};
  }

  // The graph, options and model are only referred to, so they must outlive the assembler.
  const grammarGraph& graph_;
  NameSets names_;
  const SearchBuildOptions& options_;
  searchfC& model_;
  Vector<uint32_t> numberOf_;  // By node: what stands for it among the arcs.
  Vector<uint32_t> states_;    // These four hold nodes.
  Vector<uint32_t> labels_;
  // In node order until storeEnds sorts them by falling number.
  Vector<uint32_t> entries_;
  Vector<uint32_t> exits_;
};

}  // namespace

// Spreads out from the first entry, giving each newly met node the opposite of the node it was met
// from: 0, 1, 0 along a simple chain. A node keeps the first value it gets, and one that is not
// linked to that entry stays 0.
Status graphColourFromEntry(grammarGraph& graph) {
  const auto entry = std::ranges::find_if(graph.nodes, &grammarNode::isEntry);
  if (entry == graph.nodes.end()) return grammarFailure(GRM_E_NO_INITIAL);
  for (grammarNode& node : graph.nodes) node.work = 0;

  Vector<uint32_t> stack{static_cast<uint32_t>(entry - graph.nodes.begin())};
  Vector<bool> reached(graph.nodes.size());
  reached[stack.front()] = true;
  while (!stack.empty()) {
    const grammarNode& node = graph.nodes[stack.back()];
    stack.pop_back();
    // Both directions are followed, so that a node with no path from this entry is still coloured
    // if it shares a neighbour with one that has.
    for (const ArcList* side : {&node.succ, &node.pred}) {
      for (const uint32_t next : *side) {
        if (isMarker(next) || reached[next]) continue;
        // Marked when pushed rather than when popped, so no node is stacked twice or coloured
        // again.
        reached[next] = true;
        graph.nodes[next].work = node.work ^ 1;
        stack.push_back(next);
      }
    }
  }
  return {};
}

StatusOr<RecordPtr<searchfC>> graphToSearchfC(grammarGraph& graph, NameSets names, const SearchBuildOptions& options) {
  auto model = newRecord<searchfC>();
  // Has to come before the assembler, which stores a nonzero work word as odd parity.
  VRN_TRY(graphColourFromEntry(graph));
  VRN_TRY(SearchAssembler(graph, names, options, *model).run());
  return model;
}

}  // namespace vrn
