// The LVCSR search: frame-synchronous token passing through a weighted transducer.
//
// Input labels of the graph name acoustic models, output labels are words or markers, and weights are costs. A label
// below the input table's numeric base (`reserved_labels`) is reserved and emits nothing: 0 is "ε", 1 is "εL", and the
// others are markers such as word ends, which cost `cross_word_penalty`. A label at or above it names the model
// label - `reserved_labels`. A token sits on an arc and stands in the arc's target state; staying on an emitting arc
// for another frame is the model's implicit self-loop.
//
// Scores are natural-log likelihoods, higher is better: a token gains the negated weight of each arc times `lmw`, the
// score of its model in every frame it spends there, and the penalties. Between frames the active list holds only
// tokens on emitting arcs, sorted best first, one per graph state.
//
// The search knows the net only through the frame's scores: a FrameSource fills the int16 scores of the acoustic
// states, and the extra models ("garbage", "any", "nota") keep constant scores of their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/base/memory.h"
#include "core/collections/byte_hash.h"
#include "core/collections/int_hash.h"
#include "core/collections/item_pool.h"
#include "core/platform/concurrency.h"
#include "core/records/zarn.h"
#include "core/util/zarn_error.h"
#include "speech/seglist.h"
#include "zarn/base/symbol_table.h"
#include "zarn/graph/trans.h"

namespace vrn {

struct zarn_wordlink;
class FrameQueue;

inline constexpr uint16_t kNoModel = 0xFFFF;
inline constexpr uint32_t kNoLmState = 0xFFFFFFFF;

// One hypothesis: 32 bytes, followed in its pool item by `links_per_token` word-link slots.
struct zarn_token {
  zarn_token* parent;  // One reference held; null for an entry token.
  uint32_t arc;
  float score;
  float graphScore;  // Negated arc weights since the last word (the whole path without a language model).
  int32_t latticeNode;
  int32_t references;
  uint16_t duration;  // Frames spent on the arc's model.
  uint16_t model;     // kNoModel on a reserved label.

