#include "make_spotter/searches.h"

#include <cmath>
#include <stdexcept>

#include "core/records/fbank.h"
#include "grammar/compile/grammar.h"
#include "grammar/compile/pronunciation.h"
#include "grammar/compile/substitute.h"
#include "grammar/spotter/build_search.h"
#include "grammar/spotter/expand.h"

namespace vrn::examples {
namespace {

// Scores are natural logarithms here, and Q5 in a search.
constexpr float kScoreUnit = 32;

// What a frame earns on top of its log probability. A grammar gives it as "garbage", in hundredths of -ln 0.00001.
constexpr float kAllowance = 4.3F;
constexpr float kGarbageUnit = 0.115129F;

// A phrase's threshold is that of the operating point, raised for a phrase of other than the usual length. So much of
// what is said fits a short phrase now and then that it needs more for each phone it lacks. A long phrase gains so
// much that a part of it could reach the point's threshold, and so needs more for each further phone.
//
// The thresholds were placed once, with the example net, on five hours of speech that the net had not heard (what
// "train-phone-net -H" writes, less the Russian prompts, which say "conference" in Russian). Listening there for
// phrases of four to eleven phones, one phone fewer than nine cost as many false alarms as about three less threshold.
// At the default point the phrases of bench/wake_word.sh raised 4 false alarms there, 0.8 an hour. The other
// points keep their distances from it.
constexpr float kThresholdOfPoint[] = {67, 55, 45, 36, 28, 22, 16, 10, 3};
constexpr size_t kPhonesOfUsualPhrase = 9;
constexpr float kThresholdOfMissingPhone = 3;
constexpr float kThresholdOfFurtherPhone = 4;

// How far a path may fall below where it started.
constexpr float kGreatestLoss = 30;

int toScore(float logarithm) { return static_cast<int>(std::lround(logarithm * kScoreUnit)); }

float extraThreshold(size_t phones) {
  const size_t missing = std::max(phones, kPhonesOfUsualPhrase) - phones;
  const size_t further = std::max(phones, kPhonesOfUsualPhrase) - kPhonesOfUsualPhrase;
  return kThresholdOfMissingPhone * static_cast<float>(missing) +
         kThresholdOfFurtherPhone * static_cast<float>(further);
}

// To the grammar, a whole phrase is one word.
std::string wordFor(const Phrase& phrase) {
  std::string word = phrase.text;
  std::ranges::replace(word, ' ', '_');
  return word;
}

std::string grammarOf(std::span<const Phrase> phrases) {
  std::string choices, priors;
  for (const Phrase& phrase : phrases) {
    const int prior = -toScore(extraThreshold(phrase.phoneCount));
    choices += (choices.empty() ? "" : " | ") + wordFor(phrase);
    priors += "prior: " + wordFor(phrase) + " " + std::to_string(prior) + ";";
  }
  const int garbage = toScore(kAllowance / kGarbageUnit);
  return "phrases = " + choices + "; garbage: $phrases " + std::to_string(garbage) + ";" + priors;
}

// The search drops a hit whose speech does not begin after that of the last has ended, which would lose the second of
// two phrases said in one breath. What has a name with a point in front does not count as speech there. So a phrase
// starts with its first phone under such a name, and may then touch the one before it.
void addQuietNames(Names& names) {
  const std::span aliases = allocateArray(names.temps, names.tempCount, names.phoneCount);
  for (uint16_t phone = 0; phone < names.phoneCount; ++phone) {
    const std::string alias = "." + std::string(namesPhoneName(names, phone));
    aliases[phone] = {appendToPool(names.phonePool, names.phonePoolSize, alias), phone, names.phones[phone].minDur,
                      names.phones[phone].maxDur};
  }
}

// The network of states.
Owned<grammarGraph> compileNetwork(std::span<const Phrase> phrases, const Names& names, float frameMs) {
  const auto made = []<typename T>(StatusOr<T> result) {
    if (!result.ok()) throw std::runtime_error(std::string(result.status().message()));
    return *std::move(result);
  };

  // The compiler leaves out the states that depend on a missing neighbour, so every phrase gets one at each end.
  const std::string any(kAnyPhoneName);
  std::vector<Owned<grammarGraph>> definitions;
  for (const Phrase& phrase : phrases) {
    const std::string pronunciation = (any + " .").append(phrase.pronunciation).append(" ").append(any);
    definitions.push_back(made(grammarCompileDefinition(pronunciation, wordFor(phrase), names, 0)));
  }
  const Owned<grammarGraph> words = made(grammarCompile(grammarOf(phrases)));
  Owned<grammarGraph> network = made(grammarSubstitute(*words, definitions, {}));
  const auto frameLength = static_cast<uint32_t>(frameMs * kFrameUnitsPerMs);
  if (const Status expanded = graphExpandToStates(*network, std::array{&names}, ChainEnds::Split, frameLength);
      failed(expanded)) {
    throw std::runtime_error(std::string(expanded.message()));
  }
  return network;
}

// A pause fits any phrase, and must not count in its favour.
void withdrawAllowanceOutsideSpeech(searchfC& search, const Names& names) {
  const uint16_t pause = names.phones[names.silencePhone].midState;
  for (StateModel& model : std::span(search.models, search.modelCount)) {
    if (model.output == pause || model.output >= names.stateCount) model.scoreOffset = 0;
  }
}

// Most paths are hopeless after a phone or two. Dropping them spares both the search and the net.
void dropLosingPaths(searchfC& search) {
  const int lowest = std::ranges::min(std::span(search.entryScores, search.entryScoreCount)) - toScore(kGreatestLoss);
  std::ranges::fill(allocateArray(search.stateThresholds, search.thresholdCount, search.stateCount), lowest);
}

}  // namespace

std::vector<RcPtr<CntrObj>> compileSearches(std::span<const Phrase> phrases, PhoneNet& net) {
  Names& names = *net.names->asMutable<Names>();
  addQuietNames(names);
  const float frameMs = net.filterBank->as<FbankConstants>()->shiftMs;
  const Owned<grammarGraph> network = compileNetwork(phrases, names, frameMs);

  std::vector<RcPtr<CntrObj>> searches;
  for (const float threshold : kThresholdOfPoint) {
    const SearchBuildOptions options{.frameMs = frameMs, .entryScoreOffset = -toScore(threshold)};
    StatusOr<RecordPtr<searchfC>> built = graphToSearchfC(*network, std::array{&std::as_const(names)}, options);
    if (!built.ok()) throw std::runtime_error(std::string(built.status().message()));
    RecordPtr<searchfC> search = *std::move(built);
    withdrawAllowanceOutsideSpeech(*search, names);
    dropLosingPaths(*search);
    std::ranges::replace(std::span(search->markup, search->markupSize), '_', ' ');
    searches.push_back(makeObject(std::move(search)));
  }
  return searches;
}

}  // namespace vrn::examples
