/*
 * Runs the spotting search over long and awkward input and checks its times, limits and memory
 * use. The frame counter is 16 bits wide and counts from a base that moves up, so absolute times
 * are the base plus the counter, and the long tests place phrases across the point where it runs
 * out. Others set single parameters or offer unfit buffers and names. The last group changes a
 * model byte by byte, after which it must be refused or run within its arrays.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "core/container/fields.h"
#include "search/spot/spotting.h"
#include "support/console_capture.h"
#include "support/counting_heap.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;
using testing::SizeIs;

class SpotRuntime : public testing::Test, public Spotting {
 protected:
  void idle(uint32_t count) {
    fillFrame(frames.input, 0);
    for (; count > 0; --count) searchProcessFrame(*search);
  }

  // `first` is the absolute frame at which the script starts. The phrase fills frames 5 to 16 of
  // the script, and the delay of three frames puts the hit in frame 19.
  void expectAbcFrom(uint32_t first) {
    const std::vector<Heard> heard = play(kSaysAbc);
    const auto at = [&](uint32_t offset) { return std::to_string(first + offset); };
    ASSERT_THAT(heard, SizeIs(1)) << first;
    EXPECT_EQ(heard[0].frame, first + 19);
    EXPECT_EQ(heard[0].words, "abc " + at(5) + "-" + at(17) + " 496");
    EXPECT_THAT(heard[0].phones, testing::HasSubstr("b " + at(9) + "-" + at(13) + " 232"));
  }
};

TEST_F(SpotRuntime, KeepsAbsoluteTimesWhenTheFrameCounterRunsOutInAPhraseOrItsDelay) {
  builder.addPhrase(kAbc);
  // Frame 65534 falls this many frames into the script: before the phrase, inside a, at the start
  // of b, inside c, and in the first and the last frame of the delay.
  for (const uint32_t framesIntoScript : {3, 6, 9, 15, 17, 19}) {
    start();
    idle(65534 - framesIntoScript);
    expectAbcFrom(65534 - framesIntoScript);
    EXPECT_GE(search->frameBase(), 32767u);
  }
}

TEST_F(SpotRuntime, ListensForADayWithoutAllocating) {
  builder.addPhrase(kAbc);
  CountingHeap heap;
  start();
  for (int warmUp = 0; warmUp < 20; ++warmUp) play(kSaysAbc);
  const size_t allocations = heap.allocations();

  constexpr uint32_t kFramesPerHour = 360'000;
  for (uint32_t hour = 1; hour <= 24; ++hour) {
    idle(hour * kFramesPerHour - search->absoluteFrame());
    expectAbcFrom(hour * kFramesPerHour);
  }
  EXPECT_EQ(heap.allocations(), allocations);
  // The fixture's members outlive `heap`, so what was allocated while it counted is given back
  // first.
  search.reset();
  frames = SpotFrameBuffers();
  model.reset();
}

TEST_F(SpotRuntime, AlignsAcrossTheEndOfTheFrameCounter) {
  // A loop of two phones that last 100 frames each, so that no state grows too old.
  builder.anchored = true;
  builder.addPhrase({{"a", {"a"}}, {"b", {"b"}}}, {.maxDur = 255, .scoreOffset = 1});
  builder.states[1].successors = {0};
  start();
  for (int frame = 0; frame < 65600; ++frame) step(frame / 100 % 2 ? 'b' : 'a');

  const Alignment found = searchGetResultAt(*search);
  ASSERT_GT(search->frameBase(), 0u);
  // 65600 frames at -1 each, a sum that 16 bits could not hold.
  EXPECT_EQ(found.score, -65600);
  EXPECT_THAT(describe(found.words.get(), search->frameBase()),
              testing::EndsWith("a 65400-65500 -100, b 65500-65600 -100"));
  const int32_t background = searchGarbageSum(*search, 0, UINT16_MAX);
  EXPECT_EQ(background, search->frame() * (kAcousticFloor >> 5));
  EXPECT_EQ(found.garbageRatio, int64_t{background} * 4096 / found.score);  // Past what 32 bits can hold.
}

TEST_F(SpotRuntime, PrunesStatesAndReadsOnlyTheOutputsThatItAskedFor) {
  builder.addPhrase(kAbc);
  builder.flags |= kSearchSecondOutputSet;
  SearchSettings settings = usualSettings();
  settings.absBeam = 20;
  start(settings);
  EXPECT_EQ(frames.scoreCount, 10u);
  idle(5);
  // Nothing has begun, so just the outputs of a and b, 1 and 2, are wanted. 8 and 9 are the same
  // two in the second set, which starts at 7.
  EXPECT_THAT(frames.mask, ElementsAre(0, 1, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0));

  std::mt19937 random(1);
  std::vector<std::string> heard;
  for (const char sound : kSaysAbc) {
    fillFrame(frames.input, sound == '.' ? 0 : sound - 'a' + 1);
    for (size_t output = 0; output < names->stateCount; ++output) {
      // The mask left by the last frame names the outputs that the next one reads. The others get
      // noise, which must not change the hit.
      if (!frames.mask[output]) frames.input[output] = static_cast<int16_t>(random());
    }
    searchProcessFrame(*search);
    if (const SpotHit hit = searchGetResult(*search)) heard.push_back(describe(hit.words));
  }
  EXPECT_THAT(heard, ElementsAre("abc 10-22 496"));
}

TEST_F(SpotRuntime, DropsPathsBelowTheirThresholdOrPastTheAgeLimit) {
  builder.addPhrase(kAbc);
  model = builder.build();
  // Indexed by state, from c back to a. In b a path reaches at most 8 x 58 - 200 = 264, under 300.
  // Its first frame there gives 90, which the threshold of 90 set below lets through.
  setArray(model->stateThresholds, model->thresholdCount, std::array{0, 300, -1000});
  start();
  EXPECT_THAT(play(kSaysAbc), SizeIs(0));
  model->stateThresholds[1] = 90;
  start();
  EXPECT_THAT(play(kSaysAbc), SizeIs(1));

  resizeArray(model->stateThresholds, model->thresholdCount, 0);
  SearchSettings settings = usualSettings();
  settings.longPenalty = 1;
  start(settings);
  // 2002 frames of c would add 116116, so the score stops at INT16_MAX. One more frame passes the
  // age limit and ends the path.
  play("aaaabbbb" + std::string(2002, 'c'));
  EXPECT_EQ(search->state().paths[0].score, INT16_MAX);
  step('c');
  EXPECT_FALSE(search->state().paths[0].isActive());
}

// A model whose initial states are out of the usual descending order still lets every phrase begin.
TEST_F(SpotRuntime, EntersEachInitialStateWhateverTheirOrder) {
  builder.addPhrase(kAbc);
  builder.addPhrase({{"def", {"d", "e", "f"}}}, {.entryScore = -190});
  const std::string script = kSaysAbc + "ddddeeeeffff......................" + kSaysAbc;
  for (const uint16_t flags : {uint16_t{kSearchOffsetMode}, uint16_t{0}}) {
    builder.flags = flags;
    model = builder.build();
    start();
    std::vector<std::string> inOrder;
    for (const Heard& hit : play(script)) inOrder.push_back(hit.words);
    ASSERT_THAT(inOrder, SizeIs(3)) << flags;

    // Both arrays are turned round together, so that each state keeps its own entry score, -200 or
    // -190.
    std::ranges::reverse(std::span(model->initialStates, model->initialCount));
    std::ranges::reverse(std::span(model->entryScores, model->entryScoreCount));
    start();
    std::vector<std::string> reversed;
    for (const Heard& hit : play(script)) reversed.push_back(hit.words);
    EXPECT_EQ(reversed, inOrder) << flags;
  }
}

TEST_F(SpotRuntime, SteersItsBeamByTheShareOfActiveStates) {
  // Sixteen states that are always active, against targets of 16 x weight.
  for (int phrase = 0; phrase < 16; ++phrase) builder.addPhrase({{"a", {"a"}}});
  const std::pair<float, int> cases[] = {{7.9f, 2000},   {4, 1250},   {2, 1100},    {1.125f, 1071}, {1, 1000},
                                         {0.8125f, 914}, {0.5f, 899}, {0.25f, 800}, {0.1f, 500}};
  // At the two ends the beam doubles or halves: 7.9 takes 1000 to 2000, and 0.1 takes it to 500.
  // With weight 1 the active states meet the target, and it stays.
  for (const auto& [weight, beam] : cases) {
    SpotStateProbe::state(start({.weight = weight})).beam = 1000;
    step('a');
    EXPECT_EQ(search->state().beam, beam) << weight;
  }
  idle(20);
  EXPECT_EQ(search->state().beam, 80);
  start({.weight = 7.9f});
  step('a');
  EXPECT_EQ(search->state().beam, 32000);
}

TEST_F(SpotRuntime, WithAlternateFramesEntersAStateOnlyInFramesOfItsParity) {
  builder.addPhrase(kAbc);
  builder.states[0].flags = builder.states[2].flags = kStateOddParity;
  SearchSettings settings = usualSettings();
  settings.alternateFrames = true;
  start(settings);
  ASSERT_THAT(play("..aaaaabbbbbcccc......", {.anyScore = true}), testing::Not(SizeIs(0)));
  for (const BorrowedSegment& state : search->state().pending.lists.states.segments) {
    EXPECT_EQ(state.begin % 2, state.label == "b") << state.label;
  }
}

TEST_F(SpotRuntime, HoldsItsParametersAtTheirLimits) {
  // A beam is scaled by 32, and 1024 x 32 is one more than an int16 holds. A penalty is 32 times
  // the logarithm, which does not exist for zero, negative numbers or NaN.
  EXPECT_EQ(beamScore(1000), 32000);
  EXPECT_EQ(beamScore(1024), 32767);
  EXPECT_EQ(penaltyScore(std::exp(-3.0f)), -96);
  for (const float probability : {0.0f, -1.0f, NAN}) EXPECT_EQ(penaltyScore(probability), INT16_MIN);

  builder.addPhrase(kAbc);
  EXPECT_EQ(start(usualSettings(ListeningDelay::ofMs(25))).state().delayFrames, 2);
  model->traceTableSize = 1;
  EXPECT_EQ(start().state().trace.capacity(), 7u);  // The longest path, and a little more.
  model->traceTableSize = 30;
  searchReset(start(), true);
  EXPECT_EQ(search->state().trace.capacity(), 30u);
  EXPECT_THAT(play(kSaysAbc), SizeIs(1));
  searchDestroy(makeOwned<searchfV>());
}

TEST_F(SpotRuntime, RefusesFrameBuffersSmallerThanItsModelNeeds) {
  builder.addPhrase(kAbc);
  model = builder.build();
  const SpotFrameLayout layout = spotFrameLayout(*model).value();
  SpotFrameBuffers buffers(layout);
  const std::array<const Names*, 1> sets{names.get()};
  const auto make = [&](size_t inputSize, size_t maskSize) {
    return searchCreate(*model, sets, usualSettings(),
                        {std::span(buffers.input).first(inputSize), std::span(buffers.mask).first(maskSize)});
  };
  EXPECT_FALSE(make(layout.inputSize - 1, layout.maskSize));
  EXPECT_FALSE(make(layout.inputSize, layout.maskSize - 1));
  ASSERT_TRUE(make(layout.inputSize, layout.maskSize));
}

TEST_F(SpotRuntime, RefusesOtherNames) {
  builder.addPhrase(kAbc);
  model = builder.build();
  const std::string stored = std::to_string(model->namesCrcs[0]);
  // Changed after the build, when the model already holds the checksum of the names, so that the
  // two differ.
  ++names->phones[1].minDur;

  test::ConsoleCapture captured;
  SpotFrameBuffers frames(*spotFrameLayout(*model));
  EXPECT_FALSE(searchCreate(*model, {}, {}, frames.spans()));
  EXPECT_FALSE(searchCreate(*model, std::array<const Names*, 1>{names.get()}, {}, frames.spans()));
  EXPECT_EQ(captured.out, "CRC = " + stored + " but names = NULL\nCRC mismatch!\n" + stored +
                              " != " + std::to_string(namesCrc(*names)) + "\nCRC mismatch!\n");
}

TEST(SpotTrace, WidensItsLinksWhenItOutgrowsThem) {
  searchTrace trace(searchTrace::kGrowth, true);
  uint32_t head = searchTrace::kNone;
  for (uint16_t label = 0; label < 40000; ++label) {
    if (trace.isFull()) trace.grow();
    head = trace.alloc({.label = label}, TraceKind::Word, head);
  }
  EXPECT_FALSE(trace.isNarrow());
  // Clears the marks, so that inUse() counts just what the chain reaches; 40000 means that no link
  // was lost as the table grew.
  trace.markAllFree();
  trace.markChain(head);
  EXPECT_EQ(trace.inUse(), 40000u);
}

// ---- Damage. The address sanitizer is the judge of "within bounds".

class DamagedModel : public SpotRuntime, public testing::WithParamInterface<bool> {
 protected:
  DamagedModel() {
    builder.addPhrase({{"ab", {"a", "b"}}, {"c", {"c"}}});
    builder.addPhrase({{"d", {"d", "e"}}});
    builder.states[1].phones.clear();
    builder.states[3].phones.clear();
    builder.states[0].successors.push_back(4);
    for (SearchBuilder::State& state : builder.states) state.flags = kStateVerifiesSpeaker;
    if (GetParam()) builder.states[2].successors = {1};

    model = builder.build();
    model->flags |= kSearchHasConfidence | (GetParam() ? kSearchSpeakerVerification : 0);
    model->traceTableSize = 1;
    // Gives the optional arrays a length, so that the code that reads them is tried as well.
    model->durationWeightCount = model->finalCount;
    model->wordGroupCount = model->wordCount;
    model->thresholdCount = model->stateCount;
    EXPECT_TRUE(allocateArrays(*model).ok());
    // Lower than the 58 - 200 = -142 with which a matching path begins, so the thresholds are read
    // without ending it.
    std::fill_n(model->stateThresholds, model->stateCount, -5000);
  }

  // A changed length is met with an array of just that length, as it is when a file is read.
  void tryOut() {
    // The plain copy shares its array pointers with `model`. The loop replaces them with blocks of
    // exactly the stated length, so that the sanitizer notices a read past the end.
    const RecordPtr<searchfC> loaded = newRecord<searchfC>();
    *loaded = *model;
    const CntrType& type = containerType<searchfC>();
    for (const CntrField& field : std::span(type.fields, type.fieldCount)) {
      if (!isArrayKind(field.kind)) continue;
      // Keeps a damaged count from asking for a huge block. A field that is cut short here ends up
      // with no array at all.
      const size_t length = std::min<size_t>(Cntr_FieldLength(type, field, model.get()), 1 << 17);
      void* copy = length ? heapMallocZeroed(length, field.elementSize) : nullptr;
      // The arrays of `model` still have the undamaged lengths, which `sound_` remembers, so no
      // more than that can be copied; the rest stays zero.
      const size_t kept = std::min<size_t>(length, Cntr_FieldLength(type, field, &sound_));
      if (kept) std::memcpy(copy, Cntr_FieldAddress(field, model.get()), kept * field.elementSize);
      if (length < Cntr_FieldLength(type, field, model.get())) heapFree(std::exchange(copy, nullptr));
      setFieldPointer(field, loaded.get(), copy);
    }

    for (const ListeningDelay delay : {ListeningDelay::none(), ListeningDelay::asap()}) {
      SearchSettings settings = usualSettings(delay);
      settings.normalizeMode = delay == ListeningDelay::none() ? NormalizeMode::ByWord : NormalizeMode::ByInitialState;
      const std::optional<SpotFrameLayout> layout = spotFrameLayout(*loaded);
      frames = layout ? SpotFrameBuffers(*layout) : SpotFrameBuffers();
      search = searchCreate(*loaded, std::array<const Names*, 1>{names.get()}, settings, frames.spans());
      ++(search ? ran_ : refused_);
      if (!search) return;
      for (const char sound : std::string_view("aaabbbcccddee..")) {
        fillFrame(frames.input, sound == '.' ? 0 : (sound - 'a' + 1) % frames.input.size());
        searchProcessFrame(*search);
        // The copy goes through the whole hit, so that a segment outside the arrays is touched and
        // noticed.
        seglistCopy(searchGetResult(*search, {.anyScore = sound == 'd'}).words);
      }
      searchGetResultAt(*search, 0, GarbageMode::Ratio);
      searchGarbageRatio(*search);
      // The search works on `frames` and `loaded`, so it has to go before the next round replaces
      // the one or the return frees the other.
      search.reset();
    }
  }

  void damageEachByte(uint8_t* bytes, size_t size) {
    for (uint8_t& byte : std::span(bytes, size)) {
      const uint8_t original = byte;
      for (const int value : {0, 0xFF, original + 1, original - 1, original ^ 0x20}) {
        byte = static_cast<uint8_t>(value);
        if (byte != original) tryOut();
      }
      // One byte is wrong at a time, and the lengths read from `model` are right again for the
      // next field.
      byte = original;
    }
  }

  searchfC sound_{};
  int ran_ = 0;
  int refused_ = 0;
};

TEST_P(DamagedModel, IsRefusedOrRunsWithinBounds) {
  sound_ = *model;
  test::ConsoleCapture captured;
  // The undamaged model has to run with both delays. `sound_` is set before this, as tryOut()
  // takes the array lengths from it.
  tryOut();
  ASSERT_EQ(refused_, 0);

  const CntrType& type = containerType<searchfC>();
  for (const CntrField& field : std::span(type.fields, type.fieldCount)) {
    damageEachByte(Cntr_FieldAddress(field, model.get()),
                   Cntr_FieldLength(type, field, model.get()) * field.elementSize);
  }
  for (uint16_t* count : {model->predecessorCount + model->stateCount - 1, model->successorCount}) {
    const uint16_t original = std::exchange(*count, kImplicitArc);
    EXPECT_FALSE(searchfCIsValid(*model));
    *count = original;
  }
  // Makes sure that the changes reached both outcomes many times, not just an early refusal.
  EXPECT_GT(ran_, 500);
  EXPECT_GT(refused_, 500);
}

// The parameter also turns speaker verification on, so that path is tried together with the loop.
INSTANTIATE_TEST_SUITE_P(WithoutAndWithALoop, DamagedModel, testing::Bool());

}  // namespace
}  // namespace vrn::test
