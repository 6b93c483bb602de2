// The checks and prints of the search, and the results that name states and phones.
#include "search/lvcsr/debug.h"

#include <algorithm>
#include <cinttypes>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "core/base/format.h"
#include "search/lvcsr/lvcsr_rig.h"
#include "support/console_capture.h"
#include "support/counting_heap.h"

namespace vrn::test {
namespace {

// Two words, each of two models, one after the other: "ε#0" between them.
struct TwoWords {
  // Three models and two words. The graph is made from the tables, so they have to be declared,
  // and with that built, before it.
  LvcsrTables tables{3, 2};
  RcPtr<dynatrans> graph = tables.graph();
  ModelNames names = modelNames(3);

  TwoWords() {
    graph->addArcIds(0, 1, tables.model(0), tables.word(0), 0.5F);
    graph->addArcIds(1, 2, tables.model(1), 0, 0);
    graph->addArcIds(2, 3, tables.marker(0), 0, 0);
    graph->addArcIds(3, 4, tables.model(2), tables.word(1), 0.25F);
    graph->addFinal(4);
  }

  // The first row favours model 0, the second model 1 and the last two model 2, so three frames
  // end on the first frame of w1 and a fourth stays in it. Callers push between one and four
  // frames, as many as there are rows. The search has to be seeded before the first push.
  SearchPtr run(size_t count) {
    SearchPtr search = openSearch(*graph, names);
    zarn_search_seed(*search, *graph);
    TableFrames frames(3, {{0, -9000, -9000}, {-9000, 0, -9000}, {-9000, -9000, -512}, {-9000, -9000, -512}});
    for (size_t t = 0; t < count; ++t) zarn_search_push_frame(*search, frames);
    return search;
  }
};

TEST(LvcsrDebug, FingerprintsFollowTheScoresAndVcheckFindsAHeldToken) {
  // Two runs over the same three frames must agree, and one more frame must change the
  // fingerprint.
  TwoWords words;
  SearchPtr a = words.run(3);
  SearchPtr b = words.run(3);
  SearchPtr c = words.run(4);
  EXPECT_EQ(zarn_search_fingerprint(*a), zarn_search_fingerprint(*b));
  EXPECT_NE(zarn_search_fingerprint(*a), zarn_search_fingerprint(*c));

  ConsoleCapture console;
  const std::string inUse = std::to_string(a->tokenPool->used());
  EXPECT_EQ(zarn_search_vcheck(*a), 0U);
  EXPECT_EQ(console.out, "vcheck: " + inUse + "/" + inUse + ":0\n");

  // A reference that no container accounts for: the token and its ancestors stay, and it is the cause.
  zarn_token* best = a->active->entries[0];
  ++best->references;
  console.clear();
  EXPECT_GT(zarn_search_vcheck(*a), 0U);
  // The report names a token by the low 32 bits of its address, so the test cuts the pointer the
  // same way, and zarn_search_find_leak is given that same number.
  EXPECT_NE(console.out.find("causal: " + std::to_string(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(best)))),
            std::string::npos);
  EXPECT_NE(console.out.find("active list leak:  0.\n"), std::string::npos);
  EXPECT_EQ(console.out.find("causal:", console.out.find("causal:") + 1), std::string::npos);  // Its parents are not.
  console.clear();
  zarn_search_find_leak(*a, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(best)));
  EXPECT_EQ(console.out, "active list leak:  0.\n");
  // The extra reference is taken back by hand, since otherwise the token would stay held when the
  // search lets go of its lists.
  --best->references;

  EXPECT_EQ(zarn_ptr_in_list(*a->active, best), 1);
  // b's best token comes from the same frames as a's and still is not found, so the list is
  // searched by address and not by content.
  EXPECT_EQ(zarn_ptr_in_list(*a->active, b->active->entries[0]), 0);
  // The statement of a death test runs in a child process, so the exit there leaves the searches
  // of this process as they are.
  EXPECT_EXIT(zarn_search_release_all_and_exit(*a), testing::ExitedWithCode(0), "");
}