  zarn_wordlink** links() { return reinterpret_cast<zarn_wordlink**>(this + 1); }
  zarn_wordlink* const* links() const { return reinterpret_cast<zarn_wordlink* const*>(this + 1); }
};
static_assert(sizeof(zarn_token) == 32);

// A word history in the language-model transducer: 32 bytes.
struct zarn_wordlink {
  zarn_wordlink* previous;  // One reference held.
  float total;              // The hypothesis score at this word, the language-model term included.
  float lmSum;
  uint32_t state;  // kNoLmState when there is none.
  uint32_t arc;    // Of the token that made the link.
  int32_t references;
  uint32_t rebased : 1;  // 1 for the copy that rebasing puts in front of a link.
  uint32_t frame : 31;   // Frames the search had processed in the utterance when the link was made.
};
static_assert(sizeof(zarn_wordlink) == 32);

// The scale of the integer scores of the models: a natural-log likelihood times this.
inline constexpr float kModelScoreScale = 1024;
// The least likelihood that a model's score stands for: any below it counts as this.
inline constexpr float kLeastLikelihood = 0.00001F;
// The text of a result below the none-of-the-above level.
inline constexpr const char* kNota = ".nota";
// The room a new cache of back-off weights starts with.
inline constexpr uint64_t kBackoffCacheSize = 128;

// Room for entries that is left unwritten until they are stored: nothing reads a list past its count, and the room of
// a fixed list, which a budget sizes, then costs memory only as tokens fill it.
template <typename T>
struct UnfilledAllocator : Allocator<T> {
  template <typename U>
  struct rebind {
    using other = UnfilledAllocator<U>;
  };
  UnfilledAllocator() = default;
  template <typename U>
  constexpr UnfilledAllocator(const UnfilledAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

// A list of token references: the active, next and backup lists, and (used as a stack) the expansion queue. A fixed
// list never grows; a growable one grows to trunc((capacity + 1) x 1.25).
struct zarn_token_list {
  std::vector<zarn_token*, UnfilledAllocator<zarn_token*>> entries;  // Its size is the capacity.
  uint64_t count = 0;
  bool fixed = false;

  uint64_t capacity() const { return entries.size(); }
  std::span<zarn_token* const> tokens() const { return {entries.data(), count}; }
};

// The names of the models: the acoustic states, then the mapped states (copies of states, which are no models of
// their own), then the extra models. There may be more names than that; durations and the pause models are looked up
// among all of them.
struct ModelNames {
  uint32_t states = 0;  // S
  uint32_t extras = 0;  // X: 0 to 3 of "garbage", "any" and "nota"
  uint32_t mapped = 0;  // Names between the states and the extras.
  Vector<String> names;
};

// Minimum and maximum durations in milliseconds by model name.
struct zarn_durations {
  uhash index{0};  // Name to entry.
  Vector<uint16_t> minMs;
  Vector<uint16_t> maxMs;
};

// What the n-best search keeps of an utterance: one token list per processed frame and per ending pass, then the word
// lattice made of them, and the n-best texts once asked for.
struct zarn_lattice {
  TransPtr graph;  // Node 0 is the start.
  Vector<Owned<zarn_token_list>> frames;
  uint64_t nextNode = 1;
  bool resultsMade = false;
  Vector<String> texts;
  Vector<float> scores;
};

// Writes one frame of scores: the int16 Q10 log likelihoods of the first `outputs()` models, of which the mask marks
// those wanted.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  virtual uint32_t outputs() const = 0;
  virtual void fill(std::span<int16_t> scores, std::span<const uint8_t> mask) = 0;
  // Whether the outputs past the acoustic states score the extra models, as a net's do; then those scores stand in
  // for the constant ones, which stay for the extra models past the outputs.
  virtual bool scoresExtraModels() const { return false; }
};

using zarn_stop_callback = int (*)(void* data);

// What sorting a list of tokens needs besides the list, kept from frame to frame so that sorting does not allocate.
struct TokenSortRoom {
  Vector<uint64_t> keys;
  Vector<zarn_token*> tokens;
};

// Failure classes, in the order of their counters.
enum class SearchFailure : uint8_t { ListFull, Spare, BackupFull, PoolEmpty, QueueFull, MapFull };

struct zarn_search {
  zarn_search() = default;
  zarn_search(const zarn_search&) = delete;
  zarn_search& operator=(const zarn_search&) = delete;
  ~zarn_search();

