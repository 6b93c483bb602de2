// The program's handlers, on a model without elements: the test sets the results, and raises the events.
#include "app/printers.h"

#include <filesystem>

#include "session/session.h"
#include "session/session_rig.h"
#include "support/paths.h"

namespace vrn::test {
namespace {

// The root of a session. An item of an iterator is a list of results, and each iteration takes the next list of items.
class Stage {
 public:
  // root_ is drawn from session_, which therefore has to be declared before it.
  Stage() : session_(probeModel()), root_(sessionOrNull(session_)->root()) {}

  // Sets results on the root, where they stay until a later call or an iterator's item replaces
  // them. The C++ type of a value picks the type of its setting through the variant's index: 3
  // makes an Int32, 0.5 a Double and "hi" a string. A time is thus written 10.0, not 10.
  Stage& with(const BinBuilder::Settings& results) {
    for (const auto& [key, value] : results) {
      dataFlowEnsureSetting(root_, key.c_str(),
                            std::array{Key::ConfigInt32, Key::ConfigDouble, Key::MetaString}[value.index()]);
      BinBuilder(&root_).set(key, value);
    }
    return *this;
  }

  // Puts a new iterator under the key, starting again at the first list. The iterator refers back
  // to this stage, so the stage must stay where it is while the iterator is in use.
  Stage& iterating(const char* key, std::deque<std::deque<BinBuilder::Settings>> lists) {
    dataFlowEnsureSetting(root_, key, Key::MetaString);
    dataFlowSetRef(root_, key, makeRc<Items>(*this, std::move(lists)));
    return *this;
  }

  // What the program prints for an event, followed by the code that its handler fails with.
  std::string print(const char* event, const orrivox::Options& options) {
    // The handlers of an earlier print() are removed first, so that an event which the new options
    // leave without a handler does not reach an old one.
    for (const char* key : {"^result", "^result-partial", "^nlu-intent", "^nlu-slot", "^begin", "^silence", "^end",
                            "^limit", "^listen-begin", "^listen-end", "^adapt-started", "^adapted", "^new-user"}) {
      dataFlowEnsureSetting(root_, key, Key::MetaString);
      vrnSetHandler(session_, key, nullptr);
    }
    orrivox::attachHandlers(session_, options, segment_);
    // Only what the handler itself prints is captured, not what attaching it might print.
    testing::internal::CaptureStdout();
    const DataFlowRC rc = dataFlowInvokeHandler(root_, event);
    // The error is cleared so that a failure expected here does not carry over into the next
    // print(). The code is already in rc, and its message adds nothing to the text on success.
    vrnClearError(session_);
    return testing::internal::GetCapturedStdout() + dataFlowRCMessage(rc);
  }

  std::string print(const char* event, int verbosity) { return print(event, {.verbosity = verbosity}); }

  Element& root() const { return root_; }

 private:
  // Lists that are being iterated form a stack, because a handler may start an inner iteration, as
  // for slots within slots, before the outer one is done. Each first() pushes a copy of the next
  // list and wraps round after the last, and next() works on the top one. The end of a list pops
  // it, so next() must not be called again after it has reported no item.
  struct Items final : DataFlowIterator {
    Items(Stage& owner, std::deque<std::deque<BinBuilder::Settings>> all) : stage(owner), lists(std::move(all)) {}

    DataFlowRC first(Element& element, bool& hasItem) override {
      open.push_back(lists[started++ % lists.size()]);
      return next(element, hasItem);
    }

    DataFlowRC next(Element&, bool& hasItem) override {
      hasItem = !open.back().empty();
      if (hasItem) {
        // An item is "read" by setting its results on the root, over those of the item before.
        // They are not restored when the iteration ends.
        stage.with(open.back().front());
        open.back().pop_front();
      } else {
        open.pop_back();
      }
      return DataFlowRC::Ok;
    }

    Stage& stage;
    std::deque<std::deque<BinBuilder::Settings>> lists;
    std::deque<std::deque<BinBuilder::Settings>> open;
    size_t started = 0;
  };