TEST(LvcsrDebug, TracesAndPrintsAPath) {
  TwoWords words;
  SearchPtr search = words.run(3);
  char text[256];
  // The step of -0.7500 is w1's arc weight of 0.25 plus 512 / 1024 for its frame. With the 0.5 of
  // w0's arc the whole path comes to -1.2500.
  ASSERT_TRUE(writeTraceText(*search, 0, text, sizeof text).ok());
  // Lines of score step, output, input, place, arc and target, newest first, whose words are then read backwards as
  // one text, with "ε" and ".pau" gone.
  EXPECT_STREQ(text, "1 0 3 0 w0 2\n0.0000 1 2 1  3\n0.0000 2 1 #0  4\n-0.7500 3 0 2 w1 -1.2500");
  // The count itself is the first place past the end, so this is the nearest index that must be
  // refused.
  const ZarnStatus past = writeTraceText(*search, search->active->count, text, sizeof text);
  EXPECT_EQ(zarnCode(past), 0x13000000U);
  EXPECT_EQ(past.message(),
            format("LVCSR search: no token %" PRIu64 " among %" PRIu64, search->active->count, search->active->count));
  // A buffer that is too small is an error and not a cut text, and a null buffer of size 0 is
  // reported the same way.
  EXPECT_EQ(writeTraceText(*search, 0, text, 8).code(), zarnError(ZarnKind::OutOfMemory));
  EXPECT_EQ(writeTraceText(*search, 0, nullptr, 0).code(), zarnError(ZarnKind::OutOfMemory));
  EXPECT_EQ(zarn_search_trace_text(*search, search->active->count, text, sizeof text), 0x13000000U);
  EXPECT_EQ(zarn_search_trace_text(*search, 0, text, 8), 0x5000000U);

  ConsoleCapture console;
  // Four arcs lead here but two words are printed: arcs without an output are skipped, and the
  // newest word comes first.
  zarn_print_path(*words.graph, *search->active->entries[0]);
  EXPECT_EQ(console.out, "[[ w1 w0 ]]\n");
}

// A frame size from a setting may be of any size: times then hold at the limit instead of wrapping.
TEST(LvcsrDebug, TimesOfHugeFramesHoldAtTheLimit) {
  TwoWords words;
  SearchPtr search = words.run(4);
  // Infinity is the harder case: a time at frame 0 would be 0 * infinity, which is NaN, and no
  // order comparison with NaN is true, so the check of start against end would fail.
  for (const float size : {1e30F, std::numeric_limits<float>::infinity()}) {
    search->framesize = size;
    WordAlignment aligned;
    ASSERT_EQ(zarn_search_best_words(*words.graph, *search, aligned), 2U);
    EXPECT_EQ(aligned.times.back().end, INT32_MAX);
    EXPECT_LE(aligned.times.front().start, aligned.times.front().end);
  }
}

TEST(LvcsrDebug, AnAlignmentStoppedAnywhereHoldsOnlyFilledEntries) {
  TwoWords words;
  SearchPtr search = words.run(4);
  struct Countdown {
    int left;
  };
  // With left at 3 the calls bring it to 2, 1 and 0 and let the work go on, and the fourth makes
  // it -1 and stops it. It stays below zero from then on, so later polls stop too.
  const auto stopAt = [](void* data) { return --static_cast<Countdown*>(data)->left < 0 ? 1 : 0; };
  WordAlignment full;
  // The full alignment is made before a stop callback is set, so that there is something complete
  // to compare with.
  ASSERT_EQ(zarn_search_best_words(*words.graph, *search, full), 2U);
  for (int polls = 0; polls < 16; ++polls) {
    Countdown countdown{polls};
    // The callback is set anew in each round because it is handed a pointer to that round's
    // countdown.
    zarn_search_set_stop_callback(*search, stopAt, &countdown);
    WordAlignment aligned;
    const uint64_t count = zarn_search_best_words(*words.graph, *search, aligned);
    EXPECT_EQ(count, aligned.times.size()) << polls;
    EXPECT_EQ(count, aligned.words.size()) << polls;
    EXPECT_EQ(count, aligned.scores.size()) << polls;
    if (count > 0) {
      EXPECT_EQ(aligned.words[0], full.words[0]);
    }
    // The text uses up what the alignment left of the same countdown, so it can be stopped where
    // the alignment was not. No text at all is accepted, but a text that does come must have one
    // line for each aligned word.
    const Owned<String> text = zarn_search_words_text(*words.graph, *search);
    if (text) {
      EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), static_cast<ptrdiff_t>(count)) << polls;
    }
  }
}