  float rel_beam_width = 0;
  float sip = 0;
  uint64_t abs_beam_width = 10000;
  uint64_t links_per_token = 0;
  float rel_cobeam = 0;
  uint32_t pre_prune = 0;
  int32_t use_rel_beam_width = 0;
  int32_t show_silence = 0;
  int32_t ghost_words = 1;
  Owned<zarn_token_list> active;
  Owned<zarn_token_list> next;
  Owned<zarn_token_list> backup;
  Vector<float> frameScores;
  Vector<float> stepScores;
  Vector<float> sortScratch;
  uint64_t acousticPruned = 0;
  Vector<float> stackingSums;
  Vector<float> outgoing;              // A frame on its way to the worker thread.
  Vector<zarn_wordlink*> linkScratch;  // Histories being gathered for one token.
  TokenSortRoom sortRoom;              // For sorting the active list.
  Owned<FrameQueue> frameQueue;
  const ModelNames* names = nullptr;
  uint32_t states = 0;  // S
  uint32_t extras = 0;  // X
  uint32_t models = 0;  // M = S + X
  uint32_t nameCount = 0;
  Vector<int16_t> intScores;
  Vector<uint8_t> stateMask;
  Vector<uint8_t> netMask;        // The state mask with the extra models selected too, for a source that scores them.
  Vector<uint16_t> minDurations;  // max(N, M) entries
  Vector<uint16_t> maxDurations;
  float framesize = 0;
  float maxd_penalty = -0.135F;
  float mind_penalty = -0.0025F;
  float cross_word_penalty = -10;
  float lmw = 0;
  float mrf = 0;
  float nota_frame_likelihood = 0;  // Its natural logarithm.
  float otf_ratio = 0;
  int32_t otf_substitute = 0;
  float otf_floor = 0;
  int32_t otf_bias = 0;
  uint32_t wp_label = 0;
  int32_t hash_mode = 3;
  Owned<zarn_pool> tokenPool;
  int32_t framesPushed = 0;
  int32_t nframes = 0;
  uint32_t framesBefore = 0;
  uint64_t spare = 0;
  Owned<zarn_lattice> lattice;
  TransPtr lm;
  TransPtr graph;
  Owned<zarn_pool> linkPool;
  float likelihood = 0;
  uint16_t mindval = 0;
  uint16_t maxdval = 0;
  uint32_t reserved_labels = 0;
  uint32_t reset_composition = 1;
  uint32_t fresh = 1;
  int32_t pause_models[5] = {-1, -1, -1, -1, -1};
  Owned<i32hash> backoff_cache;
  float lattice_beam = 0;
  uint64_t spareLimit = 0;
  uint64_t nbest = 1;
  uint32_t frame_skip = 0;
  uint32_t frame_stack = 0;
  int32_t skipCounter = 0;
  uint64_t ac_prune_top_k = 0;
  float ac_rel_threshold = 0;
  float ac_stddev_factor = 0;
  float ac_abs_floor = 0;
  uint64_t tokens_created = 0;
  RcPtr<CncrMutex> mutex;
  RcPtr<CncrCond> condition;
  RcPtr<CncrThread> worker;
  int32_t quit = 0;
  Owned<zarn_token_list> queue;
  i32hash recombination;
  Vector<size_t> recombined;  // The slots of the map taken in the last recombination, to empty it by.
  uint64_t failures[6] = {};
  i64hash failureLog{16};
  uint64_t leftover_tokens = 0;
  zarn_stop_callback stop_callback = nullptr;
  void* stopData = nullptr;
  // Set by a capacity failure that the lattice cannot survive, on the worker thread if there is one; frames are ignored
  // until the next set-graph.
  std::atomic<bool> failed = false;
};

// ---- Construction ----

// Byte arguments of 0 select growable containers. The search takes one reference on the graph and takes over the
// caller's reference on `lm`, also when it fails. OutOfMemory when the token pool cannot be made, as when the token
// budget holds no token.
ZarnOr<Owned<zarn_search>> makeSearch(zarn_trans& graph, zarn_trans* lm, uint64_t list_bytes, uint64_t link_bytes,
                                      uint64_t backup_bytes, uint64_t token_bytes, uint64_t queue_bytes,
                                      uint64_t map_bytes, float lmw, const ModelNames* names, float framesize,
                                      const zarn_durations* durations, uint64_t links, int threaded, uint64_t nbest);
// Splits one budget into the byte arguments above; 0 gives growable containers throughout.
ZarnOr<Owned<zarn_search>> makeSearchInBudget(zarn_trans& graph, zarn_trans* lm, uint64_t budget, float lmw,
                                              const ModelNames* names, float framesize, const zarn_durations* durations,
                                              uint64_t links, int threaded, uint64_t nbest);
// The same, null where the others fail.
zarn_search* zarn_search_new(zarn_trans& graph, zarn_trans* lm, uint64_t list_bytes, uint64_t link_bytes,
                             uint64_t backup_bytes, uint64_t token_bytes, uint64_t queue_bytes, uint64_t map_bytes,
                             float lmw, const ModelNames* names, float framesize, const zarn_durations* durations,
                             uint64_t links, int threaded, int ignored, uint64_t nbest);
zarn_search* zarn_search_new_budget(zarn_trans& graph, zarn_trans* lm, uint64_t budget, float lmw,
                                    const ModelNames* names, float framesize, const zarn_durations* durations,
                                    uint64_t links, int threaded, int ignored, uint64_t nbest);
void zarn_search_free(zarn_search* search);

int zarn_search_budget_to_pools(uint64_t budget, uint64_t& pools, uint64_t& blocks);

// ---- Tokens, word links and lists ----

uint64_t zarn_search_token_size(const zarn_search& search);
// Drops one reference; the last frees the token and goes on with its parent, in a loop.
void zarn_token_release(zarn_search& search, zarn_token* token);
void zarn_search_release_links(zarn_search& search, zarn_wordlink** slots);
void zarn_search_copy_links(zarn_search& search, zarn_wordlink** destination, zarn_wordlink* const* source);
zarn_wordlink* zarn_wordlink_new(zarn_wordlink* previous, zarn_search& search, uint32_t state, const zarn_token& token,
                                 float increment, float lm);

Owned<zarn_token_list> zarn_token_list_new(uint64_t capacity);
Owned<zarn_token_list> zarn_token_list_new_fixed(uint64_t bytes);
Owned<zarn_token_list> zarn_token_list_from_bytes(uint64_t bytes);
Owned<zarn_token_list> zarn_token_list_fixed_from_bytes(uint64_t bytes);
int64_t zarn_token_list_add(zarn_search& search, zarn_token_list& list, zarn_token* token);
int zarn_token_list_push(zarn_token_list& list, zarn_token* token);
int zarn_token_list_push_all(zarn_token_list& list, const zarn_token_list& source);
void zarn_token_list_clear(zarn_search& search, zarn_token_list& list);
void zarn_token_list_drain(zarn_search& search, zarn_token_list& list);
void zarn_token_list_free(zarn_search& search, Owned<zarn_token_list>& list);
// Releases from the last entry to the first, then frees the list.
void zarn_token_list_drain_free(zarn_search& search, Owned<zarn_token_list>& list);
void zarn_reverse_pointers(zarn_token_list& list);
void zarn_token_list_resize(zarn_token_list& list, uint64_t capacity);
// The list keeps the first part and gives up the others, which it answers in order; none when count / parts is below
// 10, and for 0 parts.
std::optional<Vector<Owned<zarn_token_list>>> zarn_token_list_split(zarn_token_list& list, uint64_t parts);
void zarn_token_list_append(zarn_search& search, zarn_token_list& target, zarn_token_list& source);
void zarn_token_list_append_grow(zarn_token_list& target, zarn_token_list& source);
void zarn_token_list_merge(zarn_search& search, zarn_token_list& target, zarn_token_list& a, zarn_token_list& b);

// ---- Tokens through the graph ----

// A token on the arc after `parent`, which it holds a reference on: OutOfMemory when the pool is empty, and null
// when the language model has no history for the arc's word, so the token is dropped.
ZarnOr<zarn_token*> makeToken(zarn_trans& graph, zarn_token* parent, uint32_t arc, float graph_score, float penalty,
                              float extra, uint16_t duration, zarn_search& search);
// The entry tokens of the graph's start states onto the active list: OutOfMemory when the pool runs out.
ZarnStatus seedSearch(zarn_search& search, zarn_trans& graph);
// Starts an utterance on the graph: the tokens of the last go, and the entry tokens are expanded. Never fails; a pool
// that runs out on the way sheds tokens.
ZarnStatus setSearchGraph(zarn_search& search, zarn_trans& graph);
// The forms that answer the code, with `out` null after a failure.
ZarnCode zarn_token_new(zarn_trans& graph, zarn_token* parent, uint32_t arc, float graph_score, float penalty,
                        float extra, uint16_t duration, zarn_search& search, zarn_token*& out);
ZarnCode zarn_search_seed(zarn_search& search, zarn_trans& graph);
ZarnCode zarn_search_set_graph(zarn_search& search, zarn_trans& graph);
int zarn_search_expand_entry(zarn_search& search);
int zarn_search_expand(zarn_search& search);
float zarn_search_acoustic_threshold(zarn_search& search);
void zarn_search_duration_penalty(const zarn_search& search, zarn_token& token);
void zarn_search_shed_tokens(zarn_search& search);
void zarn_search_count_failure(zarn_search& search, int64_t key);
void zarn_search_count_failure(zarn_search& search, int64_t key, SearchFailure kind);

// ---- Word histories in the language model ----

// 1 keeps the new token, 0 discards it.
int zarn_search_update_links(zarn_search& search, zarn_token& token, uint32_t label);
int zarn_search_first_links(zarn_search& search, zarn_token& token, uint32_t label);
int zarn_search_extend_links(zarn_search& search, zarn_token& token, uint32_t label);
void zarn_search_merge_links(zarn_search& search, zarn_token& kept, zarn_token& other);
void zarn_search_rebase_links(zarn_search& search, zarn_token& token);
// Follows the label from an LM state: the new link, or null when the state has no arc for it.
zarn_wordlink* zarn_search_lm_follow(zarn_search& search, zarn_wordlink* previous, uint32_t state, float increment,
                                     float lm, uint32_t label, const zarn_token& token);

// ---- The frame cycle ----

// The body of the worker thread, on the search.
void* zarn_search_worker(void* search);

// BadParameters for a source of more outputs than models (its frame is not pushed), and OutOfMemory after a capacity
// failure that lattice mode cannot recover from (frames are then ignored until the next set-graph).
ZarnStatus pushFrame(zarn_search& search, FrameSource& source);
// The same as a code: 0, 0x13000000 or 0x5000000.
ZarnCode zarn_search_push_frame(zarn_search& search, FrameSource& source);
void zarn_search_step(zarn_search& search);
// Best first; equal scores keep their order.
void zarn_sort_tokens(std::span<zarn_token*> tokens, TokenSortRoom& room);
void zarn_sort_scores(std::span<float> values);
void zarn_sort_wordlinks(std::span<zarn_wordlink*> links);
void zarn_search_rel_beam(zarn_search& search);
void zarn_search_recombine(zarn_search& search);
void zarn_search_recombine_lattice(zarn_search& search);
void zarn_search_add_frame_scores(zarn_search& search);
void zarn_search_add_score(zarn_search& search, float x);

// ---- End of utterance ----

// Mode 0 runs open passes, any other value closed ones.
void zarn_search_finish(zarn_trans& graph, zarn_search& search, int mode);
int zarn_search_final_round(zarn_search& search);
int zarn_search_final_round_closed(zarn_trans& graph, zarn_search& search);
int zarn_token_revisits_state(const zarn_trans& graph, const zarn_token& token);
void zarn_search_add_final_weights(zarn_trans& graph, zarn_search& search);
// Where the best path stands against the none-of-the-above level, which grows with the frames.
inline constexpr int kNotaAbove = 0;
inline constexpr int kNotaBelow = 1;
inline constexpr int kNotaNoPath = 2;  // The search holds no token at all.
int zarn_search_nota_state(const zarn_trans& graph, const zarn_search& search);

// ---- Results ----

// The text of result `index` into the buffer, terminated: BadParameters for an index past the results, OutOfMemory
// when the buffer is missing or too small (the text is then to be asked for again with more room). Without an n-best
// list the only result is that of the best token, ".nota" below the none-of-the-above level.
ZarnStatus writeResultText(zarn_search& search, uint64_t index, char* buffer, size_t size);
// The score of result `index`: BadParameters for an index past the results.
ZarnOr<float> resultScore(zarn_search& search, uint64_t index);
// The words of the token's best history, or of its path (its input labels when `use_input` is set), blank between,
// into the buffer: OutOfMemory when it is missing or too small.
ZarnStatus writeWordLinksText(const zarn_trans& graph, zarn_token& token, char* buffer, size_t size);
ZarnStatus writePathWordsText(const zarn_trans& graph, const zarn_token& token, int use_input, char* buffer,
                              size_t size);
// The forms that answer the code.
ZarnCode zarn_search_result_text(zarn_search& search, uint64_t index, char* buffer, size_t size);
ZarnCode zarn_search_result_score(zarn_search& search, uint64_t index, float& score);
int zarn_result_filter_words(char* text);
ZarnCode zarn_wordlinks_text(const zarn_trans& graph, zarn_token& token, char* buffer, size_t size);
ZarnCode zarn_path_words_text(const zarn_trans& graph, const zarn_token& token, int use_input, char* buffer,
                              size_t size);
// The chain from the token back to the entry token, oldest first, a run of tokens on one arc as its newest; empty
// when the stop callback asks to stop. The vector's room is kept.
void zarn_search_unroll_path(const zarn_search& search, zarn_token* token, Vector<zarn_token*>& path);

struct AlignedSpan {
  int32_t start;
  int32_t end;
};
struct StateAlignment {
  Vector<AlignedSpan> times;
  Vector<zarn_token*> tokens;
  Vector<float> scores;
};
struct WordAlignment {
  Vector<AlignedSpan> times;
  Vector<String> words;
  Vector<float> scores;
};
uint64_t zarn_search_state_alignment(const zarn_trans& graph, const zarn_search& search, zarn_token* token,
                                     StateAlignment& out);
uint64_t zarn_search_word_alignment(const zarn_trans& graph, const zarn_search& search, zarn_token* token,
                                    WordAlignment& out);
// With a language model the words are those of the best token's best history, which need not be those of its own
// path: a history that came into the token when another token recombined with it keeps the other's words. Where they
// differ from the path's, each word runs from the frame at which its history took it to the frame at which the next
// was taken (the last one to the current frame), and its score is the history's total there.
uint64_t zarn_search_best_words(const zarn_trans& graph, const zarn_search& search, WordAlignment& out);
// The word or state alignment of the active token at `index` as start and end times in milliseconds, labels and scores;
// state names are "<unknown>" where there is none. Nothing for a bad index.
struct TimedLabels {
  Vector<float> starts;
  Vector<float> ends;
  Vector<String> labels;
  Vector<float> scores;
};
uint64_t zarn_search_word_arrays(const zarn_trans& graph, const zarn_search& search, uint64_t index, TimedLabels& out);
uint64_t zarn_search_state_arrays(const zarn_trans& graph, const zarn_search& search, uint64_t index, TimedLabels& out);
// The phones of the best token's path in frames, a run of states of one phone as one segment with its last score.
uint64_t zarn_search_phone_seglist(const zarn_trans& graph, const zarn_search& search, seglist& out);
// The same with labels that lie in the search, into lists whose room is kept: once they have grown, refilling them
// calls no heap. The labels last as long as the search.
uint64_t zarn_search_best_phones(const zarn_trans& graph, const zarn_search& search, StateAlignment& room,
                                 BorrowedSeglist& out);
// The arcs of the best token's chain, newest first; 0xFFFFFFFF when they do not fit, 0 for an empty search.
uint32_t zarn_search_best_arcs(const zarn_search& search, uint32_t* array, size_t bytes);
// Null for an empty search.
Owned<String> zarn_search_words_text(const zarn_trans& graph, const zarn_search& search);

// "phones =" and "states =" lines of a token's path, with start, end, name and score of each; the alignment text adds
// "words =" for the best token; "lscore =" gives each state's graph score. Null for an empty search.
Owned<String> zarn_search_phones_states_text(const zarn_trans& graph, const zarn_search& search, zarn_token* token);
Owned<String> zarn_search_alignment_text(const zarn_trans& graph, const zarn_search& search);
Owned<String> zarn_search_lscore_text(const zarn_trans& graph, const zarn_search& search);

bool zarn_next_word(const char* text, const char*& start, const char*& end);
void zarn_reverse_bytes(char* start, char* end);
void zarn_reverse_words(char* text);

// ---- Lattices and n-best lists ----

// A dynamic transducer over the graph's output table on both sides.
TransPtr zarn_lattice_graph_new(const zarn_trans& graph);
// Makes the word lattice of the lists kept in this utterance; `backward` holds a cost for every node id.
void zarn_lattice_build(zarn_search& search, Vector<float>& backward);
// Builds and closes the lattice at the end of an utterance.
void zarn_lattice_finish(zarn_search& search);
// Closes a lattice whose graph is already built: the nodes of the last list become its ends, and the kept lists go.
void zarn_lattice_finish_prebuilt(zarn_search& search);
// The n-best texts and scores, best first, a ".nota" among them where it belongs; 0 below two results.
uint64_t zarn_lattice_nbest(zarn_search& search);
// The same search over any transducer, without a lattice: the n best output strings of its complete paths, by the
// search's n-best count, none-of-the-above level and silence setting.
uint64_t zarn_trans_nbest(const zarn_trans& t, const zarn_search& search, Vector<String>& texts, Vector<float>& scores);
// Writes the lattice as AT&T text beside `name` in `directory`: the code 18 without a lattice, or the writer's
// failure. The view keeps every output; otherwise markers and fillers are "ε".
ZarnStatus writeLatticeAtt(zarn_search& search, const char* directory, const char* name, int view);
// The same as a code.
ZarnCode zarn_lattice_write_att(zarn_search& search, const char* directory, const char* name, int view);
// A word that no result shows unless silences are shown: one that begins with "<", or with "." and is not ".nota".
bool zarn_is_filler_word(std::string_view word);
// "N = n", then the entries as "{{text} score} ".
String zarn_nbest_format(std::span<const String> texts, std::span<const float> scores, uint64_t n);

// ---- Word strings through a grammar ----

// The distinct output strings of the complete paths from each start state, in the order a depth-first walk finds
// them; a path that would enter a state twice is not followed, and a path without words gives no string.
Vector<String> zarn_enumerate_strings(const zarn_trans& t);
// -1, 0 or 1: more words first, then fewer class markers.
int zarn_compare_expansions(std::string_view a, std::string_view b);
// A string that marks classes keeps flag 1 only when its plain words are consecutive input words.
void zarn_mark_contiguous_expansions(std::span<const String> strings, Vector<uint8_t>& flags,
                                     std::span<const std::string_view> words);
// Every distinct output of the grammar for the words of the text, any of which may be left out, more words first; a
// flag for each tells whether its plain words are consecutive words of the text (always so without class markers).
uint64_t zarn_expand_word_string(std::string_view text, zarn_trans& grammar, Vector<String>& strings,
                                 Vector<uint8_t>& flags);
// The grammar's outputs for the words of the token's path, each arc once; else the words after "play".
Vector<String> zarn_search_reparse_path(const zarn_trans& graph, zarn_trans& grammar, const zarn_token& token,
                                        uint64_t limit);
// ".nota" below the none-of-the-above level; nothing for an empty search.
Vector<String> zarn_search_reparse_best(const zarn_trans& graph, zarn_trans& grammar, const zarn_search& search);

// ---- Settings and figures ----

void zarn_search_set_garbage_model(zarn_search& search, float likelihood, int min_ms, int max_ms);
void zarn_search_set_any_model(zarn_search& search, float likelihood, int min_ms, int max_ms);
void zarn_search_set_nota_model(zarn_search& search, float likelihood, int min_ms, int max_ms);
float zarn_search_get_garbage_likelihood(const zarn_search& search);
float zarn_search_get_any_likelihood(const zarn_search& search);
float zarn_search_get_nota_likelihood(const zarn_search& search);
void zarn_search_set_nota_frame_likelihood(zarn_search& search, float x);
float zarn_search_get_nota_frame_likelihood(const zarn_search& search);
float zarn_search_set_graph_share(zarn_search& search, float x);
void zarn_search_set_pre_prune(zarn_search& search, uint32_t value);
void zarn_search_set_reset_composition(zarn_search& search, uint32_t value);
void zarn_search_set_frame_skip(zarn_search& search, int n);
void zarn_search_set_frame_stack(zarn_search& search, int n);
void zarn_search_set_ac_prune_top_k(zarn_search& search, uint64_t k);
void zarn_search_set_stop_callback(zarn_search& search, zarn_stop_callback callback, void* data);
uint32_t zarn_search_total_frames(const zarn_search& search);

uint64_t zarn_search_bytes(const zarn_search& search);
float zarn_search_memory_shares(const zarn_search& search, float& lists, float& links, float& backup, float& tokens,
                                float& queue, float& map);
uint64_t zarn_search_memory_estimate(const zarn_search* search);
// Writes the main settings and figures, a "name value" line each, to the file.
ZarnStatus dumpSearchParams(const zarn_search& search, const char* path);
ZarnCode zarn_search_dump_params(const zarn_search& search, const char* path);

// The scalars of the search that a container keeps; a search cannot be run from them.
ZarnSessionRecord zarn_search_session_record(const zarn_search& search);

// Items "{name min max" anywhere in the text; an item without a name and two integers is skipped.
Owned<zarn_durations> zarn_durations_parse(std::string_view text);

}  // namespace vrn
