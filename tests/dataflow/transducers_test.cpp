/*
 * Checks how decoder tokens become word lists, how an element keeps the classes of its transducer
 * in step with its settings, how transducers are stored as records, and how NLU parses become word
 * lists. Small transducers are built by hand and put into a ClassHolder element under the root. A
 * setting made on the root reaches that element by its subscriptions, which changes the class,
 * renews the watch and may load further classes. The tests then compare accepted paths,
 * subscriptions, kept error codes and texts. The watch has to run before a class set on the root
 * can arrive.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/container/keyed_values.h"
#include "core/stream/memory_streams.h"
#include "dataflow/settings/store.h"
#include "dataflow/transducers/class_settings.h"
#include "dataflow/transducers/rom_settings.h"
#include "dataflow/transducers/word_lists.h"
#include "puppet.h"
#include "support/streams.h"
#include "support/trans_paths.h"
#include "zarn/classes/classtrans.h"
#include "zarn/graph/dynatrans.h"
#include "zarn/io/zarn_io.h"
#include "zarn/nano/nanotrans.h"
#include "zarn/networks/nlu.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::UnorderedElementsAre;

// Input label of arcs that put out a tag without reading a word.
const char* const kEpsilon = "\xCE\xB5";

// ---- Word lists ----

struct Entry {
  uint16_t begin, end;
  int32_t score;
  std::string label;
  bool operator==(const Entry&) const = default;
};

// Copies each label into its own string, so the entries stay valid when the list was a temporary
// that is gone by the time they are compared.
std::vector<Entry> entriesOf(const seglist& list) {
  std::vector<Entry> entries;
  for (const Segment& s : list.segments) entries.push_back({s.begin, s.end, s.score, std::string(s.label)});
  return entries;
}

// Lets a failed matcher print the entries as values. The matcher finds it by argument-dependent
// lookup, so it has to stay in the namespace of Entry.
std::ostream& operator<<(std::ostream& out, const Entry& e) {
  return out << "{" << e.begin << "," << e.end << "," << e.score << ",\"" << e.label << "\"}";
}

// Marks are cut out inside a token too, along with the blanks they leave: "<wp>  a<wp>b" becomes
// "ab", and a token that was just a mark gives no entry. The underscore of a tag turns into a
// blank in both modes. Without times and scores, frames and score are 0.
TEST(WordLists, SentenceMarksAreStrippedUnlessSilenceIsShown) {
  const std::vector<std::string_view> tokens = {"<s> hello", "</s>", "<wp>  a<wp>b", "{_city", "}"};
  EXPECT_THAT(
      entriesOf(*wordListFromTokens(false, 1, tokens)),
      ElementsAre(Entry{0, 0, 0, "hello"}, Entry{0, 0, 0, "ab"}, Entry{0, 0, 0, "{ city"}, Entry{0, 0, 0, "}"}));
  EXPECT_THAT(entriesOf(*wordListFromTokens(true, 1, tokens)),
              ElementsAre(Entry{0, 0, 0, "<s> hello"}, Entry{0, 0, 0, "</s>"}, Entry{0, 0, 0, "<wp>  a<wp>b"},
                          Entry{0, 0, 0, "{ city"}, Entry{0, 0, 0, "}"}));
  // Nothing left, or nothing given, is one empty entry.
  const std::vector<std::string_view> marks = {"<s>", "</s>"};
  EXPECT_THAT(entriesOf(*wordListFromTokens(false, 1, marks)), ElementsAre(Entry{0, 0, 0, ""}));
  EXPECT_THAT(entriesOf(*wordListFromTokens(false, 1, {})), ElementsAre(Entry{0, 0, 0, ""}));
}

// Times are divided by the factor and cut toward zero, then wrap to 16 bits: 59 / 10 gives 5, -30
// / 10 gives -3 and so 65533, and 655370 / 10 gives 65537 and so 1. Scores are multiplied by 32
// and cut toward zero: 1.5 gives 48, and -0.99 gives -31.68 and so -31. Infinities stop at the
// ends of int32_t, and a score that is not a number becomes 0.
TEST(WordLists, TimesBecomeFramesAndScoresQ5WithoutUndefinedConversions) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<std::string_view> tokens = {"a", "b", "c", "d", "e"};
  const std::vector<TokenTimes> times = {{0, 30}, {31, 59}, {-30, 90}, {65536 * 10 + 10, 10}, {0, 0}};
  const std::vector<float> scores = {1.5F, -0.99F, inf, -inf, nan};
  EXPECT_THAT(entriesOf(*wordListFromTokens(true, 10, tokens, times, scores)),
              ElementsAre(Entry{0, 3, 48, "a"}, Entry{3, 5, -31, "b"}, Entry{65533, 9, INT32_MAX, "c"},
                          Entry{1, 1, INT32_MIN, "d"}, Entry{0, 0, 0, "e"}));
  // A factor of 0, or one that is not a number, gives frame 0.
  for (const double factor : {0.0, std::nan("")}) {
    for (const Entry& e : entriesOf(*wordListFromTokens(true, factor, tokens, times, scores))) {
      EXPECT_EQ(e.begin, 0);
      EXPECT_EQ(e.end, 0);
    }
  }
}

TEST(WordLists, JoiningLeavesTagsOutAndAddsUpTheScoresOfWhatItJoins) {
  const std::vector<std::string_view> tokens = {"{ city", "paris", "}", "", "france"};
  // The tags and the empty word carry 100, so counting one of them by mistake would show: just (1
  // + 2) * 32 = 96 may come out.
  const std::vector<float> scores = {100, 1, 100, 100, 2};
  const Owned<seglist> list = wordListFromTokens(true, 1, tokens, {}, scores);
  // Starts at a value that no join here gives, so the checks prove that the sum is written and,
  // for an empty list, set to 0 instead of left alone.
  int64_t sum = -1;
  EXPECT_EQ(wordListJoin(*list, &sum), "paris france");
  EXPECT_EQ(sum, 96);
  EXPECT_EQ(wordListJoin(seglist{}, &sum), "");
  EXPECT_EQ(sum, 0);
  const std::vector<std::string_view> example = {"{ city", "paris", "}"};
  EXPECT_EQ(wordListJoin(*wordListFromTokens(true, 1, example)), "paris");
}

TEST(WordLists, AnInterpretationGivesItsPhraseItsText) {
  const RcPtr<DataFlowDecoderResult> result = lvcsrResultNew();
  result->phrase = wordListNew(3);
  // There are three segments but lists for two. The first has a word to give, the second joins to
  // nothing because it holds only tags, and the third has no list, so the last two keep "heard".
  for (size_t e = 0; e < 3; ++e) result->phrase->segments[e].label = "heard";
  result->nluLists.resize(2);
  const std::vector<std::string_view> city = {"{ city", "paris", "}"};
  const std::vector<std::string_view> tags = {"{ city", "}"};
  result->nluLists[0].push_back(wordListFromTokens(true, 1, city));
  result->nluLists[1].push_back(wordListFromTokens(true, 1, tags));
  resultTextsFromWordLists(*result);
  std::vector<std::string> labels;
  for (const Segment& s : result->phrase->segments) labels.emplace_back(s.label);
  EXPECT_THAT(labels, ElementsAre("paris", "heard", "heard"));
}

// ---- An element that holds a class transducer, as the recognition elements do ----

RcPtr<dynatrans> machine(std::initializer_list<std::tuple<uint32_t, uint32_t, const char*>> arcs,
                         std::initializer_list<uint32_t> finals) {
  // Each arc reads and writes the same label at cost 0. The networks built here start at state 0,
  // and the same arc may be given twice.
  RcPtr<dynatrans> t = zarn_dynatrans_new();
  for (const auto& [from, to, label] : arcs) zarn_add_arc(*t, from, to, label, label, 0);
  for (const uint32_t f : finals) zarn_add_final(*t, f);
  return t;
}

RcPtr<classtrans2> classesOver(const zarn_trans& main) {
  RcPtr<classtrans2> ct = zarn_classtrans2_new();
  // A check that returns on failure needs a void function, so this one records the failure and
  // goes on. The classes that the main network names with "~" are still unset here.
  EXPECT_EQ(zarn_classtrans2_set_main(ct.get(), main), kZarnOk);
  return ct;
}

std::vector<std::string> accepted(const zarn_trans& t) {
  std::vector<std::string> inputs;
  // Costs are dropped. The bound of four words also limits the paths looked at, so a test network
  // has to stay within it. Callers compare with ElementsAre and so rely on the order in which
  // listPaths gives the paths.
  for (const auto& [pair, cost] : listPaths(t, {.maxWords = 4, .sides = PathSides::InputOnly})) {
    inputs.push_back(pair.first);
  }
  return inputs;
}

// The stream form, of a nano copy for a kind that has none of its own.
std::string streamBytes(const zarn_trans& t) {
  const RcPtr<ByteStream> stream = streamFromCircularBuffer(1 << 12, 1 << 24);
  // A class transducer is written as it is, so its classes stay references that the reader can
  // fill. The cast is there because the pointer type takes a non-const object.
  const TransPtr stored = zarn_is_classtrans2(&t) ? TransPtr(const_cast<zarn_trans*>(&t)) : zarn_to_nano_simple(t);
  EXPECT_EQ(zarn_write(*stored, *stream), kZarnOk);
  return readAll(*stream);
}

// Stands in for a recognition element. All its settings arrive in onOtherSetting, which handles
// the fixed names first and then the two prefixes. A class that is set goes through three steps in
// order: change the transducer, watch the names it has now, and load what the library can add.
struct ClassHolder final : Element {
  Status onOtherSetting(const char* name, DataFlowSetting& setting) override {
    const std::string_view key = name;
    if (key == "fst") {
      // This is the one setting that can be read back, which reapplying needs: it reads the source
      // and writes the same value again. The counter shows that a write took place even when the
      // value is unchanged.
      if (setting.readRequest) {
        setting.value.reference = source;
      } else {
        source = setting.value.reference;
        ++sourceWrites;
      }
      return {};
    }
    if (setting.readRequest) return DataFlowRC::SettingNotFound;
    if (key == "config:s") {
      // A null object is stored as well, and that is how a record is dropped.
      rom = setting.value.object();
      return {};
    }
    if (key == "add-classes") {
      // The cast of a cleared reference leaves this null, which the unwatch test relies on.
      published = rcCast<ClassNameList>(setting.value.reference.get());
      return {};
    }
    if (key.starts_with(names.weightPrefix)) {
      // The transducer knows its classes by label, so the prefix is replaced by "~":
      // "class-weight.city" sets the weight of "~city".
      const std::string label = "~" + std::string(key.substr(names.weightPrefix.size()));
      (void)zarn_classtrans2_set_class_weight(ct.get(), label, static_cast<float>(setting.value.real));
      return {};
    }
    if (!key.starts_with(names.prefix)) return DataFlowRC::SettingNotFound;
    // The value may be a transducer or a stream that holds one. The cast gives null for a stream,
    // and the branch below then fills cls with what it reads.
    TransPtr cls(rcCast<zarn_trans>(setting.value.reference.get()));
    if (ByteStream* stream = rcCast<ByteStream>(setting.value.reference.get())) {
      ZarnCode code = kZarnOk;
      cls = zarn_read(*stream, code, nullptr, nullptr, 0);
      if (code != kZarnOk) return DataFlowRC::InvalidArgument;
    }
    // A refused class returns here, before the watch is touched, so the subscriptions still fit
    // the unchanged transducer.
    VRN_TRY(classTransSetClass(*this, *ct, names.prefix, key, cls));
    // The new class can bring names of its own or take away those of the class it replaces, so the
    // names are collected again after each change.
    VRN_TRY(watch());
    // Uses the list that the watch has just renewed, so that names the new class brought are
    // looked up in the library as well. An empty library name turns this off.
    if (!library.empty()) return classTransLoadClasses(*this, ct.get(), loading, list, names.prefix, library, ":s");
    return {};
  }

  DataFlowRC watch() { return dataFlowWatchClassSettings(*this, ct.get(), names, list); }

  // A test sets this before it calls watch(); the fixture leaves it null.
  RcPtr<classtrans2> ct;
  // The names being watched now: null before the first watch and after unwatching. Each call of
  // the watch gets it back, to tell which subscriptions are new and which are to go.
  RcPtr<ClassNameList> list;
  // The last value that arrived as "add-classes". After a watch it is the same object as list.
  RcPtr<ClassNameList> published;
  RcPtr<CntrObj> rom;
  RcPtr<void> source;  // What the transducer was read from.
  int sourceWrites = 0;
  // State of the loads that a class setting starts. Tests that call the loader themselves pass
  // their own.
  ClassLoading loading;
  std::string library;
  ClassSettingNames names{"class.", "class-weight.", "add-classes"};
};

// Class and weight names are missing here because they depend on the transducer; onOtherSetting
// recognises them by prefix.
constexpr SettingRow kHolderSettings[] = {{Key::ConfigS}, {Key::AddClasses}, {Key::Fst}};

class ClassSettings : public TreeTest {
 protected:
  // The type has to be registered before an element of it can be added. Both pointers name the
  // same element, which the tree owns.
  ClassSettings() {
    registerElementType(ElementClass::Config, "class-holder", "test class holder", "registerClassHolder",
                        kHolderSettings, [](const void*) { return RcPtr<Element>(makeRc<ClassHolder>()); });
    element_ = &add(*root_, "search", "class-holder");
    holder_ = dynamic_cast<ClassHolder*>(element_);
  }

  // Reads through watches, so call it after watch() has run.
  std::vector<std::string> subscriptions() const {
    return {element_->watches->subscriptions.begin(), element_->watches->subscriptions.end()};
  }

  // A main network "call ~city", or "call ~a" where ~a is itself a class transducer "in ~b".
  void holdCity() { holder_->ct = classesOver(*machine({{0, 1, "call"}, {1, 2, "~city"}}, {2})); }

  RcPtr<classtrans2> nestedAB() {
    // The arc from 0 to 2 makes "~a" a phrase by itself too, so with "rome" as ~a both "call rome"
    // and "rome" are accepted. ~b stays unset.
    RcPtr<classtrans2> ct = classesOver(*machine({{0, 1, "call"}, {1, 2, "~a"}, {0, 2, "~a"}}, {2}));
    const RcPtr<classtrans2> a = classesOver(*machine({{0, 1, "in"}, {1, 2, "~b"}}, {2}));
    EXPECT_EQ(zarn_classtrans2_set_class(ct.get(), "~a", *a), kZarnOk);
    return ct;
  }

  Element* element_ = nullptr;
  ClassHolder* holder_ = nullptr;
};

TEST_F(ClassSettings, NestedClassesAreAllWatchedAndTheWatchFollowsTheClasses) {
  holder_->ct = nestedAB();
  // The names come without their "~" and from every level, not just from the main network.
  EXPECT_THAT(classNamesOf(*holder_->ct)->names, UnorderedElementsAre("a", "b"));
  ASSERT_OK(holder_->watch());
  EXPECT_THAT(subscriptions(), UnorderedElementsAre("class.a", "class-weight.a", "class.b", "class-weight.b"));
  ASSERT_TRUE(holder_->published);
  EXPECT_EQ(holder_->published, holder_->list);

  // ~a becomes a plain class, so ~b is gone; class.a is not subscribed twice.
  ASSERT_OK(dataFlowSetRef(*root_, "class.a", machine({{0, 1, "rome"}}, {1})));
  EXPECT_THAT(subscriptions(), UnorderedElementsAre("class.a", "class-weight.a"));
  EXPECT_THAT(accepted(*holder_->ct), ElementsAre("call rome", "rome"));

  // A class transducer that comes as a class brings its own classes to be watched.
  const RcPtr<classtrans2> again = classesOver(*machine({{0, 1, "to"}, {1, 2, "~c"}}, {2}));
  ASSERT_OK(dataFlowSetRef(*root_, "class.a", again));
  EXPECT_THAT(subscriptions(), UnorderedElementsAre("class.a", "class-weight.a", "class.c", "class-weight.c"));

  // Unwatching ends the subscriptions, lets go of the list and clears what was published as
  // "add-classes".
  dataFlowUnwatchClassSettings(*element_, holder_->ct.get(), holder_->names, holder_->list);
  EXPECT_THAT(subscriptions(), ElementsAre());
  EXPECT_FALSE(holder_->list);
  EXPECT_FALSE(holder_->published);
}

TEST_F(ClassSettings, AClassSetThroughTheRootChangesWhatIsAccepted) {
  holdCity();
  ASSERT_OK(holder_->watch());
  // A class that has not been set accepts nothing, so the one path through ~city is closed.
  EXPECT_THAT(accepted(*holder_->ct), ElementsAre());
  ASSERT_OK(dataFlowSetRef(*root_, "class.city", machine({{0, 1, "paris"}, {0, 1, "rome"}}, {1})));
  EXPECT_THAT(accepted(*holder_->ct), ElementsAre("call paris", "call rome"));

  // As a stream, and weighted.
  const std::string bytes = streamBytes(*machine({{0, 1, "oslo"}}, {1}));
  ASSERT_OK(dataFlowSetRef(*root_, "class.city", streamFromString(bytes))) << takeError();
  ASSERT_OK(dataFlowSetDouble(*root_, "class-weight.city", 2.5)) << takeError();
  const PathList paths = listPaths(*holder_->ct, {.maxWords = 4, .sides = PathSides::InputOnly});
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths.begin()->first.first, "call oslo");
  // All arcs cost 0, so the cost of the path is the class weight alone.
  EXPECT_DOUBLE_EQ(paths.begin()->second, 2.5);
}

TEST_F(ClassSettings, ALoopOrATransducerOfAnotherKindIsRefusedAndChangesNothing) {
  holder_->ct = nestedAB();
  ASSERT_OK(holder_->watch());
  // ~a already holds ~b, so a ~b that names ~a would close the circle.
  const RcPtr<classtrans2> loop = classesOver(*machine({{0, 1, "~a"}}, {1}));
  EXPECT_EQ(dataFlowSetRef(*root_, "class.b", loop), InvalidArgument);
  EXPECT_THAT(takeError(), HasSubstr("search: Set ~b failed: Class introduces a definition loop. Detail: ~a -> ~b"));
  EXPECT_THAT(subscriptions(), UnorderedElementsAre("class.a", "class-weight.a", "class.b", "class-weight.b"));

  // A plain transducer leaves the watch alone.
  const RcPtr<ClassNameList> before = holder_->list;
  // A label with "~" is an ordinary word here, because this kind of transducer has no classes. The
  // watch answers OK and keeps both the old list and its four subscriptions.
  const RcPtr<dynatrans> plain = machine({{0, 1, "~x"}}, {1});
  EXPECT_OK(dataFlowWatchClassSettings(*element_, plain.get(), holder_->names, holder_->list));
  EXPECT_EQ(holder_->list, before);
  EXPECT_EQ(subscriptions().size(), 4u);
}

TEST_F(ClassSettings, ANameTooLongForItsSettingIsRefusedWhole) {
  // "class-weight." and 115 bytes fill 128: one too many.
  const std::string longest(114, 'n');
  const std::string tooLong(115, 'n');
  for (const std::string& name : {longest, tooLong}) {
    // Each round starts without a list, so the watch has nothing to compare with and subscribes
    // afresh.
    holder_->list = nullptr;
    const std::string label = "~" + name;
    // ~short would fit by itself. That it is not subscribed either in the second round shows that
    // all names are checked before any is taken.
    holder_->ct = classesOver(*machine({{0, 1, "~short"}, {0, 1, label.c_str()}}, {1}));
    const DataFlowRC rc = holder_->watch();
    if (name == longest) {
      EXPECT_OK(rc);
      EXPECT_EQ(subscriptions().size(), 4u);
      // Ends the subscriptions of the first round; otherwise the second could not show that a
      // refused watch adds none.
      dataFlowUnwatchClassSettings(*element_, holder_->ct.get(), holder_->names, holder_->list);
    } else {
      EXPECT_EQ(rc, InvalidArgument);
      EXPECT_THAT(takeError(), HasSubstr("would be longer than 127 bytes"));
      EXPECT_THAT(subscriptions(), ElementsAre());
      EXPECT_FALSE(holder_->list);
    }
  }
  // A label of 128 bytes with its "~" is never set cut short.
  holdCity();
  const std::string setting = "class." + std::string(127, 'c');
  EXPECT_EQ(classTransSetClass(*element_, *holder_->ct, "class.", setting, machine({{0, 1, "x"}}, {1})),
            InvalidArgument);
  EXPECT_THAT(takeError(), HasSubstr("is longer than 127 bytes"));
  EXPECT_EQ(holder_->ct->classSet()->count(), 0u);
}

TEST_F(ClassSettings, AKeptCodeIsAnsweredAtOnceAndTheClassIsStillLetGo) {
  holdCity();
  // The element now keeps NoValue, and each call below has to return that code instead of doing
  // its work.
  dataFlowSetRC(*element_, NoValue);
  const RcPtr<dynatrans> cls = machine({{0, 1, "x"}}, {1});
  // Taken before the call and compared afterwards: a class that was not used must not leave an
  // extra reference behind.
  const int64_t held = rcRefCount(cls.get());
  EXPECT_EQ(classTransSetClass(*element_, *holder_->ct, "class.", "class.city", cls), NoValue);
  EXPECT_EQ(rcRefCount(cls.get()), held);
  ClassLoading loading;
  EXPECT_EQ(
      classTransLoadClasses(*element_, holder_->ct.get(), loading, classNamesOf(*holder_->ct), "class.", "lib", ""),
      NoValue);
  EXPECT_EQ(loading.pending, 0u);
  Vector<Owned<seglist>> results;
  EXPECT_EQ(nluResultsFromText(*element_, *cls, true, 1, "x", 1, results), NoValue);
  dataFlowClearError(*root_);
  // The heap of the fixture shows that nothing was kept.
}

TEST_F(ClassSettings, ClassesComeFromTheLibraryUnlessSetOrMissing) {
  holder_->ct = classesOver(*machine({{0, 1, "~city"}, {0, 1, "~street"}, {0, 1, "~zip"}, {0, 1, "~set"}}, {1}));
  // This class is set before loading, and the library has another one under the same name. "kept"
  // in the result shows that a class already set is left alone.
  ASSERT_EQ(zarn_classtrans2_set_class(holder_->ct.get(), "~set", *machine({{0, 1, "kept"}}, {1})), kZarnOk);
  ASSERT_OK(holder_->watch());
  // The library's city is a class transducer whose ~street the library has too; ~zip it lacks.
  const RcPtr<classtrans2> city = classesOver(*machine({{0, 1, "~street"}, {1, 2, "town"}}, {2}));
  const std::string cityBytes = streamBytes(*city);
  const std::string streetBytes = streamBytes(*machine({{0, 1, "main"}}, {1}));
  const std::string setBytes = streamBytes(*machine({{0, 1, "replaced"}}, {1}));
  // A failed check leaves just this lambda, not the test. The settings have to exist before
  // objects are stored in them, hence the loop that runs first.
  const auto store = [&](const char* key, const std::string& bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    ASSERT_OK(dataFlowStoreObject(*root_, key, makeKeyedStream(key, std::span(data, bytes.size()))));
  };
  for (const char* key : {"lib.x.class.city:s", "lib.x.class.street:s", "lib.x.class.set:s"}) {
    ASSERT_OK(dataFlowEnsureSetting(*root_, key, "config"));
  }
  store("lib.x.class.city:s", cityBytes);
  store("lib.x.class.street:s", streetBytes);
  store("lib.x.class.set:s", setBytes);

  // With this set, each class that reaches the element starts a further load, so that names inside
  // a loaded class are found too.
  holder_->library = "lib.x";
  ClassLoading loading;
  ASSERT_OK(classTransLoadClasses(*element_, holder_->ct.get(), loading, holder_->list, "class.", "lib.x", ":s"));
  EXPECT_EQ(loading.pending, 0u);
  EXPECT_EQ(loading.missing, 1u);  // zip
  // "kept" is ~set, "main" is ~street, and "main town" is ~city with ~street filled in inside it.
  // ~zip is still unset and adds no path.
  EXPECT_THAT(accepted(*holder_->ct), ElementsAre("kept", "main", "main town"));

  // An object of another type stops the loading.
  ASSERT_OK(dataFlowEnsureSetting(*root_, "lib.y.zip", "config"));
  // ~zip is the one name still without a class, so it is the one looked up here.
  ASSERT_OK(dataFlowStoreObject(*root_, "lib.y.zip", makeKeyedString("zip", "12345")));
  EXPECT_EQ(classTransLoadClasses(*element_, holder_->ct.get(), loading, holder_->list, "class.", "lib.y", ""),
            InvalidArgument);
  EXPECT_THAT(dataFlowGetErrorText(*root_),
              HasSubstr("search: Expecting object of type keyed/stream at lib.y.zip, not keyed/string."));
  EXPECT_EQ(dataFlowGetRC(*element_), InvalidArgument);
  dataFlowClearError(*root_);
}

TEST_F(ClassSettings, ClassesNamedOverAndOverAreLookedAtOnce) {
  // Each class names the next by two arcs, so that a walk that entered every reference would meet the last class
  // 2^28 times.
  constexpr int kDepth = 28;
  RcPtr<zarn_trans> inner = machine({{0, 1, "end"}}, {1});
  // Builds from the inside out: ~c28 holds "end", and each further level wraps the last until the
  // outermost network names ~c1.
  for (int level = kDepth; level > 0; --level) {
    const std::string next = "~c" + std::to_string(level);
    RcPtr<classtrans2> ct = classesOver(*machine({{0, 1, next.c_str()}, {0, 1, next.c_str()}}, {1}));
    ASSERT_EQ(zarn_classtrans2_set_class(ct.get(), next, *inner), kZarnOk) << level;
    inner = ct;
  }
  holder_->ct = rcCast<classtrans2>(inner.get());
  ASSERT_OK(holder_->watch());
  // One name for each level, however many arcs use it, and two subscriptions for each name: 28 and
  // 56.
  EXPECT_EQ(holder_->list->names.size(), static_cast<size_t>(kDepth));
  EXPECT_EQ(subscriptions().size(), 2u * kDepth);
}

// ---- Records of transducers ----

class RomSettings : public ClassSettings {
 protected:
  // The root and the bin inside it both start at version 6.12.0, so that a test can see which of
  // them a stored record raises.
  RomSettings() : inner_(addBin(*root_, "inner")) {
    for (Element* e : {root_.get(), &inner_}) {
      EXPECT_OK(dataFlowMapSetting(*e, kMinSdkVersionSetting, Key::HeaderInfo, nullptr));
      EXPECT_OK(dataFlowSetString(*e, kMinSdkVersionSetting, "6.12.0"));
    }
  }

  std::string version(Element& e) {
    String text;
    EXPECT_OK(dataFlowGetString(e, kMinSdkVersionSetting, text));
    return std::string(text);
  }

  Element& inner_;
};

TEST_F(RomSettings, AClassRecordIsStoredAndRaisesTheVersionOfWhatIsSaved) {
  holdCity();
  ASSERT_EQ(zarn_classtrans2_set_class(holder_->ct.get(), "~city", *machine({{0, 1, "paris"}}, {1})), kZarnOk);
  ASSERT_OK(dataFlowEnsureSetting(*root_, "save:filter", "config"));
  // The filter names the bin, so its version has to rise along with that of the root.
  ASSERT_OK(dataFlowSetString(*root_, "save:filter", "inner"));
  ASSERT_OK(dataFlowSetRomTransducer(*element_, RomForm::Classes, "config:s", nullptr, holder_->ct.get()));
  ASSERT_TRUE(holder_->rom);
  EXPECT_STREQ(holder_->rom->typeName(), "zarn/rom/classtrans2/0");
  EXPECT_EQ(version(*root_), "6.20.0");
  EXPECT_EQ(version(inner_), "6.20.0");

  // Nothing more while a record is there; the nano form for the other mode.
  const RcPtr<CntrObj> first = holder_->rom;
  // The fourth argument is the record the element has already. As it is not null, the call does
  // nothing, even though another form is asked for.
  ASSERT_OK(dataFlowSetRomTransducer(*element_, RomForm::Nano, "config:s", first.get(), holder_->ct.get()));
  EXPECT_EQ(holder_->rom, first);
  ASSERT_OK(dataFlowSetRomTransducer(*element_, RomForm::Nano, "config:s", nullptr, holder_->ct.get()));
  EXPECT_STREQ(holder_->rom->typeName(), "zarn/rom/rec/0");
  const RcPtr<dynatrans> plain = machine({{0, 1, "a"}}, {1});
  // A transducer without classes gets the nano record even when the class form is asked for.
  ASSERT_OK(dataFlowSetRomTransducer(*element_, RomForm::Classes, "config:s", nullptr, plain.get()));
  EXPECT_STREQ(holder_->rom->typeName(), "zarn/rom/rec/0");
}

TEST_F(RomSettings, ATransducerThatCannotBeConvertedIsReportedAndNothingIsStored) {
  // It has no main network, so the conversion fails. The version staying at 6.12.0 shows that it
  // is not raised for a record that was not made.
  const RcPtr<classtrans2> empty = zarn_classtrans2_new();
  EXPECT_EQ(dataFlowSetRomTransducer(*element_, RomForm::Classes, "config:s", nullptr, empty.get()), InvalidArgument);
  EXPECT_EQ(takeError(), "task.search: config:s: Classtrans2: Bad parameters.");
  EXPECT_FALSE(holder_->rom);
  EXPECT_EQ(version(*root_), "6.12.0");
}

TEST_F(RomSettings, DroppingTheRecordReadsTheTransducerAgainFromItsSource) {
  holdCity();
  ASSERT_OK(dataFlowSetRef(*element_, "fst", rcText("source")));
  ASSERT_OK(dataFlowSetRomTransducer(*element_, RomForm::Classes, "config:s", nullptr, holder_->ct.get()));
  RcPtr<CntrObj> cache = holder_->rom;
  // Without a record to drop there is nothing to read again, so the count stays at the one write
  // made above.
  EXPECT_OK(dataFlowReapplySetting(*element_, "config:s", "fst", nullptr, holder_->ct.get()));
  EXPECT_EQ(holder_->sourceWrites, 1);
  // Clears the caller's record and the one in the element, then reads "fst" and writes the same
  // value back, which is the second write.
  EXPECT_OK(dataFlowReapplySetting(*element_, "config:s", "fst", &cache, holder_->ct.get()));
  EXPECT_FALSE(cache);
  EXPECT_FALSE(holder_->rom);
  EXPECT_EQ(holder_->sourceWrites, 2);
  EXPECT_STREQ(rcAsText(holder_->source.get()), "source");
}

// ---- NLU results ----

class NluResults : public ClassSettings {
 protected:
  // The composition keeps scratch arrays for each thread, which its first use makes; they are made here, before the
  // heap of the fixture counts.
  static void SetUpTestSuite() {
    // Runs once, before the first fixture object exists. Its six tokens are more than the four
    // that the parses below read.
    const RcPtr<dynatrans> nlu =
        machine({{0, 1, "<s>"}, {1, 2, "a"}, {2, 3, "b"}, {3, 4, "c"}, {4, 5, "d"}, {5, 6, "</s>"}}, {6});
    const std::vector<std::string_view> words = {"<s>", "a", "b", "c", "d", "</s>"};
    RcPtr<zarn_nlu_result> result;
    EXPECT_EQ(zarn_nlu_parse(words, *nlu, 4, result), kZarnOk);
  }
};

TEST_F(NluResults, InterpretationsBecomeWordListsWithTheTimesOfTheirWords) {
  const RcPtr<dynatrans> nlu = zarn_dynatrans_new();
  zarn_add_arc(*nlu, 0, 1, kEpsilon, "{ city", 0);
  // A "." arc takes whatever word comes and puts out that word, so the list shows "new" and "york"
  // and not the dots.
  zarn_add_arc(*nlu, 1, 2, ".", ".", 0);
  zarn_add_arc(*nlu, 2, 3, ".", ".", 0);
  zarn_add_arc(*nlu, 3, 4, kEpsilon, "}", 0);
  zarn_add_final(*nlu, 4);
  const std::vector<std::string_view> tokens = {"<s>", "new", "york", "</s>"};
  const std::vector<TokenTimes> times = {{0, 10}, {10, 40}, {40, 80}, {80, 90}};
  const std::vector<float> scores = {0, 0.5F, 0.25F, 0};
  Vector<Owned<seglist>> results;
  ASSERT_OK(nluResultsFromTokens(*element_, *nlu, false, 10, tokens, times, scores, 4, results));
  ASSERT_EQ(results.size(), 1u);
  // With factor 10, the times 10 to 40 are frames 1 to 4, and a score of 0.5 is 16. The opening
  // tag gets an empty span where the next word begins; the closing tag has no word after it and
  // stays at 0.
  EXPECT_THAT(entriesOf(*results[0]), ElementsAre(Entry{1, 1, 0, "{ city"}, Entry{1, 4, 16, "new"},
                                                  Entry{4, 8, 8, "york"}, Entry{0, 0, 0, "}"}));
  EXPECT_EQ(wordListJoin(*results[0]), "new york");

  // A transducer that cannot be read with is a failure that the element keeps.
  const RcPtr<classtrans2> unread = zarn_classtrans2_new();
  EXPECT_EQ(nluResultsFromTokens(*element_, *unread, false, 10, tokens, times, scores, 4, results), InvalidArgument);
  EXPECT_EQ(dataFlowGetRC(*element_), InvalidArgument);
  EXPECT_EQ(takeError(), "task.search: nlu results: Bad parameters.");

  // A text is read between sentence marks, its empty pieces passed over: a grammar that needs both marks and no more
  // reads the four tokens, and the marks are cut out of the list.
  const RcPtr<dynatrans> marked = machine({{0, 1, "<s>"}, {1, 2, "a"}, {2, 3, "b"}, {3, 4, "</s>"}}, {4});
  ASSERT_OK(nluResultsFromText(*element_, *marked, false, 1, "a  b ", 4, results));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_THAT(entriesOf(*results[0]), ElementsAre(Entry{0, 0, 0, "a"}, Entry{0, 0, 0, "b"}));
  // The same vector is passed again and still holds one list afterwards, so results are replaced
  // and not appended. With silence shown, the marks stay in the text.
  ASSERT_OK(nluResultsFromText(*element_, *marked, true, 1, "a  b ", 4, results));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(wordListJoin(*results[0]), "<s> a b </s>");
}

}  // namespace
}  // namespace vrn::test