TEST(LvcsrDebug, PrintsTheBestHistory) {
  LvcsrTables tables(1, 2);
  RcPtr<dynatrans> graph = tables.graph();
  graph->addArcIds(0, 1, tables.model(0), tables.word(0), 0);
  graph->addArcIds(1, 2, tables.model(0), tables.word(1), 0);
  RcPtr<dynatrans> lm = zarn_dynatrans_new(tables.outputs.get(), tables.outputs.get());
  lm->addArcIds(0, 1, tables.word(0), tables.word(0), 1);
  lm->addArcIds(1, 2, tables.word(1), tables.word(1), 1);
  const ModelNames names = modelNames(1);
  // lm's own RcPtr drops one reference at the end of the test, so the one added here is there for
  // the search that gets the raw pointer.
  zarn_retain(*lm);
  SearchPtr search(zarn_search_new(*graph, lm.get(), 0, 0, 0, 0, 0, 0, 1, &names, 10, nullptr, 4, 0, 0, 1));
  search->rel_beam_width = 1e30F;
  zarn_search_seed(*search, *graph);
  TableFrames frames(1, {{0}});
  for (int t = 0; t < 2; ++t) zarn_search_push_frame(*search, frames);
  ConsoleCapture console;
  for (const zarn_token* token : search->active->tokens()) {
    // With so wide a beam, tokens that stayed in w0 are active beside those that went on to w1.
    // Only the ones that reached state 2 have both words, and without this test the shorter
    // histories would be printed as well.
    if (zarn_arc_next_state(*graph, token->arc) == 2) zarn_print_wordlinks(*graph, *token);
  }
  EXPECT_EQ(console.out, "<< w1 w0 >>\n");
}

TEST(LvcsrDebug, AWordSaidTwiceThroughOneArcIsPrintedTwice) {
  // w0's arc, left through "ε" back to its start and entered again, where the model then loops once.
  LvcsrTables tables(1, 1);
  RcPtr<dynatrans> graph = tables.graph();
  const uint32_t word = graph->addArcIds(0, 1, tables.model(0), tables.word(0), 0);
  const uint32_t back = graph->addArcIds(1, 0, 0, 0, 0);
  // The printer of word links is given only the token, so the slot has to lie directly behind it
  // in memory, as it does in this struct. The empty initializer leaves the other fields zero.
  struct {
    zarn_token token;
    zarn_wordlink* slots[1];
  } held[4] = {};
  // The last two tokens share an arc, and the duration that grows from 1 to 2 marks them as one
  // stay, not a third w0. The repeat is told from that by the "ε" arc between and by a duration
  // that is 1 again.
  const uint32_t arcs[] = {word, back, word, word};
  const uint16_t durations[] = {1, 1, 1, 2};
  for (int i = 0; i < 4; ++i) {
    held[i].token.arc = arcs[i];
    held[i].token.duration = durations[i];
    held[i].token.parent = i > 0 ? &held[i - 1].token : nullptr;
  }
  // The best history: w0, w0 again, and the copy of the second that rebasing put in front of it.
  zarn_wordlink first{.previous = nullptr, .arc = word};
  zarn_wordlink again{.previous = &first, .arc = word};
  // Three links on one arc must print two words. The arc cannot tell the copy from a real repeat,
  // so the rebased mark has to.
  zarn_wordlink rebased{.previous = &again, .arc = word, .rebased = 1};
  held[3].slots[0] = &rebased;

  ConsoleCapture console;
  zarn_print_path(*graph, held[3].token);
  zarn_print_wordlinks(*graph, held[3].token);
  EXPECT_EQ(console.out, "[[ w0 w0 ]]\n<< w0 w0 >>\n");
}

