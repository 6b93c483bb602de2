/*
 * Checks lazy composition of transducers and the pieces it rests on: the hash table for composed
 * states, the buffer that holds one state's arcs at a time, the stored form and the character
 * helpers. Operands, random or hand-made, are composed, read into arc lists, copies or path lists,
 * and compared with the public tools, another operand kind or a worked-out answer. A buffered
 * composition must be read with one visit per state, finality first. The compose method and
 * callback are process-wide, so tests that change them put them back. Several stored-form tests
 * edit bytes at fixed offsets and so depend on the exact layout.
 */
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <set>

#include "../base/stored_forms.h"
#include "support/fst_tools.h"
#include "support/trans_paths.h"
#include "zarn/base/tagged.h"
#include "zarn/compose/chars.h"
#include "zarn/compose/compose.h"
#include "zarn/compose/fcomptrans.h"
#include "zarn/compose/filemic.h"
#include "zarn/compose/tuplehash.h"
#include "zarn/graph/mutrans.h"
#include "zarn/graph/operations.h"
#include "zarn/graph/walk.h"
#include "zarn/io/zarn_io.h"
#include "zarn/loud/arpa.h"
#include "zarn/nano/nanotrans.h"

namespace vrn {
namespace {

using test::listPaths;
using test::samePaths;

// ---- The state table ----

TEST(Tuplehash, HashesBytesAsSignedAndGrowsPastThreeQuarters) {
  EXPECT_EQ(tuplehash::hash({0, 0, 0}), 0U);
  EXPECT_EQ(tuplehash::hash({1, 2, 3}), 0x752C760C25B1D62DULL);
  // Modulo 16 keeps just the last hex digit of the hash, here D, which is 13.
  EXPECT_EQ(tuplehash::hash({1, 2, 3}) % 16, 13U);
  // The key value 200 has its top bit set in a single byte, so it reads as -56 when bytes are
  // signed. This is the case that tells signed hashing from unsigned; the small values above give
  // the same hash either way.
  EXPECT_EQ(tuplehash::hash({200, 0, 0}), 0x2752E08E35FABC73ULL);
  // Modulo 32 keeps the low five bits: 0x73 leaves 0x13, which is 19.
  EXPECT_EQ(tuplehash::hash({200, 0, 0}) % 32, 19U);

  tuplehash table(0);
  EXPECT_EQ(table.capacity(), 16U);
  EXPECT_EQ(table.memorySize(), 288U);
  for (uint32_t i = 0; i < 13; ++i) {
    // With 16 or 32 slots, 99 can't be a real one, so finding it unchanged would mean that find
    // named no place. The lookup has to come first, because insert is handed the slot that find
    // reported for the absent key.
    uint64_t slot = 99;
    ASSERT_EQ(table.find({i, i * 7, 1}, slot), tuplehash::kAbsent);
    ASSERT_NE(slot, 99U);
    EXPECT_TRUE(table.insert({i, i * 7, 1}, i + 100, slot).ok());
    // Twelve entries are exactly three quarters of 16 slots and still fit. The thirteenth, at i =
    // 12, takes the table to 32.
    EXPECT_EQ(table.capacity(), i < 12 ? 16U : 32U);
  }
  // This runs after the growth, so it shows that entries moved into the larger table kept their
  // values. The values are offset by 100 to differ from the first part of their keys.
  for (uint32_t i = 0; i < 13; ++i) {
    uint64_t slot = 0;
    EXPECT_EQ(table.find({i, i * 7, 1}, slot), i + 100);
  }

  // A fixed table gets its size from a byte budget, and 256 bytes give 16 slots. It has the same
  // limit of twelve entries, but the thirteenth insert returns a code where a growing table would
  // double.
  tuplehash fixed = tuplehash::fixed(256);
  EXPECT_EQ(fixed.capacity(), 16U);
  for (uint32_t i = 0; i < 13; ++i) {
    uint64_t slot = 0;
    fixed.find({i, 0, 0}, slot);
    EXPECT_EQ(zarnCode(fixed.insert({i, 0, 0}, i, slot)), i < 12 ? kZarnOk : 0x5000010U);
  }
}

std::string bytesOf(const tuplehash& table) {
  return test::writtenBy([&](ByteStream& stream) { return table.write(stream); });
}

// The 15-byte head is checked and cut off here because tuplehash::read starts behind it, at the
// version field. A wrong head gives null, the same answer as a body that is refused.
Owned<tuplehash> readBack(const std::string& bytes) {
  const std::string head = "Zarn\ntuplehash\n";
  if (bytes.compare(0, head.size(), head) != 0) return nullptr;
  const std::string body = bytes.substr(head.size());
  return tuplehash::read(*streamFromString(body));
}

TEST(Tuplehash, StreamFormRoundTripsAndEveryDamageGivesNoneOrASoundTable) {
  tuplehash table(0);
  for (uint32_t i = 0; i < 5; ++i) {
    uint64_t slot = 0;
    // The slot must be fetched anew for each key before it is inserted.
    table.find({i, 200 + i, 0}, slot);
    ASSERT_TRUE(table.insert({i, 200 + i, 0}, i, slot).ok());
  }
  const std::string bytes = bytesOf(table);
  const Owned<tuplehash> back = readBack(bytes);
  ASSERT_TRUE(back);
  // Writing the table again and comparing bytes is stricter than looking up the keys: the entries
  // must also sit in the same slots.
  EXPECT_EQ(bytesOf(*back), bytes);
  test::forEveryDamage(bytes, [](ByteStream& stream) {
    String tag;
    // Damage inside the head ends here. Damage behind it goes on to the table reader, which must
    // return null or a usable table.
    if (failed(readZarnHead(stream, tag)) || tag != kTuplehashTag) return;
    if (const Owned<tuplehash> read = tuplehash::read(stream)) {
      // A table read back always finds a key or a place for it.
      uint64_t slot = UINT64_MAX;
      // The starting value UINT64_MAX can't pass the check below, so find has to set the slot even
      // when the damaged table doesn't hold the key.
      read->find({7, 7, 7}, slot);
      EXPECT_LT(slot, read->capacity());
    }
  });
  // A count below the stored entries, or no free slot, is refused.
  std::string low = bytes;
  // Behind the 15 head bytes come a 4-byte version and an 8-byte capacity, so this is the first
  // byte of the count. It held 5, the number of entries, and now claims 1.
  low[15 + 4 + 8] = 1;
  EXPECT_FALSE(readBack(low));

  // A table of many thousand slots comes back slot for slot.
  tuplehash large(0);
  for (uint32_t i = 0; i < 20000; ++i) {
    uint64_t slot = 0;
    large.find({i, 3 * i, i % 2}, slot);
    ASSERT_TRUE(large.insert({i, 3 * i, i % 2}, i, slot).ok());
  }
  // At three quarters full, 16384 slots hold 12288 entries, so 20000 entries must have pushed the
  // table past that size.
  ASSERT_GT(large.capacity(), 16384U);
  const std::string largeBytes = bytesOf(large);
  const Owned<tuplehash> largeBack = readBack(largeBytes);
  ASSERT_TRUE(largeBack);
  EXPECT_EQ(bytesOf(*largeBack), largeBytes);
}

// ---- The filemic buffer ----

TEST(Filemic, HandsPendingArcsOutOnceAndRecyclesThem) {
  const RcPtr<filemic> f = zarn_filemic_new(nullptr, nullptr);
  EXPECT_EQ(zarn_num_arcs(*f), 129U);
  EXPECT_FALSE(zarn_is_final(*f, 0));
  EXPECT_TRUE(zarn_is_start(*f, 0));
  // Arc ids count from 0 within the state being filled; they are positions in the buffer, not
  // lasting names.
  EXPECT_EQ(zarn_add_arc(*f, 0, 1, "a", "x", 1), 0U);
  EXPECT_EQ(zarn_add_arc(*f, 0, 2, "b", "x", 1), 1U);
  EXPECT_EQ(zarn_add_arc(*f, 0, 3, "a", "x", 1), 2U);
  zarn_add_final(*f, 0);
  EXPECT_TRUE(zarn_is_final(*f, 0));
  // Sorting changes the walk order but not the ids, so the walk below yields ids out of sequence.
  zarn_sort_state_arcs(*f, 0);
  {
    ArcIter walk = zarn_arcs_out(*f, 0);
    // Starting a walk takes the pending state out of the buffer, its final mark included. A reader
    // must therefore ask about finality before it asks for the arcs.
    EXPECT_FALSE(zarn_is_final(*f, 0));
    EXPECT_EQ(walk.count(), 3U);
    std::vector<uint32_t> ids;
    for (const uint32_t arc : walk) ids.push_back(arc);
    // Arcs 0 and 2 both read "a" and so come before arc 1, which reads "b". The expected order
    // also puts 2 ahead of 0.
    EXPECT_EQ(ids, (std::vector<uint32_t>{2, 0, 1}));
    // The arcs have already been handed out, so a second request for the same state finds nothing,
    // even while the first walk is alive.
    EXPECT_TRUE(zarn_arcs_out(*f, 0).done());
  }
  // The earlier walk has gone out of scope, and numbering starts again at 0 for a different state.
  EXPECT_EQ(zarn_add_arc(*f, 1, 2, "a", "x", 1), 0U);
  // The buffer never holds the whole graph, so a count of states has no answer here and ends the
  // process with code 9. The call has to run in a child process for that reason.
  EXPECT_EXIT(zarn_num_states(*f), testing::ExitedWithCode(9), "");
}

// ---- Composition against the public tools ----

// A copy of t by texts over the given tables, with marks and final weights.
RcPtr<dynatrans> overTables(const zarn_trans& t, zarn_symtab* inputs, zarn_symtab* outputs) {
  const RcPtr<dynatrans> copy = zarn_dynatrans_new(inputs, outputs);
  // A new transducer has state 0 as a start state. It is removed so that the copy ends up with
  // just the start states of t, which need not include 0.
  zarn_remove_start(*copy, 0);
  zarn_visit_arcs(t, [&](const zarn_trans&, uint32_t arc, uint32_t from, uint32_t to) {
    // Labels are passed as texts, not ids, since the same word may have different ids in the
    // tables of t and in the given ones. State numbers are kept as they are.
    zarn_add_arc(*copy, from, to, zarn_arc_ilabel_text(t, arc), zarn_arc_olabel_text(t, arc), zarn_arc_weight(t, arc));
  });
  // Start marks, final marks and final weights don't come with the arcs, so they need this second
  // pass.
  for (const uint32_t s : zarn_reachable_states(t)) {
    if (zarn_is_start(t, s)) zarn_add_start(*copy, s);
    if (zarn_is_final(t, s)) {
      zarn_add_final(*copy, s);
      zarn_set_final_weight(*copy, s, zarn_final_weight(t, s));
    }
  }
  return copy;
}

struct Operands {
  RcPtr<dynatrans> a;
  RcPtr<dynatrans> b;
};

// B reads A's output table; both have ε on either side and final weights, A several start states for some seeds.
Operands randomOperands(uint32_t seed) {
  // Seeds 3 and 7 of the ranges used here satisfy seed % 4 == 3 and get extra start states, so
  // loops over several seeds cover both shapes.
  const RcPtr<dynatrans> a = test::randomTransducer(
      seed, {.states = 5, .arcs = 10, .multiWordOutputs = false, .finalOutputs = false, .extraStarts = seed % 4 == 3});
  const RcPtr<dynatrans> b0 =
      test::randomTransducer(seed + 1000, {.states = 5, .arcs = 12, .multiWordOutputs = false, .finalOutputs = false});
  // The right side reads the left side's words.
  const RcPtr<dynatrans> renamed = zarn_dynatrans_new();
  zarn_remove_start(*renamed, 0);
  const char* rename[] = {"ε", "x", "y", "z"};
  zarn_visit_arcs(*b0, [&](const zarn_trans& t, uint32_t arc, uint32_t from, uint32_t to) {
    const std::string in = zarn_arc_ilabel_text(t, arc);
    // The words a, b and c become x, y and z, the output words of the left side. Anything else, ε
    // included, becomes ε.
    const char* mapped = in == "a" ? rename[1] : in == "b" ? rename[2] : in == "c" ? rename[3] : rename[0];
    zarn_add_arc(*renamed, from, to, mapped, zarn_arc_olabel_text(t, arc), zarn_arc_weight(t, arc));
  });
  for (const uint32_t s : zarn_reachable_states(*b0)) {
    if (zarn_is_start(*b0, s)) zarn_add_start(*renamed, s);
    if (zarn_is_final(*b0, s)) {
      zarn_add_final(*renamed, s);
      zarn_set_final_weight(*renamed, s, zarn_final_weight(*b0, s));
    }
  }
  // Matching goes by label id, so the right operand is rebuilt over the very output table of A.
  // Until this step its words live in tables of their own.
  return {a, overTables(*renamed, zarn_output_symbols(*a), nullptr)};
}

// Copies a composition by visiting each state once, asking whether it is final before walking its arcs, as a
// consumer of a buffered one must.
RcPtr<dynatrans> copyOnce(const zarn_trans& c) {
  // The copy shares the symbol tables of c, which is what allows labels to be passed on as plain
  // ids below.
  const RcPtr<dynatrans> copy = zarn_dynatrans_new(zarn_input_symbols(c), zarn_output_symbols(c));
  zarn_remove_start(*copy, 0);
  std::set<uint32_t> seen;
  std::deque<uint32_t> work;
  for (const uint32_t s : zarn_start_states(c)) {
    zarn_add_start(*copy, s);
    // A state is marked as seen when it is queued, not when it is processed. A state reached by
    // several arcs or by its own loop is thus queued once, and no state's arcs are asked for
    // twice.
    if (seen.insert(s).second) work.push_back(s);
  }
  while (!work.empty()) {
    const uint32_t s = work.front();
    work.pop_front();
    if (zarn_is_final(c, s)) {
      zarn_add_final(*copy, s);
      zarn_set_final_weight(*copy, s, zarn_final_weight(c, s));
    }
    for (const uint32_t arc : zarn_arcs_out(c, s)) {
      // Everything about an arc is read inside this loop, because a buffered composition holds the
      // arc just until its state's walk ends.
      const uint32_t to = zarn_arc_next_state(c, arc);
      zarn_add_arc_ids(*copy, s, to, zarn_arc_ilabel(c, arc), zarn_arc_olabel(c, arc), zarn_arc_weight(c, arc));
      if (seen.insert(to).second) work.push_back(to);
    }
  }
  return copy;
}

using ArcList = std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, float>>;

// Every arc of every state in walk order, states in the order a walk meets them.
ArcList arcsInOrder(const zarn_trans& t) {
  // Order is part of the result: two lists are equal only if states, arcs, labels and weights
  // agree in the same sequence. Comparisons that may renumber states use path lists instead.
  ArcList arcs;
  zarn_visit_arcs(t, [&](const zarn_trans&, uint32_t arc, uint32_t from, uint32_t to) {
    arcs.emplace_back(from, to, zarn_arc_ilabel(t, arc), zarn_arc_olabel(t, arc), zarn_arc_weight(t, arc));
  });
  return arcs;
}

TEST(Filemic, HoldsAStateOfManyHundredArcs) {
  const RcPtr<filemic> f = zarn_filemic_new(nullptr, nullptr);
  // The second round shows that a buffer that has grown for 700 arcs starts again with id 0 and
  // carries nothing over from the first.
  for (uint32_t round = 0; round < 2; ++round) {
    constexpr uint32_t kArcs = 700;
    for (uint32_t i = 0; i < kArcs; ++i) {
      // Using 5 and 7 as cycle lengths makes the label pair repeat only after 35 arcs, and the
      // weight equals the index, so a misplaced arc shows up in some field.
      ASSERT_EQ(zarn_add_arc_ids(*f, 3, i + 4, i % 5, i % 7, static_cast<float>(i)), i);
    }
    EXPECT_EQ(zarn_num_arcs(*f), kArcs);
    uint32_t expected = 0;
    for (const uint32_t arc : zarn_arcs_out(*f, 3)) {
      ASSERT_EQ(arc, expected);
      EXPECT_EQ(zarn_arc_prev_state(*f, arc), 3U);
      EXPECT_EQ(zarn_arc_next_state(*f, arc), expected + 4);
      EXPECT_EQ(zarn_arc_ilabel(*f, arc), expected % 5);
      EXPECT_EQ(zarn_arc_olabel(*f, arc), expected % 7);
      EXPECT_EQ(zarn_arc_weight(*f, arc), static_cast<float>(expected));
      ++expected;
    }
    EXPECT_EQ(expected, kArcs);
  }

  // A composed state of that many arcs, read once through the buffer, is the one that is kept whole.
  const RcPtr<dynatrans> a = zarn_dynatrans_new();
  const RcPtr<dynatrans> b = zarn_dynatrans_new(zarn_output_symbols(*a), nullptr);
  for (uint32_t i = 0; i < 400; ++i) {
    // With i % 350, the words w0 to w49 occur on two arcs of each operand and the other 300 words
    // on one. The start pair thus has 50 * 2 * 2 + 300 = 500 matches, more than the arcs of either
    // side.
    const std::string word = "w" + std::to_string(i % 350);
    zarn_add_arc(*a, 0, 1 + i % 3, ("i" + std::to_string(i)).c_str(), word.c_str(), 0.5F * static_cast<float>(i % 4));
    zarn_add_arc(*b, 0, 1, word.c_str(), ("o" + std::to_string(i)).c_str(), 0.25F);
  }
  zarn_add_final(*a, 2);
  zarn_add_final(*b, 1);
  zarn_sort_arcs(*b);
  const RcPtr<dynatrans> kept = copyOnce(*zarn_fcompose(*a, *b, 2, false, false));
  ASSERT_GT(zarn_arcs_out(*kept, 0).count(), 400U);
  // The buffered result goes through copyOnce because it can't be walked twice; the copy is then
  // compared arc for arc.
  EXPECT_EQ(arcsInOrder(*copyOnce(*zarn_fcompose(*a, *b, 2, false, true))), arcsInOrder(*kept));
}

TEST(Compose, EqualsThePublicCompositionForEveryFilterBufferedOrNot) {
  const test::TempDir dir;
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    const Operands ops = randomOperands(seed);
    zarn_sort_arcs(*ops.b);  // Filters 0 and 1 leave the sorting to the caller.
    const std::string a = test::compileFst(dir, "a", *ops.a);
    const std::string b = test::compileFst(dir, "b", *ops.b);
    // The public compose tool needs one side sorted on the matched labels, so A is sorted by its
    // outputs. Our side gets the unsorted A.
    test::runTool("fstarcsort --sort_type=olabel " + a + " " + dir / "as.fst");
    test::runTool("fstcompose " + dir / "as.fst " + b + " " + dir / "theirs.fst");
    for (uint32_t filter = 0; filter <= 3; ++filter) {
      for (const bool buffered : {false, true}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " filter " << filter << " buffered " << buffered);
        const TransPtr c = zarn_fcompose(*ops.a, *ops.b, filter, false, buffered);
        // One reader serves both modes: a single visit per state is required when buffered and
        // does no harm otherwise.
        const RcPtr<dynatrans> ours = copyOnce(*c);
        EXPECT_TRUE(test::fstEquivalent(test::compileFst(dir, "ours", *ours), dir / "theirs.fst", true));
      }
    }
  }
}

