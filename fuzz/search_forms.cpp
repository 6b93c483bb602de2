// The LVCSR search over a graph and frames that the bytes make up, and the texts of search settings: state durations
// and the custom vocabularies and wake words of the CTC beam search.
#include <algorithm>

#include "search/lvcsr/search.h"
#include "stt/beam/vocab_trie.h"
#include "targets.h"
#include "zarn/graph/dynatrans.h"

namespace vrn::fuzz {
namespace {

class Bytes {
 public:
  explicit Bytes(std::string_view bytes) : bytes_(bytes) {}
  uint8_t next() { return at_ < bytes_.size() ? static_cast<uint8_t>(bytes_[at_++]) : 0; }
  bool empty() const { return at_ >= bytes_.size(); }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

class Frames final : public FrameSource {
 public:
  Frames(Bytes& bytes, uint32_t outputs) : bytes_(bytes), outputs_(outputs) {}
  uint32_t outputs() const override { return outputs_; }
  void fill(std::span<int16_t> scores, std::span<const uint8_t>) override {
    for (int16_t& score : scores) score = static_cast<int16_t>(-64 * bytes_.next());
  }

 private:
  Bytes& bytes_;
  uint32_t outputs_;
};

struct SearchDeleter {
  void operator()(zarn_search* search) const { zarn_search_free(search); }
};
using SearchPtr = std::unique_ptr<zarn_search, SearchDeleter>;

// A graph of `states` states and `arcs` arcs that the bytes place, over the labels of `models` models and a few words.
RcPtr<dynatrans> graphOf(Bytes& bytes, uint32_t states, uint32_t models, uint32_t arcs) {
  RcPtr<zarn_symtab> inputs = zarn_symtab_new(32);
  inputs->add("\xCE\xB5#0");
  inputs->add("\xCE\xB5#1");
  inputs->setNumericBase(static_cast<uint32_t>(inputs->count()));
  // Labels for more models than the search has, too.
  for (uint32_t m = 0; m < models + 2; ++m) inputs->add(std::to_string(m));
  RcPtr<zarn_symtab> outputs = zarn_symtab_new(8);
  for (const char* word : {"a", "b", "</s>", "<s>", ".pau", "\xCE\xB5#0"}) outputs->add(word);
  RcPtr<dynatrans> graph = zarn_dynatrans_new(inputs.get(), outputs.get());
  for (uint32_t i = 0; i < arcs; ++i) {
    const uint32_t from = bytes.next() % states;
    const uint32_t to = bytes.next() % states;
    const uint32_t input = bytes.next() % static_cast<uint32_t>(inputs->count());
    const uint32_t output = bytes.next() % static_cast<uint32_t>(outputs->count());
    graph->addArcIds(from, to, input, output, static_cast<float>(bytes.next() % 16) / 4);
  }
  for (uint32_t s = 0; s < states; ++s) {
    if (bytes.next() % 4 == 0) graph->addFinal(s);
  }
  return graph;
}

// The bits of `settings` that tune the search.
enum SearchSetting : uint8_t {
  kNbest = 1,
  kThreaded = 2,
  kAbsoluteBeam = 4,
  kRelativeBeam = 8,
  kMrf = 16,
  kFrameStack = 32,
  kClosedPasses = 64,
};

SearchPtr searchOf(dynatrans& graph, uint32_t models, uint8_t settings, uint64_t budget, uint64_t nbest) {
  ModelNames names;
  names.states = models;
  for (uint32_t m = 0; m < models; ++m) names.names.emplace_back(m % 3 == 0 ? ".pau" : "s");
  SearchPtr search(zarn_search_new_budget(graph, nullptr, budget, 1, &names, 10, nullptr, 0,
                                          (settings & kThreaded) ? 1 : 0, 0, nbest));
  if (!search) return search;
  search->abs_beam_width = settings & kAbsoluteBeam ? 2 : 0;
  search->rel_beam_width = settings & kRelativeBeam ? 3 : 1e30F;
  search->mrf = settings & kMrf ? 0.5F : 0;
  zarn_search_set_frame_stack(*search, settings & kFrameStack ? 1 : 0);
  search->nota_frame_likelihood = -1000;
  return search;
}

}  // namespace

Complaint lvcsr(std::string_view input) {
  Bytes bytes(input);
  const uint32_t states = 1 + bytes.next() % 24;
  const uint32_t models = 1 + bytes.next() % 8;
  const uint32_t arcs = bytes.next() % 64;
  const uint8_t settings = bytes.next();
  const uint64_t budgets[] = {0, 1, 200, 1000, 4000, 1 << 16};
  const uint64_t budget = budgets[bytes.next() % std::size(budgets)];
  const RcPtr<dynatrans> graph = graphOf(bytes, states, models, arcs);
  const uint64_t nbest = settings & kNbest ? 3 : 1;
  const SearchPtr search = searchOf(*graph, models, settings, budget, nbest);
  if (!search) return "no room for one token";

  zarn_search_seed(*search, *graph);
  Frames frames(bytes, models);
  for (int t = 0; t < 40 && !bytes.empty(); ++t) zarn_search_push_frame(*search, frames);
  zarn_search_finish(*graph, *search, settings & kClosedPasses ? 1 : 0);
  zarn_search_add_final_weights(*graph, *search);
  char text[256];
  for (uint64_t i = 0; i < nbest; ++i) (void)zarn_search_result_text(*search, i, text, sizeof text);
  WordAlignment words;
  zarn_search_best_words(*graph, *search, words);

  // Nothing of the utterance is left once a new one starts.
  zarn_search_set_graph(*search, *graph);
  expect(search->leftover_tokens == 0);
  return {};
}

Complaint phrases(std::string_view text) {
  const Owned<zarn_durations> durations = zarn_durations_parse(text);
  expect(durations && durations->minMs.size() == durations->maxMs.size() &&
         durations->index.size() <= durations->minMs.size());

  // Every spoken form of the vocabulary is found again, by its entry and along the trie.
  CustomVocabularyParser vocabulary(kWordMarker);
  for (const String& line : vocabularyLines(text)) {
    if (!vocabulary.parseLine(line)) break;
  }
  const std::span<const VocabListEntry> entries = vocabulary.entries();
  expect(entries.size() <= kMaxVocabularyEntries);
  for (const VocabListEntry& entry : entries) {
    expect(vocabulary.find(entry.spokenForm) < entries.size());
    if (vocabulary.trie()) walkVocabTrie(*vocabulary.trie(), entry.spokenForm, nullptr);
  }
  return entries.empty() ? Complaint{"no vocabulary"} : Complaint{};
}

}  // namespace vrn::fuzz