TEST(LvcsrDebug, StatesAndPhonesAreNamedPastTheMappedStates) {
  // Three states, two mapped states, then "garbage": model 3 is named by name 5.
  LvcsrTables tables(4, 1);
  RcPtr<dynatrans> graph = tables.graph();
  graph->addArcIds(0, 1, tables.model(0), tables.word(0), 0);
  graph->addArcIds(1, 2, tables.model(1), 0, 0);
  graph->addArcIds(2, 3, tables.model(3), 0, 0);
  graph->addArcIds(3, 4, tables.model(2), 0, 0);
  graph->addFinal(4);
  ModelNames names;
  // Names are looked up past the mapped ones: model 3 is the first extra, 3 - 3 = 0, and so has
  // name 3 + 2 + 0 = 5.
  names.states = 3;
  names.mapped = 2;
  names.extras = 1;
  for (const char* name : {"aa-1", "aa-2", "b-1", "aa-1:NEW0", "b-1:NEW1", "garbage"}) names.names.emplace_back(name);
  SearchPtr search = openSearch(*graph, names);
  zarn_search_set_garbage_model(*search, 0.5F, 0, 1000);
  zarn_search_seed(*search, *graph);
  // The rows have three columns for four models, as the garbage model gets its score from the
  // setting above and not from the table. In the fourth row the three others are at -9000, which
  // is where it wins.
  TableFrames frames(
      3, {{0, -9000, -9000}, {0, -9000, -9000}, {-9000, 0, -9000}, {-9000, -9000, -9000}, {-9000, -9000, 0}});
  for (int t = 0; t < 5; ++t) zarn_search_push_frame(*search, frames);
  ASSERT_GT(search->active->count, 0U);

  TimedLabels states;
  ASSERT_EQ(zarn_search_state_arrays(*graph, *search, 0, states), 4U);
  // The five frames go 2 to "aa-1", then 1 each to "aa-2", "garbage" and "b-1". At 10 ms a frame
  // the third label starts at 30 and the fourth ends at 50.
  EXPECT_EQ(states.labels, (Vector<String>{"aa-1", "aa-2", "garbage", "b-1"}));
  EXPECT_EQ(states.starts[2], 30);
  EXPECT_EQ(states.ends[3], 50);
  EXPECT_EQ(zarn_search_state_arrays(*graph, *search, 9, states), 0U);
  TimedLabels words;
  ASSERT_EQ(zarn_search_word_arrays(*graph, *search, 0, words), 1U);
  EXPECT_EQ(words.labels[0], "w0");

  seglist phones;
  ASSERT_EQ(zarn_search_phone_seglist(*graph, *search, phones), 3U);
  // The states "aa-1" and "aa-2" become one phone, so four states make three segments. Their ends
  // are frames and not milliseconds: 3 here, where the state times would say 30.
  EXPECT_EQ(phones.segments[0].label, "aa");
  EXPECT_EQ(phones.segments[0].begin, 0);
  EXPECT_EQ(phones.segments[0].end, 3);
  EXPECT_EQ(phones.segments[1].label, "garbage");
  EXPECT_EQ(phones.segments[2].label, "b");
  EXPECT_EQ(phones.segments[2].end, 5);

  // A frame size of no length as a float: the times are nothing, and so are the frames they are counted back to.
  for (const float none : {0.0F, 1e-45F}) {
    search->framesize = none;
    seglist instant;
    ASSERT_EQ(zarn_search_phone_seglist(*graph, *search, instant), 3U);
    EXPECT_EQ(instant.segments[2].end, 0);
  }
  // The borrowed list below is compared with phones, which was made at 10 ms a frame.
  search->framesize = 10;

  // Refilled in the room that it keeps, the list with borrowed labels is the same, and calls no heap.
  StateAlignment room;
  BorrowedSeglist borrowed;
  ASSERT_EQ(zarn_search_best_phones(*graph, *search, room, borrowed), 3U);
  // The counter starts after the first call, which may allocate as it fills the room. Only the
  // second call, with the room already large enough, has to do without the heap.
  const CountingHeap heap;
  ASSERT_EQ(zarn_search_best_phones(*graph, *search, room, borrowed), 3U);
  EXPECT_EQ(heap.allocations(), 0U);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(borrowed.segments[i].label, phones.segments[i].label);
    EXPECT_EQ(borrowed.segments[i].begin, phones.segments[i].begin);
    EXPECT_EQ(borrowed.segments[i].end, phones.segments[i].end);
    EXPECT_EQ(borrowed.segments[i].score, phones.segments[i].score);
  }
}