TEST(Compose, EveryPairOfKindsGivesTheSameArcsInTheSameOrder) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    Operands ops = randomOperands(seed);
    // Enough arcs at some right states for bisection.
    for (const char* word : {"x", "y", "z", "x", "ε"}) zarn_add_arc(*ops.b, 0, 1, word, "q", 0.5);
    // The arcs were added behind whatever state 0 already had, so the sort must come after them.
    // The word x is there twice to give a left arc more than one match.
    zarn_sort_arcs(*ops.b);
    // Two operands of the plain kind give the reference order. The pairs below wrap one side or
    // both in a mutrans, which keeps state numbers and therefore allows an exact comparison.
    const ArcList expected = arcsInOrder(*zarn_fcompose(*ops.a, *ops.b, 2, false, false));
    ASSERT_FALSE(expected.empty());

    RcPtr<nanotrans> nanoA;
    RcPtr<nanotrans> nanoB;
    // Both conversions are given the operand's own tables, so that label ids still agree between
    // A's outputs and B's inputs.
    ASSERT_EQ(zarn_to_nano(nanoA, *ops.a, 16, zarn_input_symbols(*ops.a), zarn_output_symbols(*ops.a)), kZarnOk);
    ASSERT_EQ(zarn_to_nano(nanoB, *ops.b, 16, zarn_input_symbols(*ops.b), zarn_output_symbols(*ops.b)), kZarnOk);
    const std::vector<std::pair<TransPtr, TransPtr>> pairs = {
        {zarn_mutrans_new(*ops.a), zarn_mutrans_new(*ops.b)},
        {ops.a, zarn_mutrans_new(*ops.b)},
        {zarn_mutrans_new(*ops.a), ops.b},
    };
    for (const auto& [a, b] : pairs) EXPECT_EQ(arcsInOrder(*zarn_fcompose(*a, *b, 2, false, false)), expected);
    // Nano operands renumber their states, so their compositions are compared by paths.
    const test::PathList paths = listPaths(*zarn_fcompose(*ops.a, *ops.b, 2, false, false));
    for (const auto& [a, b] : std::vector<std::pair<TransPtr, TransPtr>>{
             {nanoA, ops.b}, {ops.a, nanoB}, {nanoA, nanoB}, {zarn_mutrans_new(*nanoA), nanoB}}) {
      EXPECT_TRUE(samePaths(paths, listPaths(*zarn_fcompose(*a, *b, 2, false, false)), 1e-3));
    }
    // A nano right side read in place gives what the generic reader gives.
    EXPECT_EQ(arcsInOrder(*zarn_fcompose(*ops.a, *nanoB, 2, false, false)),
              arcsInOrder(*zarn_fcompose(*ops.a, *zarn_mutrans_new(*nanoB), 2, false, false)));
  }
}