  TestSession session_;
  orrivox::SegmentFile segment_;
  Element& root_;
};

TEST(Printers, ShowPartialRankedAndSpeakerResults) {
  Stage stage;
  stage.iterating("phrase-iterator", {{{{"text", "hi"}, {"begin-ms", 10.0}, {"end-ms", 250.0}}}});
  // The item has set the text and the times by now, but there is no "sv-score" yet, and the call
  // fails.
  EXPECT_EQ(stage.print("^result", 0), "Setting not found for this element.");

  // An item without results still counts as one, and leaves the text and times of the previous
  // iterator in place.
  stage.iterating("phrase-iterator", {{{}}}).with({{"sv-score", 0.5}});
  EXPECT_EQ(stage.print("^result", 1), "    10    250 (0.5000 sv) hi\n");
  EXPECT_EQ(stage.print("^result-partial", 0), "P     10    250 hi\n");
  // The spaces wipe what is left of a longer text, and the carriage return lets the next one
  // overwrite this line.
  EXPECT_EQ(stage.print("^result-partial", -1), "hi" + std::string(19, ' ') + "\r");
  EXPECT_EQ(stage.print("^result-partial", -2), "");
  // A null text still gives a line with its times.
  dataFlowSetString(stage.root(), "text", nullptr);
  EXPECT_EQ(stage.print("^result", 0), "    10    250 \n");
  stage.with({{"text", "hi"}});

  stage.with({{"result-max", 3}, {"score", 0.0}});
  // With "result-max" the results are ranked, and without a count the rank is 1/1.
  EXPECT_EQ(stage.print("^result", 0), " 1/1     10    250 hi\n");
  // The index counts from 0, so index 1 of 3 is shown as 2/3.
  EXPECT_EQ(stage.with({{"result-count", 3}, {"result-index", 1}}).print("^result", -2), " 2/3     10    250 hi\n");
  EXPECT_EQ(stage.print("^result-partial", 1), "P     10    250 (0.0000) hi\n");
  EXPECT_EQ(stage.with({{"text", ""}}).print("^result", 0), "");
}

// A speech-to-text decoder gives words but no phones: the missing list is left out, and only a list missing clears.
TEST(Printers, LeaveOutAPhoneListThatTheResultLacks) {
  Stage stage;
  stage.iterating("phrase-iterator", {{{{"text", "hi"}, {"begin-ms", 10.0}, {"end-ms", 250.0}}}});
  stage.iterating("word-iterator", {{{{"text", "hi"}}}});
  // Without "sv-score" the titles come out but none of the lines, and the handler fails.
  EXPECT_EQ(stage.print("^result", 3), "phrase:\nwords:\nphonemes:\n\nSetting not found for this element.");

  stage.with({{"sv-score", 0.5}});
  const std::string words = "phrase:\n    10    250 (0.5000 sv) hi\nwords:\n    10    250 (0.5000 sv) hi\n";
  EXPECT_EQ(stage.print("^result", 3), words + "\n");
  EXPECT_EQ(stage.print("^result-partial", 4),
            "P phrase:\nP     10    250 (0.5000 sv) hi\nP words:\nP     10    250 (0.5000 sv) hi\n\n");

  // A list that is there keeps its title, empty or not.
  stage.iterating("phone-iterator", {{{{"text", "h"}}, {{"text", "i"}}}, {}});
  // The phones set only their text, so they show the phrase's times. This takes the first of the
  // two lists.
  EXPECT_EQ(stage.print("^result", 3),
            words + "phonemes:\n    10    250 (0.5000 sv) h\n    10    250 (0.5000 sv) i\n\n");
  // The second list is empty, which leaves the bare title.
  EXPECT_EQ(stage.print("^result", 3), words + "phonemes:\n\n");
}

TEST(Printers, ShowIntentsWithEntitiesAndSlotsAsATree) {
  Stage stage;
  stage.with({{"nlu-intent-name", "play"}, {"nlu-intent-value", "play it"}});
  stage.iterating("nlu-entity-iterator",
                  {{{{"nlu-entity-name", "song"}, {"nlu-entity-value", "it"}, {"nlu-entity-score", 0.25}}}});
  EXPECT_EQ(stage.print("^nlu-intent", -2), "NLU intent: play (0.0000) = play it\nNLU entity:   song (0.2500) = it\n");
  EXPECT_EQ(stage.print("^nlu-intent", -3), "");

  const auto slot = [](const char* name) {
    return BinBuilder::Settings{{"nlu-slot-name", name}, {"nlu-slot-value", "v"}};
  };
  // The lists are taken in the order in which the tree is walked: below "a" come "b" and "d",
  // below "b" comes "c", and the two empty lists end "c" and "d". So "c" is printed before "d".
  stage.with(slot("a")).iterating("nlu-slot-iterator", {{slot("b"), slot("d")}, {slot("c")}, {}, {}});
  EXPECT_EQ(stage.print("^nlu-slot", 1), "");
  EXPECT_EQ(stage.print("^nlu-slot", 2),
            "NLU nlu-slot-value.a (0.0000) = v\nNLU nlu-slot-value.a.b (0.0000) = v\n"
            "NLU nlu-slot-value.a.b.c (0.0000) = v\nNLU nlu-slot-value.a.d (0.0000) = v\n");

  // The slot is now "d", the last item that the walk above has set.
  stage.iterating("nlu-slot-iterator", {{}}).with({{"nlu-match-max", 2}});
  EXPECT_EQ(stage.print("^nlu-slot", 2), "NLU  1/1 nlu-slot-value.d (0.0000) = v\n");
  stage.with({{"result-count", 4}, {"result-index", 2}, {"nlu-match-count", 2}, {"nlu-match-index", 1}});
  // Both indices count from 0: 2 of 4 is shown as 3/4, and 1 of 2 as 2/2.
  EXPECT_EQ(stage.print("^nlu-slot", 2), " 3/4 NLU  2/2 nlu-slot-value.d (0.0000) = v\n");
}

TEST(Printers, TimeEventsByWhateverTheModelCounts) {
  Stage stage;
  EXPECT_EQ(stage.print("^new-user", 1), "     0 [^new-user] (unknown)\n");
  // 10 frames of 15 ms are 150 ms.
  EXPECT_EQ(stage.with({{"frame-count", 10.0}}).print("^adapted", 1), "   150 [^adapted]\n");
  // Samples now take precedence over the frame count, at 16000 per second unless the model says
  // otherwise: 8000 samples are 500 ms here, and 1000 ms at the rate of 8000 set next.
  EXPECT_EQ(stage.with({{"sample-count", 8000.0}}).print("^listen-end", 2), "   500 [^listen-end]\n");
  EXPECT_EQ(stage.with({{"samples-per-second", 8000}, {"user", "Ann"}}).print("^new-user", 1),
            "  1000 [^new-user] Ann\n");
  EXPECT_EQ(stage.print("^adapt-started", 1), "       [^adapt-started] on worker thread\n");
  EXPECT_EQ(stage.print("^silence", 2), "  1000 [^silence]\n");
  // Each of these events needs a higher verbosity than it gets here.
  EXPECT_EQ(stage.print("^listen-begin", 1) + stage.print("^silence", 1) + stage.print("^adapted", 0), "");
}

TEST(Printers, NameTheFileOfASegmentAfterItsStart) {
  Stage stage;
  // The root gets an audio output, which is what a segment's file is made from.
  BinBuilder(&stage.root()).output("audio-pcm");
  stage.with({{"begin-ms", 1230.0}, {"end-ms", 2000.0}, {"pass-through", 0}});
  // The file is made beside its name, in the folder.
  const TempDir dir;
  std::filesystem::create_directory(dir / "out");
  const std::filesystem::path start = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  for (const auto& [directory, path] : {std::pair{"out", "out/"}, {"out/", "out/"}, {"", "./"}}) {
    EXPECT_EQ(stage.print("^begin", {.verbosity = 1, .directory = directory}),
              "Saving VAD audio to \"" + std::string(path) + "1230.wav\".\n");
  }
  // The working directory belongs to the whole process, so it is set back for the other tests and
  // before the folder is removed.
  std::filesystem::current_path(start);
  EXPECT_EQ(stage.print("^limit", 1), "  1230   2000 [^limit] VAD speech region.\n");
  EXPECT_EQ(stage.print("^end", 0), "");
}

}  // namespace
}  // namespace vrn::test
