// Making and ending a search, its settings, its memory figures and its duration table.
#include "search/lvcsr/search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/base/arithmetic.h"
#include "core/base/format.h"
#include "search/lvcsr/support/frame_queue.h"
#include "zarn/text/att_text.h"

namespace vrn {
namespace {

// Items added at a time by a pool that has no byte budget; makePools uses it for tokens and for
// word links alike.
constexpr uint64_t kChunkItems = 10000;
// Upper bound of the clamp in makeSearch: a request for 100 links becomes 32, and a request for 0
// becomes 1 when there is a language model.
constexpr uint64_t kMostLinksPerToken = 32;
// In the integer scale of intScores; setModelTables divides it by kModelScoreScale for the float
// table. It stands until setExtraModel replaces it.
constexpr int16_t kExtraModelScore = 682;
// The longest a model lasts, in frames, unless its durations say otherwise.
constexpr uint16_t kDefaultMaxFrames = 200;

// Shares of a memory budget, by container.
constexpr double kListShare = 0.249053;
// With kListShare these add up to about one, so raising one share means lowering another. Word
// links have no share, because makeSearchInBudget leaves their pool to grow by chunks.
constexpr double kBackupShare = 0.008545;
constexpr double kTokenShare = 0.718043;
constexpr double kQueueShare = 0.009654;
constexpr double kMapShare = 0.014706;

// Rounds up so that a nonzero budget never gives a container zero bytes, which makePools and
// makeLists read as "grow freely". A budget of 1000 gives the backup list 8.545, so 9 bytes. A
// budget of 0 gives 0 everywhere, and everything grows.
uint64_t shareOf(uint64_t budget, double fraction) {
  return static_cast<uint64_t>(std::ceil(static_cast<double>(budget) * fraction));
}

// Milliseconds to frames; negative counts come through 32 bits and act as no limit. A frame too short for a float
// makes counts beyond 32 bits, which hold at its limits.
uint16_t minFrames(int ms, float framesize) {
  // Rounds down: 95 ms at a frame size of 10 is 9 frames. The input is taken as a signed 16-bit
  // number, so -100 ms gives -10, which the unsigned result holds as 65526.
  return static_cast<uint16_t>(saturate32(std::floor(static_cast<float>(static_cast<int16_t>(ms)) / framesize)));
}
// Rounds to the nearest frame where minFrames rounds down: 95 ms at a frame size of 10 is 10
// frames, 94 ms is 9.
uint16_t maxFrames(int ms, float framesize) {
  return static_cast<uint16_t>(saturate32(std::floor(static_cast<float>(static_cast<int16_t>(ms)) / framesize + 0.5F)));
}

// The thread comes last because it gets a pointer to the search and may run at once; the mutex,
// condition and queue must exist by then. The queue's item size is one float per model, so models
// must be final too.
void startWorker(zarn_search& search) {
  search.mutex = Cncr_MutexCreate();
  search.condition = Cncr_CondCreate();
  search.frameQueue = makeOwned<FrameQueue>(5, uint64_t{search.models} * sizeof(float));
  // Pre-pruning stays at 1 for as long as there is a worker; zarn_search_set_pre_prune keeps to
  // the same rule.
  search.pre_prune = 1;
  search.worker = Cncr_ThreadCreate(zarn_search_worker, &search);
}

// Does nothing without a worker, and the reset at the end makes a second call harmless. Otherwise
// it blocks until the thread has ended.
void stopWorker(zarn_search& search) {
  if (!search.worker) return;
  {
    // The flag changes under the mutex, so a worker that tests it under the same mutex cannot miss
    // the broadcast between its test and its wait. The scope ends before the join: a worker waking
    // from its wait needs the mutex back, and joining with it held would deadlock.
    LockGuard lock(search.mutex.get());
    search.quit = 1;
    Cncr_CondBroadcast(*search.condition);
  }
  Cncr_ThreadJoin(*search.worker);
  search.worker.reset();
}

// Extra models lie right after the states, so with 100 states number 2 is model 102. Without
// names, or with too few extras, the call changes nothing.
void setExtraModel(zarn_search& search, uint32_t which, float likelihood, int min_ms, int max_ms) {
  if (!search.names || search.extras <= which) return;
  const uint32_t model = search.states + which;
  search.minDurations[model] = minFrames(min_ms, search.framesize);
  search.maxDurations[model] = maxFrames(max_ms, search.framesize);
  // A setting may give any number: NaN counts as the least likelihood, and a score beyond 16 bits holds at the limit.
  const int16_t score = saturate16(std::log(std::fmax(likelihood, kLeastLikelihood)) * kModelScoreScale);
  // The float score is worked out from the stored integer, not from the likelihood, so both tables
  // hold the same rounded value. A likelihood of 1 has logarithm 0 and scores 0.
  search.intScores[model] = score;
  search.frameScores[model] = static_cast<float>(score) / kModelScoreScale;
}

// Undoes the logarithm and scale of setExtraModel. The answer comes from the 16-bit score, so it
// can differ slightly from the likelihood that was set. A model that the search lacks gives 0.
float extraLikelihood(const zarn_search& search, uint32_t which) {
  if (search.extras <= which) return 0;
  return std::exp(static_cast<float>(search.intScores[search.states + which]) / kModelScoreScale);
}

// The per-model tables: every state allowed, the extra models at their fixed score, and the durations at their
// defaults.
void setModelTables(zarn_search& s) {
  // Needs states, models and nameCount to be set. Since assign overwrites whole tables, this has
  // to run before setModelDurations or any extra-model setting, whose values it would wipe.
  const uint32_t m = s.models;
  s.stateMask.assign(m, 0);
  s.netMask.assign(m, 1);
  s.intScores.assign(m, 0);
  s.frameScores.assign(m, 0);
  // Extra models keep a stateMask of 0 but a netMask of 1, so the two masks differ exactly in
  // them. States start with a score of 0.
  for (uint32_t i = 0; i < m; ++i) {
    if (i < s.states) {
      s.stateMask[i] = 1;
    } else {
      s.intScores[i] = kExtraModelScore;
      s.frameScores[i] = static_cast<float>(kExtraModelScore) / kModelScoreScale;
    }
  }
  s.stepScores.assign(m, 0);
  s.sortScratch.assign(m, 0);
  s.stackingSums.assign(m, 0);
  // Durations are indexed by model, so there is an entry for every model even when names are fewer.
  const uint32_t durationCount = std::max(s.nameCount, m);
  s.minDurations.assign(durationCount, 0);
  s.maxDurations.assign(durationCount, kDefaultMaxFrames);
}

// The pause models and the durations that the names are given.
void setModelDurations(zarn_search& s, const ModelNames& names, const zarn_durations* durations) {
  // Names are looked up by model, and the mapped states among them are no models.
  const auto modelOf = [&](uint32_t name) -> std::optional<uint32_t> {
    // Names run states, then mapped states, then extra models. With 100 states and 20 mapped, name
    // 99 is model 99, name 105 has no model and name 120 is model 100. A model is never above its
    // name, so it fits tables of nameCount entries.
    if (name < s.states) return name;
    if (name - s.states < names.mapped) return std::nullopt;
    return name - names.mapped;
  };
  // Takes the first names that contain "pau" anywhere, until the slots are full; slots left over
  // keep their earlier value. Mapped names use up no slot.
  for (uint32_t i = 0, slot = 0; i < s.nameCount && slot < std::size(s.pause_models); ++i) {
    const std::optional<uint32_t> model = modelOf(i);
    if (model && names.names[i].find("pau") != String::npos) s.pause_models[slot++] = static_cast<int32_t>(*model);
  }
  if (!durations) return;
  for (uint32_t i = 0; i < s.nameCount; ++i) {
    // A name that the table lacks keeps the defaults from setModelTables. The conversion divides
    // by framesize, so that must be set before this runs.
    const auto* entry = durations->index.lookup(names.names[i]);
    const std::optional<uint32_t> model = modelOf(i);
    if (!entry || !model) continue;
    s.minDurations[*model] = minFrames(durations->minMs[*entry], s.framesize);
    s.maxDurations[*model] = maxFrames(durations->maxMs[*entry], s.framesize);
  }
}

// The pools of tokens and, with a language model, of word links: of fixed sizes where a budget is given, else
// growing by chunks. A token pool that cannot be made is an error.
ZarnStatus makePools(zarn_search& s, uint64_t token_bytes, std::optional<uint64_t> link_bytes) {
  // The token size is asked of the search itself, so fields that shape a token have to be filled
  // in before the pools are made.
  const uint64_t itemSize = zarn_search_token_size(s);
  // Refused here because the division below would give a pool of zero tokens. A budget of 0 is no
  // error: it asks for a growing pool.
  if (token_bytes != 0 && token_bytes < itemSize) {
    return ZarnStatus::describe(zarnError(ZarnKind::BadParameters), "LVCSR search",
                                "%" PRIu64 " bytes for tokens hold no token of %" PRIu64 " bytes", token_bytes,
                                itemSize);
  }
  // Whole tokens only: 1000 bytes for tokens of 48 bytes make 20, and the last 40 bytes go unused.
  s.tokenPool = token_bytes != 0 ? ItemPool::create(itemSize, token_bytes / itemSize, 1)
                                 : ItemPool::create(itemSize, kChunkItems, 0);
  if (!s.tokenPool) {
    return ZarnStatus::describe(zarnError(ZarnKind::OutOfMemory), "LVCSR search",
                                "no token pool of %" PRIu64 " bytes for tokens of %" PRIu64 " bytes", token_bytes,
                                itemSize);
  }
  // No value means no language model, hence no link pool at all. A value too small for one link, 0
  // included, gives a growing pool, where a token budget that small is an error.
  if (link_bytes) {
    constexpr uint64_t kLinkSize = sizeof(zarn_wordlink);
    s.linkPool = *link_bytes >= kLinkSize ? ItemPool::create(kLinkSize, *link_bytes / kLinkSize, 1)
                                          : ItemPool::create(kLinkSize, kChunkItems, 0);
  }
  return {};
}

// The token lists and the recombination map: of fixed sizes where a budget is given, else growing.
void makeLists(zarn_search& s, uint64_t list_bytes, uint64_t backup_bytes, uint64_t queue_bytes, uint64_t map_bytes) {
  // Zero bytes selects a growing container, here and in each line below.
  s.queue = queue_bytes != 0 ? zarn_token_list_new_fixed(queue_bytes) : zarn_token_list_new(16);
  // The active and next lists split one budget evenly, so list_bytes covers the pair.
  s.active = list_bytes != 0 ? zarn_token_list_new_fixed(list_bytes / 2) : zarn_token_list_new(0);
  s.next = list_bytes != 0 ? zarn_token_list_new_fixed(list_bytes / 2) : zarn_token_list_new(0);
  s.backup = backup_bytes != 0 ? zarn_token_list_new_fixed(backup_bytes) : zarn_token_list_new(0);
  s.recombination = map_bytes != 0 ? i32hash::fixed(map_bytes) : i32hash(128);
}

}  // namespace

// Also runs when makeSearch gives up at the pools, before any list or worker has been made.
zarn_search::~zarn_search() {
  // The worker reads everything below, so it goes first.
  stopWorker(*this);
  // Freeing a list takes the search as well, so this happens in the body, while all members, the
  // pools included, still exist. The lattice's frames hold token lists of their own and need the
  // same treatment.
  for (Owned<zarn_token_list>* list : {&active, &next, &backup, &queue}) zarn_token_list_free(*this, *list);
  if (lattice) {
    for (auto& frame : lattice->frames) zarn_token_list_free(*this, frame);
  }
}

// The steps depend on each other: counts before tables, frame size before durations, worker at the
// end. The caller's reference to lm is used up even if the pools then fail, while the caller keeps
// its own reference to graph.
ZarnOr<Owned<zarn_search>> makeSearch(zarn_trans& graph, zarn_trans* lm, uint64_t list_bytes, uint64_t link_bytes,
                                      uint64_t backup_bytes, uint64_t token_bytes, uint64_t queue_bytes,
                                      uint64_t map_bytes, float lmw, const ModelNames* names, float framesize,
                                      const zarn_durations* durations, uint64_t links, int threaded, uint64_t nbest) {
  auto search = makeOwned<zarn_search>();
  zarn_search& s = *search;
  if (names) {
    s.names = names;
    s.states = names->states;
    s.extras = names->extras;
    s.nameCount = static_cast<uint32_t>(names->names.size());
  }
  s.models = s.states + s.extras;
  s.lmw = lmw;
  // Without input symbols no labels are reserved.
  s.reserved_labels = graph.inputSymbols() ? graph.inputSymbols()->numericBase() : 0;

  s.nbest = nbest;
  // The lattice exists only when more than one result is wanted; later steps test the pointer, not
  // nbest.
  if (nbest > 1) s.lattice = makeOwned<zarn_lattice>();

  s.lm = TransPtr(lm);
  if (lm) zarn_release(lm);  // The search holds the caller's reference now.
  s.graph = TransPtr(&graph);
  // A language model needs somewhere to keep its histories.
  s.links_per_token = lm ? std::clamp<uint64_t>(links, 1, kMostLinksPerToken) : 0;
  // This adds to the graph's own output symbol table, so others who share that table see the new
  // label.
  if (lm && graph.outputSymbols()) s.wp_label = graph.outputSymbols()->add("<wp>");
  if (lm && s.lattice) s.lattice->graph = zarn_lattice_graph_new(graph);

  // On failure the status goes back to the caller and the half-built search is destroyed through
  // its owner.
  VRN_TRY(makePools(s, token_bytes, lm ? link_bytes : std::optional<uint64_t>()));

  // Tables with defaults first, then the frame size, then the durations of the names, which
  // overwrite some of those defaults.
  setModelTables(s);
  s.framesize = framesize;
  if (names) setModelDurations(s, *names, durations);
  if (lm && lm->kind() == TransKind::Loud) s.backoff_cache = makeOwned<i32hash>(kBackoffCacheSize);

  makeLists(s, list_bytes, backup_bytes, queue_bytes, map_bytes);

  // Last, once everything that it reads is there.
  if (threaded) startWorker(s);
  return search;
}

ZarnOr<Owned<zarn_search>> makeSearchInBudget(zarn_trans& graph, zarn_trans* lm, uint64_t budget, float lmw,
                                              const ModelNames* names, float framesize, const zarn_durations* durations,
                                              uint64_t links, int threaded, uint64_t nbest) {
  // The 0 stands for link_bytes: word links grow by chunks and are not held within the budget.
  return makeSearch(graph, lm, shareOf(budget, kListShare), 0, shareOf(budget, kBackupShare),
                    shareOf(budget, kTokenShare), shareOf(budget, kQueueShare), shareOf(budget, kMapShare), lmw, names,
                    framesize, durations, links, threaded, nbest);
}

// Returns null on failure, and the reason is lost; makeSearch gives the status. The caller owns
// the result and ends it with zarn_search_free.
zarn_search* zarn_search_new(zarn_trans& graph, zarn_trans* lm, uint64_t list_bytes, uint64_t link_bytes,
                             uint64_t backup_bytes, uint64_t token_bytes, uint64_t queue_bytes, uint64_t map_bytes,
                             float lmw, const ModelNames* names, float framesize, const zarn_durations* durations,
                             uint64_t links, int threaded, int /*ignored*/, uint64_t nbest) {
  return makeSearch(graph, lm, list_bytes, link_bytes, backup_bytes, token_bytes, queue_bytes, map_bytes, lmw, names,
                    framesize, durations, links, threaded, nbest)
      .valueOr(nullptr)
      .release();
}

zarn_search* zarn_search_new_budget(zarn_trans& graph, zarn_trans* lm, uint64_t budget, float lmw,
                                    const ModelNames* names, float framesize, const zarn_durations* durations,
                                    uint64_t links, int threaded, int /*ignored*/, uint64_t nbest) {
  return makeSearchInBudget(graph, lm, budget, lmw, names, framesize, durations, links, threaded, nbest)
      .valueOr(nullptr)
      .release();
}

// The destructor joins the worker, so this can block, and it must not be called from the worker
// itself. Null is accepted.
void zarn_search_free(zarn_search* search) {
  if (!search) return;
  std::destroy_at(search);
  heapFree(search);
}

// Returns 1 when a nonzero budget is below one block of 256 bytes, else 0. 1024 gives 4 blocks;
// 100 gives 0 blocks and returns 1. A budget of 0 returns 0 and leaves both outputs untouched. The
// division is in float, so large budgets are approximate.
int zarn_search_budget_to_pools(uint64_t budget, uint64_t& pools, uint64_t& blocks) {
  if (budget == 0) return 0;
  pools = 8;
  blocks = static_cast<uint64_t>(static_cast<float>(budget) / 256.0F);
  return blocks == 0 ? 1 : 0;
}

// ---- Settings ----

void zarn_search_set_garbage_model(zarn_search& search, float likelihood, int min_ms, int max_ms) {
  setExtraModel(search, 0, likelihood, min_ms, max_ms);
}
void zarn_search_set_any_model(zarn_search& search, float likelihood, int min_ms, int max_ms) {
  // Checked here as well as in setExtraModel, so that search.likelihood stays as it was when there
  // is no such model. That field keeps the number as given, without the limits put on the score.
  if (!search.names || search.extras < 2) return;
  setExtraModel(search, 1, likelihood, min_ms, max_ms);
  search.likelihood = likelihood;
}
void zarn_search_set_nota_model(zarn_search& search, float likelihood, int min_ms, int max_ms) {
  setExtraModel(search, 2, likelihood, min_ms, max_ms);
}
float zarn_search_get_garbage_likelihood(const zarn_search& search) { return extraLikelihood(search, 0); }
float zarn_search_get_any_likelihood(const zarn_search& search) { return extraLikelihood(search, 1); }
float zarn_search_get_nota_likelihood(const zarn_search& search) { return extraLikelihood(search, 2); }

void zarn_search_set_nota_frame_likelihood(zarn_search& search, float x) {
  // Zero and below have no finite logarithm, so a fixed very low value stands in. Its exponential
  // is 0 in float, so the getter gives 0 back.
  search.nota_frame_likelihood = x <= 0 ? -11789.0F : std::log(x);
}
float zarn_search_get_nota_frame_likelihood(const zarn_search& search) {
  return std::exp(search.nota_frame_likelihood);
}
// Stores and returns the complement, not the share: 0.25 gives 0.75.
float zarn_search_set_graph_share(zarn_search& search, float x) { return search.otf_ratio = 1 - x; }
void zarn_search_set_pre_prune(zarn_search& search, uint32_t value) { search.pre_prune = search.worker ? 1 : value; }
void zarn_search_set_reset_composition(zarn_search& search, uint32_t value) {
  search.reset_composition = value != 0 ? 1 : 0;
}
void zarn_search_set_frame_skip(zarn_search& search, int n) {
  search.frame_skip = static_cast<uint32_t>(std::max(n, 0));
}
void zarn_search_set_frame_stack(zarn_search& search, int n) {
  // Sets the skip along with the stack. For a skip that differs, call zarn_search_set_frame_skip
  // afterwards.
  search.frame_stack = search.frame_skip = static_cast<uint32_t>(std::max(n, 0));
}
void zarn_search_set_ac_prune_top_k(zarn_search& search, uint64_t k) {
  // At most one less than the number of models: with 40 models, 100 becomes 39. The test for no
  // models keeps the unsigned subtraction from wrapping.
  search.ac_prune_top_k = std::min<uint64_t>(k, search.models > 0 ? search.models - 1 : 0);
}
void zarn_search_set_stop_callback(zarn_search& search, zarn_stop_callback callback, void* data) {
  // The data pointer is only stored, so what it points to has to last as long as the callback is
  // in use.
  search.stop_callback = callback;
  search.stopData = data;
}
uint32_t zarn_search_total_frames(const zarn_search& search) {
  return search.framesBefore + static_cast<uint32_t>(search.nframes);
}

ZarnSessionRecord zarn_search_session_record(const zarn_search& search) {
  return {.prePrune = search.pre_prune,
          .framesize = search.framesize,
          .likelihood = search.likelihood,
          .mindval = search.mindval,
          .maxdval = search.maxdval,
          .fresh = search.fresh};
}

// The reverse of the lookup in setModelDurations: extra models step over the mapped names, so with
// 100 states and 20 mapped, model 100 has name 120. The view points into the names table and is
// valid only as long as that text.
std::string_view lvcsrModelName(const zarn_search& search, uint32_t model) {
  const uint64_t name = model < search.states || !search.names ? model : uint64_t{model} + search.names->mapped;
  if (!search.names || model >= search.models || name >= search.nameCount) return "<unknown>";
  return search.names->names[name];
}

// ---- Memory ----

namespace {

// Bytes held by each container, not fractions; zarn_search_memory_shares does the dividing.
struct Shares {
  uint64_t lists;
  uint64_t links;
  uint64_t backup;
  uint64_t tokens;
  uint64_t queue;
  uint64_t map;
  uint64_t sum() const { return lists + links + backup + tokens + queue + map; }
};

// Counts capacity, not use, at 8 bytes an entry. Needs a finished search, because the lists and
// the token pool are read without a test; only the link pool may be absent.
Shares sharesOf(const zarn_search& search) {
  return {
      .lists = 8 * (search.active->capacity() + search.next->capacity()),
      .links = search.linkPool ? search.linkPool->bytes() : 0,
      .backup = 8 * search.backup->capacity(),
      .tokens = search.tokenPool->bytes(),
      .queue = 8 * search.queue->capacity() + 32,
      .map = search.recombination.bytes(),
  };
}

}  // namespace

uint64_t zarn_search_bytes(const zarn_search& search) { return sharesOf(search).sum(); }

float zarn_search_memory_shares(const zarn_search& search, float& lists, float& links, float& backup, float& tokens,
                                float& queue, float& map) {
  // The queue's flat 32 bytes keep the sum above zero, so the divisions are sound even with empty
  // lists.
  const Shares shares = sharesOf(search);
  const auto sum = static_cast<float>(shares.sum());
  lists = static_cast<float>(shares.lists) / sum;
  links = static_cast<float>(shares.links) / sum;
  backup = static_cast<float>(shares.backup) / sum;
  tokens = static_cast<float>(shares.tokens) / sum;
  queue = static_cast<float>(shares.queue) / sum;
  map = static_cast<float>(shares.map) / sum;
  return tokens;
}

// A narrower figure than zarn_search_bytes: it leaves out links, queue, backup, map and the next
// list, but adds per-model and per-name tables. With 100 models and 120 names those add 700 and
// 480 bytes, besides the flat 576.
uint64_t zarn_search_memory_estimate(const zarn_search* search) {
  if (!search) return 0;
  return search->tokenPool->bytes() + 7 * uint64_t{search->models} + 4 * uint64_t{search->nameCount} +
         8 * search->active->capacity() + 576;
}

ZarnStatus dumpSearchParams(const zarn_search& search, const char* path) {
  String text;
  appendFormat(text, "rel_beam_width %f\n", static_cast<double>(search.rel_beam_width));
  appendFormat(text, "sip %f\n", static_cast<double>(search.sip));
  appendFormat(text, "abs_beam_width %" PRIu64 "\n", search.abs_beam_width);
  appendFormat(text, "use_rel_beam_width %d\n", search.use_rel_beam_width);
  appendFormat(text, "show_silence %d\n", search.show_silence);
  appendFormat(text, "ghost_words %d\n", search.ghost_words);
  appendFormat(text, "framesize %f\n", static_cast<double>(search.framesize));
  appendFormat(text, "maxd_penalty %f\n", static_cast<double>(search.maxd_penalty));
  appendFormat(text, "mind_penalty %f\n", static_cast<double>(search.mind_penalty));
  appendFormat(text, "lmw %f\n", static_cast<double>(search.lmw));
  // Stored as a logarithm but written as a likelihood, so the figure matches what the setter
  // takes.
  appendFormat(text, "nota_frame_likelihood %f\n", std::exp(static_cast<double>(search.nota_frame_likelihood)));
  appendFormat(text, "hash_mode %d\n", search.hash_mode);
  appendFormat(text, "nframes %d\n", search.nframes);
  appendFormat(text, "likelihood %f\n", static_cast<double>(search.likelihood));
  appendFormat(text, "mindval %d\n", search.mindval);
  appendFormat(text, "maxdval %d\n", search.maxdval);
  return zarn_write_text_file(path, text);
}

ZarnCode zarn_search_dump_params(const zarn_search& search, const char* path) {
  return zarnCode(dumpSearchParams(search, path));
}

// ---- Durations ----

Owned<zarn_durations> zarn_durations_parse(std::string_view text) {
  auto table = makeOwned<zarn_durations>();
  // Every brace is a fresh attempt, and text outside entries is skipped. "{pau 30 200}" gives the
  // name pau with 30 and 200. After a malformed entry the search resumes just past its brace, so
  // an entry nested inside it is still found.
  for (size_t brace = text.find('{'); brace != std::string_view::npos; brace = text.find('{', brace + 1)) {
    // A name of any length, then two integers, each after white space.
    const std::string_view rest = text.substr(brace + 1);
    size_t at = rest.find_first_not_of(" \t\r\n");
    // Only white space is left after this brace, so no later entry can exist and the loop ends.
    if (at == std::string_view::npos) break;
    const size_t nameEnd = std::min(rest.find_first_of(" \t\r\n", at), rest.size());
    const std::string_view name = rest.substr(at, nameEnd - at);
    long values[2] = {};
    // A brace inside the name means that another entry began too early; this one is dropped and
    // that brace gets its own turn.
    bool whole = !name.empty() && name.find('{') == std::string_view::npos;
    at = nameEnd;
    for (long& value : values) {
      if (!whole) break;
      // strtol needs a terminated string, which a view does not promise, hence the copy. Its 32
      // characters must hold the white space and the number together.
      const String digits(rest.substr(at, std::min<size_t>(rest.size() - at, 32)));
      char* end = nullptr;
      value = std::strtol(digits.c_str(), &end, 10);
      // At least one digit must have been read, and white space must come first. Without the
      // second test "30-5" would pass as the two numbers 30 and -5.
      whole =
          end != digits.c_str() && (digits[0] == ' ' || digits[0] == '\t' || digits[0] == '\r' || digits[0] == '\n');
      at += static_cast<size_t>(end - digits.c_str());
    }
    if (!whole) continue;
    // Nothing is stored until both numbers are good, so the two columns stay equally long and one
    // index serves both. Only the low 16 bits are kept: -1 becomes 65535, which minFrames and
    // maxFrames turn back into -1.
    table->minMs.push_back(static_cast<uint16_t>(values[0]));
    table->maxMs.push_back(static_cast<uint16_t>(values[1]));
    table->index.insert(name, table->minMs.size() - 1);
  }
  return table;
}

}  // namespace vrn