TEST(Compose, ALoudRightOperandGivesThePathsOfItsCopy) {
  const test::TempDir dir;
  test::writeFile(dir / "lm.arpa",
                  "\\data\\\nngram 1=5\nngram 2=4\n\n\\1-grams:\n-1.0 </s>\n-99 <s> -0.5\n"
                  "-0.7 a -0.3\n-0.8 b -0.2\n-0.9 c -0.1\n\n\\2-grams:\n-0.4 <s> a -0.25\n"
                  "-0.3 a b -0.15\n-0.2 b </s>\n-0.6 a c -0.05\n\n\\end\\\n");
  zarn_lm_error error;
  // Words come from the model's own table, and the sentences below are built over it, so both
  // operands share label ids.
  const RcPtr<loudertrans> lm = zarn_loud_from_arpa((dir / "lm.arpa").c_str(), nullptr, 16, &error);
  ASSERT_TRUE(lm);
  zarn_symtab* words = zarn_input_symbols(*lm);
  // Sentences that take n-gram arcs and back-off arcs alike.
  const RcPtr<dynatrans> a = zarn_dynatrans_new(words, words);
  // Of these, "<s> a b </s>" is covered by bigrams throughout. In "<s> b a </s>" no bigram
  // matches, so each word after <s> needs the back-off state.
  for (const std::vector<const char*>& sentence : std::vector<std::vector<const char*>>{{"<s>", "a", "b", "</s>"},
                                                                                        {"<s>", "a", "c", "</s>"},
                                                                                        {"<s>", "b", "a", "</s>"},
                                                                                        {"<s>", "c", "b", "</s>"},
                                                                                        {"<s>", "</s>"}}) {
    uint32_t from = 0;
    for (size_t i = 0; i < sentence.size(); ++i) {
      // The present number of states is the next free id, so each arc leads to a new state. All
      // sentences branch from state 0 and share nothing else.
      const uint32_t to = static_cast<uint32_t>(zarn_num_states(*a));
      zarn_add_arc(*a, from, to, sentence[i], sentence[i], 0);
      from = to;
    }
    zarn_add_final(*a, from);
  }
  // Four words is the length of the longest sentence, so the limit cuts off none of the five.
  const test::PathOptions sentences{.maxWords = 4};
  const RcPtr<dynatrans> copy = zarn_copy_shared_symbols(*lm);
  // The copy has the same arcs as the model in a plain transducer, so its composition is the
  // reference for the special reading of the model.
  const test::PathList expected = listPaths(*zarn_fcompose(*a, *copy, 2, false, false), sentences);
  ASSERT_EQ(expected.size(), 5U);  // Every sentence has a path.
  RcPtr<nanotrans> nano;
  ASSERT_EQ(zarn_to_nano(nano, *a, 16, words, words), kZarnOk);
  for (const TransPtr& left : {TransPtr(a), TransPtr(nano), TransPtr(zarn_mutrans_new(*a))}) {
    for (const bool buffered : {false, true}) {
      SCOPED_TRACE(testing::Message() << "left kind " << zarn_kind_code(*left) << " buffered " << buffered);
      // A buffered result holds one state's arcs at a time, so it is read by a walk that visits each state once.
      const TransPtr c = zarn_fcompose(*left, *lm, 2, false, buffered);
      EXPECT_TRUE(samePaths(expected, listPaths(*copyOnce(*c), sentences), 1e-4));
    }
  }
  // The model on both sides, against its copy on both sides.
  const test::PathOptions upTo4{.maxWords = 4};
  const test::PathList twice = listPaths(*zarn_fcompose(*copy, *copy, 2, false, false), upTo4);
  ASSERT_GT(twice.size(), 10U);
  // Here no finite sentence list bounds the result, so the word limit does. Both sides of the
  // comparison must use the same limit.
  EXPECT_TRUE(samePaths(twice, listPaths(*copyOnce(*zarn_fcompose(*lm, *lm, 2, false, false)), upTo4), 1e-4));
}