TEST(LvcsrDebug, ContextsOfEveryPhoneWithNoneForAMissingNeighbour) {
  // Two names in one block, each ended by a zero: "a" at offset 0 and ".pau" at offset 2, which
  // the print shows as "ε".
  char pool[] = "a\0.pau";
  uint16_t begins[] = {7};
  uint16_t ends[] = {8, 9};
  Triphone phones[2] = {};
  phones[0].nBegin = 1;
  phones[0].nEnd = 2;
  phones[0].midState = 5;
  phones[0].beginStates = begins;
  phones[0].endStates = ends;
  phones[1].midState = 6;
  phones[1].nameOffset = 2;
  Names names = {};
  names.phoneCount = 2;
  names.phones = phones;
  names.phonePoolSize = sizeof pool;
  names.phonePool = pool;
  ConsoleCapture console;
  zarn_names_print_contexts(names);
  // The columns are the middle, begin and end state, then the phone and its neighbours on the
  // begin and end side. Two phones with "a" or nothing on either side make 2 * 2 * 2 = 8 lines.
  // The first phone has one begin state, 7 for "a", so nothing on that side gives 65535, the
  // largest uint16_t; its two end states cover both cases. The second phone has neither kind.
  EXPECT_EQ(console.out,
            "5 7 8   a   a   a\n"
            "5 7 9   a   a  \xCE\xB5\n"
            "5 65535 8   a  \xCE\xB5   a\n"
            "5 65535 9   a  \xCE\xB5  \xCE\xB5\n"
            "6 65535 65535  \xCE\xB5   a   a\n"
            "6 65535 65535  \xCE\xB5   a  \xCE\xB5\n"
            "6 65535 65535  \xCE\xB5  \xCE\xB5   a\n"
            "6 65535 65535  \xCE\xB5  \xCE\xB5  \xCE\xB5\n");
}

TEST(LvcsrDebug, TheSessionRecordHoldsItsScalars) {
  TwoWords words;
  SearchPtr search = words.run(1);
  // Both values are set after the frame was pushed, so the record has to read the fields at the
  // time it is made.
  search->likelihood = 0.25F;
  search->mindval = 3;
  const ZarnSessionRecord record = zarn_search_session_record(*search);
  EXPECT_EQ(record.framesize, 10);
  EXPECT_EQ(record.likelihood, 0.25F);
  EXPECT_EQ(record.mindval, 3);
  EXPECT_EQ(record.fresh, 0U);
  EXPECT_EQ(record.prePrune, 0U);
}

}  // namespace
}  // namespace vrn::test