TEST(Compose, ALoudLeftOperandGivesThePathsOfItsCopy) {
  // Forty words, so that the back-off state has more arcs than one expansion reads one by one.
  const test::TempDir dir;
  std::string unigrams = "-1.0 </s>\n-99 <s> -0.5\n";
  for (uint32_t w = 0; w < 40; ++w) {
    // The numbers vary with different cycles to keep neighbouring words apart: word 8 becomes
    // "-2.5 w8 -0.9", from 1 + 8 % 7 = 2 and 1 + 8 % 9 = 9.
    unigrams +=
        "-" + std::to_string(1 + w % 7) + ".5 w" + std::to_string(w) + " -0." + std::to_string(1 + w % 9) + "\n";
  }
  const std::string bigrams = "-0.4 <s> w1 -0.25\n-0.3 w1 w2 -0.15\n-0.2 w2 </s>\n-0.6 w1 w3 -0.05\n-0.1 w39 w39\n";
  // The counts in the header must match the lists: 40 words plus <s> and </s> make 42 unigrams,
  // and there are five bigrams.
  test::writeFile(dir / "lm.arpa", "\\data\\\nngram 1=42\nngram 2=5\n\n\\1-grams:\n" + unigrams + "\n\\2-grams:\n" +
                                       bigrams + "\n\\end\\\n");
  zarn_lm_error error;
  const RcPtr<loudertrans> lm = zarn_loud_from_arpa((dir / "lm.arpa").c_str(), nullptr, 16, &error);
  ASSERT_TRUE(lm);
  zarn_symtab* words = zarn_output_symbols(*lm);
  // Sentences that take n-gram arcs and back-off arcs alike, on B's side.
  const RcPtr<dynatrans> b = zarn_dynatrans_new(words, words);
  // The pair w39 w39 has a bigram of its own and uses the last word of the list, while w5 w1 has
  // none and must go through the back-off state.
  for (const std::vector<const char*>& sentence : std::vector<std::vector<const char*>>{{"<s>", "w1", "w2", "</s>"},
                                                                                        {"<s>", "w1", "w3", "</s>"},
                                                                                        {"<s>", "w5", "w1", "</s>"},
                                                                                        {"<s>", "w39", "w39", "</s>"},
                                                                                        {"<s>", "</s>"}}) {
    uint32_t from = 0;
    for (const char* word : sentence) {
      const auto to = static_cast<uint32_t>(zarn_num_states(*b));
      // The weight on B's side isn't zero, so a result that leaves out the right operand's weight
      // doesn't pass.
      zarn_add_arc(*b, from, to, word, word, 0.125F);
      from = to;
    }
    zarn_add_final(*b, from);
  }
  zarn_sort_arcs(*b);
  const test::PathOptions sentences{.maxWords = 4};
  const test::PathList expected =
      listPaths(*zarn_fcompose(*zarn_copy_shared_symbols(*lm), *b, 2, false, false), sentences);
  ASSERT_EQ(expected.size(), 5U);
  RcPtr<nanotrans> nano;
  ASSERT_EQ(zarn_to_nano(nano, *b, 16, words, words), kZarnOk);
  // The left operand stays the model itself; the right one changes kind, so each way of reading
  // B's arcs meets the model's back-off.
  for (const TransPtr& right : {TransPtr(b), TransPtr(nano), TransPtr(zarn_mutrans_new(*b))}) {
    for (const bool buffered : {false, true}) {
      SCOPED_TRACE(testing::Message() << "right kind " << zarn_kind_code(*right) << " buffered " << buffered);
      const TransPtr c = zarn_fcompose(*lm, *right, 2, false, buffered);
      EXPECT_TRUE(samePaths(expected, listPaths(*copyOnce(*c), sentences), 1e-3));
    }
  }
}

TEST(Compose, ALeftStateWithManyArcsMeetsFewRightArcsInTheLeftArcsOrder) {
  const RcPtr<dynatrans> a = zarn_dynatrans_new();
  const char* outputs[] = {"x", "y", "ε", "z", "w"};
  for (uint32_t i = 0; i < 40; ++i) {
    // The index (i * 7) % 5 runs 0, 2, 4, 1, 3, so the outputs cycle as x, ε, w, y, z and each
    // appears on 8 of the 40 arcs. The words y and w have no partner in B.
    zarn_add_arc(*a, 0, i + 1, ("i" + std::to_string(i)).c_str(), outputs[(i * 7) % 5], 0.25F * static_cast<float>(i));
    zarn_add_final(*a, i + 1);
  }
  const RcPtr<dynatrans> b = zarn_dynatrans_new(zarn_output_symbols(*a), nullptr);
  zarn_add_arc(*b, 0, 1, "z", "Z", 1);
  zarn_add_arc(*b, 0, 1, "x", "X", 2);
  zarn_add_arc(*b, 0, 2, "ε", "E", 3);
  zarn_add_arc(*b, 0, 1, "x", "X2", 4);
  zarn_add_final(*b, 1);
  zarn_add_final(*b, 0);
  zarn_sort_arcs(*b);
  // What the arcs of the start pair must be: B alone first, then each left arc in turn with its matches.
  std::vector<std::pair<std::string, std::string>> expected = {{"ε", "E"}};
  for (uint32_t i = 0; i < 40; ++i) {
    const std::string out = outputs[(i * 7) % 5];
    const std::string in = "i" + std::to_string(i);
    if (out == "ε") {
      expected.emplace_back(in, "ε");
      continue;
    }
    // Matches are taken in B's sorted order, read from B itself, so the expectation doesn't rest
    // on where the sort puts the two x arcs.
    for (const uint32_t arc : zarn_arcs_out(*b, 0)) {
      if (zarn_arc_ilabel_text(*b, arc) == out) expected.emplace_back(in, zarn_arc_olabel_text(*b, arc));
    }
  }
  for (const bool generic : {false, true}) {
    // The wrapped operand must give the same order as the plain one, although its arcs are reached
    // through the general interface.
    const TransPtr left = generic ? TransPtr(zarn_mutrans_new(*a)) : TransPtr(a);
    const TransPtr c = zarn_fcompose(*left, *b, 2, false, false);
    std::vector<std::pair<std::string, std::string>> actual;
    for (const uint32_t arc : zarn_arcs_out(*c, 0)) {
      actual.emplace_back(zarn_arc_ilabel_text(*c, arc), zarn_arc_olabel_text(*c, arc));
    }
    EXPECT_EQ(actual, expected);
  }
}

// A view that counts how often the labels of its arcs are read.
class CountingView final : public mutrans {
 public:
  using mutrans::mutrans;
  uint32_t arcInput(uint32_t arc) const override {
    // The counter is mutable because arcInput is const. It counts right-side label reads, since
    // input labels are what composition compares on B.
    ++reads;
    return mutrans::arcInput(arc);
  }
  mutable uint64_t reads = 0;
};

// A lexicon over a word loop: each word a chain of phones whose first arc writes the word, against a state with an arc
// for every word. Only the left states that write or end a word meet the loop; the others move on alone, and reading
// the loop's arcs at each of them would make the composition cost the square of the words.
TEST(Compose, TheRightArcsAreReadOnlyWhereALeftStateCanMeetThem) {
  constexpr uint32_t kWords = 100;
  constexpr uint32_t kPhones = 4;
  const RcPtr<dynatrans> lexicon = zarn_dynatrans_new();
  // State 1, the shared word end, has to exist before the chains are built. They take their state
  // ids from the number of states, and otherwise the first inner state would get id 1.
  zarn_add_final(*lexicon, 1);
  zarn_add_arc(*lexicon, 1, 0, "ε", "ε", 0);
  for (uint32_t w = 0; w < kWords; ++w) {
    const std::string word = "w" + std::to_string(w);
    uint32_t from = 0;
    for (uint32_t p = 0; p < kPhones; ++p) {
      // The last phone of each word leads back to the shared state 1; the other phones each open a
      // new state. A word of four phones thus adds three states.
      const uint32_t to = p + 1 == kPhones ? 1 : static_cast<uint32_t>(zarn_num_states(*lexicon));
      zarn_add_arc(*lexicon, from, to, ("p" + std::to_string((w + p) % 7)).c_str(), p == 0 ? word.c_str() : "ε", 0.5);
      from = to;
    }
  }
  const RcPtr<dynatrans> loop = zarn_dynatrans_new(zarn_output_symbols(*lexicon), nullptr);
  zarn_add_final(*loop, 0);
  for (uint32_t w = 0; w < kWords; ++w) {
    const std::string word = "w" + std::to_string(w);
    zarn_add_arc(*loop, 0, 0, word.c_str(), word.c_str(), 0.25);
  }
  zarn_sort_arcs(*loop);
  const RcPtr<CountingView> counted = makeRc<CountingView>(*loop);
  const ArcList arcs = arcsInOrder(*zarn_fcompose(*lexicon, *counted, 2, false, false));
  EXPECT_EQ(arcs, arcsInOrder(*zarn_fcompose(*lexicon, *loop, 2, false, false)));
  // The loop has a single state, so each lexicon arc appears once: 100 * 4 phone arcs plus the ε
  // arc from state 1 back to 0.
  EXPECT_EQ(arcs.size(), kWords * kPhones + 1);
  // Once where the words start and once where they end.
  EXPECT_LE(counted->reads, 2 * kWords);
}

TEST(Compose, ResetGivesTheSameAgain) {
  const Operands ops = randomOperands(5);
  const TransPtr c = zarn_fcompose(*ops.a, *ops.b, 2, false, false);
  // The full walk expands the composition, so the reset has something to throw away.
  const ArcList first = arcsInOrder(*c);
  const auto& comp = static_cast<const fcomptrans&>(*c);
  ASSERT_EQ(zarn_fcompose_reset(*c), kZarnOk);
  // After a reset just the start pairs remain as states, and the stored result shrinks to one
  // state. Walking it again must build the same numbering, as the next comparison includes state
  // ids.
  EXPECT_EQ(comp.count(), comp.startPairs());
  EXPECT_EQ(zarn_num_states(comp.result()), 1U);
  EXPECT_EQ(arcsInOrder(*c), first);
  // A transducer that is not a composition can't be reset and gives code 18.
  EXPECT_EQ(zarn_fcompose_reset(*ops.a), 18U);
}

TEST(Compose, RightArcsOutOfIdOrderAreStillMatched) {
  // Sorted by texts, which is not the order of their ids, yet reported as sorted.
  const RcPtr<dynatrans> a = zarn_dynatrans_new();
  // The word w4 enters the shared table ahead of w1, w2, w3 and w5, so the order of ids differs
  // from the order of texts.
  zarn_add_arc(*a, 0, 1, "a", "w4", 0);
  zarn_add_final(*a, 1);
  const RcPtr<dynatrans> b = zarn_dynatrans_new(zarn_output_symbols(*a), nullptr);
  for (const char* word : {"w1", "w2", "w3", "w4", "w5"}) zarn_add_arc(*b, 0, 1, word, word, 0);
  zarn_output_symbols(*a)->add("w0");
  zarn_sort_arcs(*b);
  const RcPtr<dynatrans> reversed = zarn_dynatrans_new(zarn_output_symbols(*a), nullptr);
  for (const char* word : {"w5", "w4", "w3", "w2", "w1"}) zarn_add_arc(*reversed, 0, 1, word, word, 0);
  zarn_add_final(*reversed, 1);
  zarn_sort_arcs_text(*reversed);
  // Reversed text order: w5 comes out last, and ids do not ascend.
  const RcPtr<dynatrans> shuffled = zarn_dynatrans_new(zarn_output_symbols(*a), nullptr);
  for (const char* word : {"w5", "w1", "w4", "w2", "w3"}) zarn_add_arc(*shuffled, 0, 1, word, word, 0);
  zarn_add_final(*shuffled, 1);
  for (const RcPtr<dynatrans>& right : {reversed, shuffled}) {
    // This filter does not sort, so the arcs reach the matcher in the order they have here. A
    // bisection that trusted ids to ascend could miss w4.
    ASSERT_EQ(zarn_set_compose_method(1), 0);  // Filter 0: no sorting.
    TransPtr c;
    ASSERT_EQ(zarn_compose(*a, *right, c, 0), kZarnOk);
    EXPECT_EQ(listPaths(*c), (test::PathList{{{"a", "w4"}, 0}}));
  }
  // The method holds for the whole process, and another test expects to find 3 as the current
  // value.
  zarn_set_compose_method(3);
}

TEST(Compose, StartPairsKeepTheirOwnArcsAndFinality) {
  const RcPtr<dynatrans> a = zarn_dynatrans_new();
  zarn_add_arc(*a, 0, 1, "a", "x", 1);
  zarn_add_arc(*a, 3, 1, "b", "x", 2);
  // This arc closes a loop back into state 3, which is a start state as well as the final one. The
  // start pair (3, 0) is therefore also reached as an ordinary target and must stay the same
  // state.
  zarn_add_arc(*a, 1, 3, "c", "y", 0);
  zarn_add_start(*a, 3);
  zarn_add_final(*a, 3);
  const RcPtr<dynatrans> b = zarn_dynatrans_new(zarn_output_symbols(*a), nullptr);
  zarn_add_arc(*b, 0, 0, "x", "X", 0);
  zarn_add_arc(*b, 0, 0, "y", "Y", 0);
  zarn_add_final(*b, 0);
  // A buffered one has them too.
  EXPECT_EQ(listPaths(*copyOnce(*zarn_fcompose(*a, *b, 2, false, true)), {.maxWords = 4}),
            listPaths(*copyOnce(*zarn_fcompose(*a, *b, 2, false, false)), {.maxWords = 4}));
  const TransPtr c = zarn_fcompose(*a, *b, 2, false, false);
  const auto& comp = static_cast<const fcomptrans&>(*c);
  // The start pairs get the first ids, in the order of A's start states: (0, 0) is 0 and (3, 0) is
  // 1.
  EXPECT_EQ(comp.state(1).left, 3U);
  EXPECT_FALSE(zarn_is_final(*c, 0));
  EXPECT_TRUE(zarn_is_final(*c, 1));
  EXPECT_EQ(std::vector<uint32_t>(zarn_start_states(*c).begin(), zarn_start_states(*c).end()),
            (std::vector<uint32_t>{0, 1}));
  // Paths that come back into start pair (3, 0) are kept, and only it ends them.
  EXPECT_TRUE(samePaths(listPaths(*c, {.maxWords = 4}), (test::PathList{
                                                            {{"", ""}, 0},
                                                            {{"a c", "X Y"}, 1},
                                                            {{"b c", "X Y"}, 2},
                                                            {{"a c b c", "X Y X Y"}, 3},
                                                            {{"b c b c", "X Y X Y"}, 4},
                                                        })));
  // The message goes to standard output.
  EXPECT_EXIT(zarn_fcompose(*a, *b, 4, false, false), testing::ExitedWithCode(1), "");
}

TEST(Compose, SequenceFilterMakesEachEpsilonPathOnce) {
  // L has one arc a:ε, R one arc ε:z.
  for (const bool leftFinal : {false, true}) {
    SCOPED_TRACE(leftFinal);
    const RcPtr<dynatrans> a = zarn_dynatrans_new();
    zarn_add_arc(*a, 0, 1, "a", "ε", 0);
    zarn_add_final(*a, 1);
    if (leftFinal) zarn_add_final(*a, 0);
    const RcPtr<dynatrans> b = zarn_dynatrans_new(zarn_output_symbols(*a), nullptr);
    zarn_add_arc(*b, 0, 1, "ε", "z", 0);
    zarn_add_final(*b, 1);
    const TransPtr c = zarn_fcompose(*a, *b, 2, false, false);
    const auto& comp = static_cast<const fcomptrans&>(*c);
    // Counting the states expands the whole composition, so that state 1 exists before it is
    // looked at below.
    zarn_num_states(*c);
    if (!leftFinal) {
      // The only arc of the start pair is A's, to (1, 0, 0); B moves alone only from there, where A is final.
      ArcIter walk = zarn_arcs_out(*c, 0);
      ASSERT_EQ(walk.count(), 1U);
      EXPECT_EQ(zarn_arc_next_state(*c, walk.value()), 1U);
      EXPECT_EQ(comp.state(1).left, 1U);
      EXPECT_EQ(comp.state(1).right, 0U);
    } else {
      // B moves alone first, to (0, 1, 1), from where A's ε-output arc is not taken.
      EXPECT_EQ(comp.state(1).left, 0U);
      EXPECT_EQ(comp.state(1).right, 1U);
      EXPECT_EQ(comp.state(1).filter, 1U);
      EXPECT_TRUE(zarn_arcs_out(*c, 1).done());
    }
    test::PathList expected{{{"a", "z"}, 0}};
    // When A can end at its first state, B's ε move alone already completes a path. The path a:z
    // must still appear once, not once for each order of the two ε moves.
    if (leftFinal) expected[{"", "z"}] = 0;
    EXPECT_TRUE(samePaths(listPaths(*c), expected));
  }
}

TEST(Compose, LookaheadFilterEqualsTheSequenceFilterWhereBReadsNoEpsilon) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    Operands ops = randomOperands(seed);
    // No ε inputs on B; every path of A ends on a label.
    const RcPtr<dynatrans> b = zarn_dynatrans_new(zarn_output_symbols(*ops.a), zarn_output_symbols(*ops.b));
    zarn_visit_arcs(*ops.b, [&](const zarn_trans& t, uint32_t arc, uint32_t from, uint32_t to) {
      if (zarn_arc_ilabel(t, arc) != 0)
        zarn_add_arc_ids(*b, from, to, zarn_arc_ilabel(t, arc), zarn_arc_olabel(t, arc), 0);
    });
    for (const uint32_t f : zarn_final_states(*ops.b)) zarn_add_final(*b, f);
    RcPtr<nanotrans> nano;
    ASSERT_EQ(zarn_to_nano(nano, *ops.a, 16, zarn_input_symbols(*ops.a), zarn_output_symbols(*ops.a)), kZarnOk);
    // The reference has to be made before the lookahead data is built, because that changes which
    // filter a later composition over the same nano object uses.
    const test::PathList sequence = listPaths(*zarn_fcompose(*nano, *b, 2, false, false));
    ASSERT_EQ(zarn_nano_build_lookahead(*nano, 4), 0U);
    const TransPtr c = zarn_fcompose(*nano, *b, 0, false, false);
    // Filter 0 was asked for, but a left operand that carries lookahead data gets the lookahead
    // filter instead.
    EXPECT_EQ(static_cast<const fcomptrans&>(*c).filter(), kLookaheadFilter);
    test::PathList lookahead = listPaths(*c);
    // Paths of A that end on an ε output are the ones the lookahead filter may not finish.
    for (auto it = sequence.begin(); it != sequence.end(); ++it) {
      // Missing paths are filled in from the reference, so the comparison tests two things: that
      // the lookahead filter adds no path of its own, and that the paths it does find have the
      // right weight.
      if (!lookahead.contains(it->first)) lookahead[it->first] = it->second;
    }
    EXPECT_TRUE(samePaths(sequence, lookahead, 1e-3));
  }
}

TEST(Compose, PairFilterKeepsThePathsAndDropsDeadPairs) {
  // Run where any stray file would show.
  const test::TempDir dir;
  // The working directory belongs to the whole process, so it is remembered here and restored
  // before the temporary directory goes away.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  uint32_t smaller = 0;
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    const Operands ops = randomOperands(seed);
    const TransPtr plain = zarn_fcompose(*ops.a, *ops.b, 2, false, false);
    TransPtr filtered;
    ASSERT_EQ(zarn_fcompose_with_pair_filter(*ops.a, *ops.b, 6, filtered), kZarnOk);
    EXPECT_TRUE(samePaths(listPaths(*plain), listPaths(*filtered)));
    EXPECT_LE(zarn_num_states(*filtered), zarn_num_states(*plain));
    // A single seed may have no dead pairs, so each one is only required not to grow; across the
    // six, at least one must shrink.
    smaller += zarn_num_states(*filtered) < zarn_num_states(*plain) ? 1 : 0;
  }
  EXPECT_GT(smaller, 0U);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  std::filesystem::current_path(before);

  // A callback of the caller's that composes into another kind, or into nothing, leaves nothing to filter.
  const Operands ops = randomOperands(1);
  // One callback returns a plain copy and the other null, both with a good status. The caller must
  // therefore check the kind of the result, not just the status.
  for (const ComposeCallback callback :
       std::initializer_list<ComposeCallback>{[](zarn_trans&a, zarn_trans&, TransPtr&out, int, int) {
                                                out = zarn_copy_shared_symbols(a);
                                                return ZarnStatus();
                                              },
                                              [](zarn_trans&, zarn_trans&, TransPtr&out, int, int) {
                                                out = nullptr;
                                                return ZarnStatus();
                                              }}) {
    zarn_set_compose_callback(callback);
    TransPtr out = ops.a;
    EXPECT_EQ(zarn_fcompose_with_pair_filter(*ops.a, *ops.b, 6, out), 18U);
    // A failure leaves the caller's output as it was, here still holding A.
    EXPECT_EQ(out.get(), ops.a.get());
  }
  // The callback is process-wide too; later compositions need the normal dispatcher back.
  zarn_set_compose_callback(composeDispatch);
}

TEST(Compose, MethodAndTablesAreChecked) {
  const Operands ops = randomOperands(2);
  EXPECT_EQ(zarn_compose_method(), 3);
  // A refused method is returned to the caller and the old setting stays, as the next line checks.
  // An accepted one returns 0.
  EXPECT_EQ(zarn_set_compose_method(5), 5);
  EXPECT_EQ(zarn_compose_method(), 3);
  EXPECT_EQ(zarn_set_compose_method(4), 0);
  EXPECT_EQ(zarn_compose_method(), 4);
  // The setter accepts -1, but composing with it fails, and that failure leaves the output alone.
  EXPECT_EQ(zarn_set_compose_method(-1), 0);
  TransPtr out = ops.a;
  EXPECT_EQ(zarn_compose(*ops.a, *ops.b, out, 0), 0xa000000U);
  EXPECT_EQ(out.get(), ops.a.get());
  zarn_set_compose_method(3);

  // This copy has the same words in tables of its own, so its input table is not A's output table.
  const RcPtr<dynatrans> copy = overTables(*ops.b, nullptr, nullptr);
  EXPECT_EQ(zarn_compose(*ops.a, *copy, out, 0), 0x6000005U);
  // Unlike the failure above, a table mismatch clears the output. A caller that needs the old
  // value must keep its own reference.
  EXPECT_FALSE(out);
  // The unchecked call skips the table comparison and composes by ids, so agreement of the tables
  // is the caller's duty.
  EXPECT_EQ(zarn_compose_unchecked(*ops.a, *copy, out), kZarnOk);
  EXPECT_TRUE(out);
}

TEST(Compose, ReadSortedGivesAFileSortedForComposing) {
  const test::TempDir dir;
  const RcPtr<dynatrans> t = zarn_dynatrans_new();
  for (const char* word : {"c", "a", "b"}) zarn_add_arc(*t, 0, 1, word, word, 0);
  zarn_add_final(*t, 1);
  const RcPtr<nanotrans> nano = zarn_to_nano_simple(*t);
  ASSERT_TRUE(nano);
  ASSERT_EQ(zarn_write_file(*nano, (dir / "t.nano").c_str(), false), kZarnOk);
  TransPtr out;
  ASSERT_EQ(zarn_read_sorted(out, (dir / "t.nano").c_str()), kZarnOk);
  ASSERT_TRUE(out);
  EXPECT_TRUE(zarn_is_sorted(*out));
  TransPtr kept = t;
  // A null path counts as nothing to read: the call succeeds and leaves the output as it was.
  EXPECT_EQ(zarn_read_sorted(kept, nullptr), kZarnOk);
  EXPECT_EQ(kept.get(), t.get());
  EXPECT_EQ(zarn_read_sorted(kept, (dir / "none.txt").c_str()), 0x9000000U);
  // A file that can't be read also leaves the output as it was.
  EXPECT_EQ(kept.get(), t.get());
}

TEST(Compose, ExpandsOnlyWhatIsAsked) {
  // Seed 3 gives A extra start states, so the loop below can cover more than one start pair.
  const Operands ops = randomOperands(3);
  const TransPtr c = zarn_fcompose(*ops.a, *ops.b, 2, false, false);
  const auto& comp = static_cast<const fcomptrans&>(*c);
  const uint64_t arcs = zarn_num_arcs(comp.result());
  for (uint32_t s = 0; s < comp.startPairs(); ++s) zarn_arcs_out(*c, s);
  // The start pairs are expanded when the composition is made, so asking for their arcs adds none.
  EXPECT_EQ(zarn_num_arcs(comp.result()), arcs);
  // An unfinished composition reports itself as unsorted, since arcs are still to come. Counting
  // the states finishes it, and the answer changes.
  EXPECT_FALSE(zarn_is_sorted(*c));
  zarn_num_states(*c);
  EXPECT_TRUE(zarn_is_sorted(*c));
  EXPECT_TRUE(zarn_describe(*c)->starts_with("Comptrans memory detail in bytes."));
}

// ---- The stored form ----

std::string formOf(const zarn_trans& c) {
  return test::writtenBy([&](ByteStream& stream) { return zarn_write(c, stream); });
}

TransPtr readForm(const std::string& bytes, ZarnCode& code) {
  // The stream is held in a local for the whole read, and the result is split into a code and an
  // operand, which is null on failure.
  const RcPtr<ByteStream> stream = streamFromString(bytes);
  return splitZarnCode(readEmbedded(*stream, nullptr, nullptr), code);
}

// The only way to A's final state reads "a b" and first writes "X", at 1 + 0.25 + 0.5 = 1.75. B
// can then write Z any number of times for 2 each, and the y arcs lead back to the start, so the
// composition is small but has loops.
Operands smallOperands() {
  const RcPtr<dynatrans> a = zarn_dynatrans_new();
  zarn_add_arc(*a, 0, 1, "a", "x", 1);
  zarn_add_arc(*a, 1, 2, "b", "ε", 0.5);
  zarn_add_arc(*a, 2, 0, "c", "y", 0);
  zarn_add_final(*a, 2);
  const RcPtr<dynatrans> b = zarn_dynatrans_new(zarn_output_symbols(*a), nullptr);
  zarn_add_arc(*b, 0, 1, "x", "X", 0.25);
  zarn_add_arc(*b, 1, 0, "y", "Y", 0);
  zarn_add_arc(*b, 1, 1, "ε", "Z", 2);
  zarn_add_final(*b, 1);
  return {a, b};
}

TEST(ComposeForm, ReadsBackWithItsStatesAndGoesOnExpanding) {
  const Operands ops = smallOperands();
  const TransPtr c = zarn_fcompose(*ops.a, *ops.b, 2, false, false);
  { ArcIter walk = zarn_arcs_out(*c, 1); }  // Part of it expanded.
  const std::string bytes = formOf(*c);
  EXPECT_TRUE(bytes.starts_with("Zarn\nfcomptrans\nversion 3\n"));
  const auto& a = static_cast<const fcomptrans&>(*c);
  std::string states;
  for (uint32_t id = 0; id < a.count(); ++id) {
    // Each state is one text line with left state, right state and expanded mark, and these lines
    // close the form. They hold no filter state, which is why it is compared separately below.
    states += std::to_string(a.state(id).left) + " " + std::to_string(a.state(id).right) + " " +
              std::to_string(a.state(id).expanded) + "\n";
  }
  ASSERT_TRUE(bytes.ends_with(states));
  // The code starts at a value other than success so that a reader that forgets to set it is
  // noticed.
  ZarnCode code = 1;
  const TransPtr back = readForm(bytes, code);
  ASSERT_TRUE(back) << std::hex << code;
  const auto& b = static_cast<const fcomptrans&>(*back);
  ASSERT_EQ(b.count(), a.count());
  EXPECT_EQ(b.startPairs(), a.startPairs());
  EXPECT_EQ(b.filter(), a.filter());
  for (uint32_t id = 0; id < a.count(); ++id) {
    EXPECT_EQ(b.state(id).filter, a.state(id).filter) << id;
    EXPECT_EQ(b.state(id).expanded, a.state(id).expanded) << id;
  }
  // The object is written again before anything walks it, since a walk could expand more states
  // and change the bytes.
  EXPECT_EQ(formOf(*back), bytes);
  const uint64_t arcs = zarn_num_arcs(b.result());
  { ArcIter walk = zarn_arcs_out(*back, 0); }
  EXPECT_EQ(zarn_num_arcs(b.result()), arcs);  // State 0 is not made twice.
  EXPECT_TRUE(samePaths(listPaths(*c), listPaths(*back)));

  // The older forms, made from this one by hand: version 2 has no pair filter, the oldest no version line.
  const std::string body = bytes.substr(0, bytes.size() - states.size() - 4);
  std::string two = body + states;
  two.replace(two.find("version 3"), 9, "version 2");
  ZarnCode twoCode = 1;
  const TransPtr second = readForm(two, twoCode);
  ASSERT_TRUE(second) << std::hex << twoCode;
  EXPECT_TRUE(samePaths(listPaths(*c), listPaths(*second)));
  std::string oldest = two;
  oldest.erase(oldest.find("version 2\n"), 10);
  // Eleven is the length of "fcomptrans" and its newline; the two bytes after it are one digit and
  // a newline.
  oldest.erase(oldest.find("fcomptrans\n") + 11, 2);  // The fully-expanded number.
  ZarnCode oldCode = 1;
  const TransPtr old = readForm(oldest, oldCode);
  ASSERT_TRUE(old) << std::hex << oldCode;
  EXPECT_TRUE(samePaths(listPaths(*c), listPaths(*old)));
  std::string one = two;
  // The oldest form has no version line at all, so a line that says version 1 belongs to no known
  // form and is refused.
  one.replace(one.find("version 2"), 9, "version 1");
  EXPECT_FALSE(readForm(one, code));
  EXPECT_EQ(code, 0x3000009U);
}

TEST(ComposeForm, AnOperandThatCannotBeReadFailsTheWholeAndSaysWhere) {
  const Operands ops = smallOperands();
  std::string bytes = formOf(*zarn_fcompose(*ops.a, *ops.b, 2, false, false));
  // The search for the colon starts at the first arrow, because colons may occur earlier in the
  // form.
  const size_t colon = bytes.find(':', bytes.find(" -> "));
  ASSERT_NE(colon, std::string::npos);
  bytes[colon] = ';';  // The first arc of B's graph text loses the colon between its labels.
  const RcPtr<ByteStream> stream = streamFromString(bytes);
  // The reader is called directly here, since readForm keeps just the code and drops the message
  // with the line number.
  const ZarnOr<TransPtr> read = readEmbedded(*stream, nullptr, nullptr);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(zarnCode(read), 0x2000009U);
  EXPECT_TRUE(read.status().message().starts_with("Problem reading line ")) << read.status().message();
}

TEST(ComposeForm, AStateTableThatCannotGrowIsRefused) {
  // A composition's table grows with the states it makes. Stored as fixed and full, it would take no new pair, so
  // every pair met again would become a new state, and a walk around a loop would never end.
  const Operands ops = smallOperands();
  const TransPtr c = zarn_fcompose(*ops.a, *ops.b, 2, false, false);
  std::string bytes = formOf(*c);
  const size_t table = bytes.find("Zarn\ntuplehash\n");
  ASSERT_NE(table, std::string::npos);
  const size_t fields = table + 15 + 4;  // Capacity, count and the fixed flag follow the version.
  // The count is overwritten with the eight bytes of the capacity, which makes the table claim to
  // be full.
  bytes.replace(fields + 8, 8, bytes.substr(fields, 8));
  ZarnCode code = 0;
  ASSERT_TRUE(readForm(bytes, code)) << std::hex << code;  // Full, but still growing.
  // The byte behind capacity and count, 8 + 8 into the fields, is the fixed flag. Setting it
  // changes a full table that can grow into one that can't.
  bytes[fields + 16] = 1;
  EXPECT_FALSE(readForm(bytes, code));
  EXPECT_EQ(code, 0x3000009U);
}

TEST(ComposeForm, ALazyLeftOperandIsNotMadeWholeBySizingOrStoring) {
  const Operands ops = randomOperands(3);
  // Every word of B's output table passes unchanged.
  zarn_symtab* words = zarn_output_symbols(*ops.b);
  const RcPtr<dynatrans> identity = zarn_dynatrans_new(words, words);
  // Id 0 is ε and gets no arc, so the loop over words starts at 1.
  for (uint32_t id = 1; id < words->count(); ++id) zarn_add_arc_ids(*identity, 0, 0, id, id, 0);
  zarn_add_final(*identity, 0);
  const TransPtr inner = zarn_fcompose(*ops.a, *ops.b, 2, false, false);
  const auto& lazy = static_cast<const fcomptrans&>(*inner);
  const TransPtr outer = zarn_fcompose(*inner, *identity, 2, false, false);
  // The number is taken after the outer composition exists, since making that one already expands
  // part of the inner.
  const uint64_t made = lazy.count();
  // The total is counted on a fresh composition, because counting on the inner one would expand it
  // and spoil the test.
  ASSERT_LT(made, zarn_count_reachable_states(*zarn_fcompose(*ops.a, *ops.b, 2, false, false)));

  zarn_memory_size(*outer);
  ZarnCode code = 1;
  const TransPtr back = readForm(formOf(*outer), code);
  ASSERT_TRUE(back) << std::hex << code;
  EXPECT_EQ(lazy.count(), made);
  // The inner composition still reports itself as unsorted, so sizing and storing have not
  // finished it.
  EXPECT_FALSE(zarn_is_sorted(*inner));
  const auto& backInner = static_cast<const fcomptrans&>(static_cast<const fcomptrans&>(*back).left());
  EXPECT_EQ(backInner.count(), made);
  // This must stay last: listing the paths of the outer composition expands the inner one.
  EXPECT_TRUE(samePaths(listPaths(*outer), listPaths(*back)));
}

TEST(ComposeForm, KeepsItsPairFilterAndEveryDamageGivesACodeOrASoundObject) {
  const Operands ops = smallOperands();
  TransPtr c;
  ASSERT_EQ(zarn_fcompose_with_pair_filter(*ops.a, *ops.b, 3, c), kZarnOk);
  const std::string bytes = formOf(*c);
  ZarnCode code = 1;
  const TransPtr back = readForm(bytes, code);
  ASSERT_TRUE(back) << std::hex << code;
  EXPECT_EQ(formOf(*back), bytes);
  EXPECT_TRUE(samePaths(listPaths(*c), listPaths(*back)));

  test::forEveryDamage(bytes, [](ByteStream& stream) {
    const ZarnOr<TransPtr> read = readEmbedded(stream, nullptr, nullptr);
    if (!read.ok()) {
      EXPECT_NE(zarnCode(read), kZarnOk);
      return;
    }
    ASSERT_TRUE(*read);
    // A damaged form that is accepted must also stand being used, so its paths are walked. The
    // limit of two words ends the walk even when the damage has made loops.
    listPaths(**read, {.maxWords = 2});
  });
}

// ---- Characters ----

TEST(Chars, AcceptanceMatchesDotsLiteralDotsAndWholeCharacters) {
  const RcPtr<dynatrans> t = zarn_dynatrans_new();
  zarn_add_arc(*t, 0, 1, "a", "a", 0);
  // A plain "." on an arc matches one character of any kind, while the escaped form below matches
  // just a dot.
  zarn_add_arc(*t, 1, 2, ".", ".", 0);
  zarn_add_arc(*t, 2, 3, "c", "c", 0);
  zarn_add_arc(*t, 0, 4, "\\.", "\\.", 0);
  zarn_add_arc(*t, 4, 5, "\xE2\x82\xAC", "e", 0);
  zarn_add_final(*t, 3);
  zarn_add_final(*t, 5);
  // Some literals are split because a hex escape would otherwise take the following "c" as another
  // digit. The four-byte character counts as one for the dot, and the last case ends inside a
  // character and is rejected.
  const std::pair<const char*, bool> kCases[] = {
      {"abc", true},
      {"axc", true},
      {"ab", false},
      {"a\xF0\x9F\x98\x80"
       "c",
       true},
      {".\xE2\x82\xAC", true},
      {"x\xE2\x82\xAC", false},
      {"", false},
      {"a\xE2\x82", false},
  };
  for (const auto& [text, accepted] : kCases) EXPECT_EQ(zarn_accepts_chars(*t, text), accepted) << text;
  // The empty text is accepted exactly when a start state is final, which this mark brings about.
  zarn_add_final(*t, 0);
  EXPECT_TRUE(zarn_accepts_chars(*t, ""));
}

TEST(Chars, GrammarOfATextAcceptsItAndNothingElse) {
  for (const char* text : {"ab c", "a;b|c(d", "x.y", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "aaa"}) {
    SCOPED_TRACE(text);
    const TransPtr g = zarn_chars_grammar(text);
    std::string expected;
    uint32_t count = 0;
    for (const char* p = text; *p;) {
      const uint32_t length = zarn_utf8_char_length(static_cast<uint8_t>(*p));
      // Spaces are skipped and don't become words: "ab c" gives "a b c".
      if (*p != ' ') {
        expected += (expected.empty() ? "" : " ") + std::string(p, length);
        ++count;
      }
      p += length;
    }
    EXPECT_EQ(listPaths(*g, {.maxWords = 10}), (test::PathList{{{expected, expected}, 0}}));
    // The grammar is a single chain, so n characters need n + 1 states. Repeated characters are
    // not merged: "aaa" has four.
    EXPECT_EQ(zarn_count_reachable_states(*g), count + 1);
  }
  char buffer[4];
  // One of the four bytes is kept for the closing zero, so three characters fit although ten were
  // allowed.
  EXPECT_EQ(zarn_utf8_copy_chars(buffer, sizeof buffer, "abcdef", 10), 3U);
  EXPECT_STREQ(buffer, "abc");
  char wide[16];
  // The limit and the result count characters, not bytes: two characters here are 3 + 1 = 4 bytes.
  EXPECT_EQ(zarn_utf8_copy_chars(wide, sizeof wide,
                                 "\xE2\x82\xAC"
                                 "ab",
                                 2),
            2U);
  EXPECT_STREQ(wide,
               "\xE2\x82\xAC"
               "a");
  // A character that does not fit ends the copy, though the one after it would fit.
  char narrow[3];
  // After "a", the two-byte character and the closing zero would need 1 + 2 + 1 = 4 bytes, one
  // more than there are. The copy stops without writing half a character.
  EXPECT_EQ(zarn_utf8_copy_chars(narrow, sizeof narrow,
                                 "a\xC3\xA9"
                                 "b",
                                 10),
            1U);
  EXPECT_STREQ(narrow, "a");
}

}  // namespace
}  // namespace vrn
