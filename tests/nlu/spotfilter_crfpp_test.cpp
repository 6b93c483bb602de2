#include <gmock/gmock.h>

#include <sstream>

#include "core/container/keyed_values.h"
#include "search/result_rig.h"
#include "support/paths.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

std::string dataFile(const std::string& name) { return readFile(sourcePath("tests/nlu/data/" + name)); }

RcPtr<CntrObj> streamOf(const std::string& bytes) {
  return makeKeyedStream("config", {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

// A final result whose phrase list has one entry a text, and whose word list holds the words of the first.
ResultPtr resultOf(const std::vector<std::string>& texts) {
  ResultPtr result = makeRc<DataFlowDecoderResult>();
  result->phrase = wordListNew(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) result->phrase->segments[i].label = texts[i];
  result->words = wordListNew(0);
  std::istringstream words(texts.empty() ? "" : texts[0]);
  for (std::string word; words >> word;) result->words->segments.push_back({.label = String(word)});
  return result;
}

// An NLU list as its items, each entity's opening item with its score.
Texts itemsOf(const Owned<seglist>& list) {
  Texts items;
  for (const Segment& segment : list->segments) {
    items.emplace_back(segment.label);
    if (segment.score != 0) items.back() += "@" + std::to_string(segment.score);
  }
  return items;
}

struct CrfppEntities : testing::Test, ResultRig {
  explicit CrfppEntities(const std::string& model = "model") {
    input("in").add("crf", "spotfilter-crfpp", {{"config", streamOf(dataFile(model))}}).connect("in", "crf");
    endWith("crf");
  }

  // Sends the result, which must come out.
  void tag(const ResultPtr& result) {
    heard.clear();
    send(result);
    EXPECT_EQ(heard.size(), 1u);
  }
};

// Each sentence of the test set through the element, against the library's tags and marginals at verbosity 1.
TEST_F(CrfppEntities, BracketsTheEntitiesThatTheLibraryTags) {
  std::istringstream probe(dataFile("api-v1.txt"));
  std::string line;
  std::getline(probe, line);
  size_t withEntities = 0;
  while (!line.empty()) {
    const std::string text = line.substr(line.find(": ") + 2);
    Texts expected;
    bool open = false;
    while (std::getline(probe, line) && !line.starts_with("text ")) {
      if (line.starts_with("size ")) continue;
      std::vector<std::string> fields;
      std::istringstream cells(line);
      for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
      const char kind = fields[2][0];
      if (kind != 'I' && open) expected.emplace_back("}");
      if (kind == 'B') expected.push_back("{ " + fields[2].substr(2) + "@" + fields[5]);
      if (kind != 'I') open = kind == 'B';
      expected.push_back(fields[1]);
    }
    if (open) expected.emplace_back("}");
    if (probe.eof()) line.clear();

    const ResultPtr result = resultOf({text});
    tag(result);
    ASSERT_EQ(result->nluLists.size(), 1u);
    const bool entities = expected.size() > result->words->count();
    ASSERT_EQ(result->nluLists[0].size(), size_t{entities}) << text;
    if (!entities) continue;
    ++withEntities;
    EXPECT_EQ(itemsOf(result->nluLists[0][0]), expected) << text;
  }
  EXPECT_EQ(withEntities, 57u);
}

// The leading words come first, empty words are skipped, and an entry without entities gets no list.
TEST_F(CrfppEntities, KeepsLeadingWordsAndSkipsEmptyWords) {
  const ResultPtr result = resultOf(
      {"hey there i need a flight from  salt lake city to new york on friday", "xylophone quartet rehearsal", ""});
  result->nluTextStart = 10;
  result->leadingWordCount = 2;
  tag(result);
  ASSERT_EQ(result->nluLists.size(), 3u);
  ASSERT_EQ(result->nluLists[0].size(), 1u);
  const Texts items = itemsOf(result->nluLists[0][0]);
  EXPECT_EQ(items.size(), 2 + 13 + 2 * 3u);
  EXPECT_THAT(Texts(items.begin(), items.begin() + 7), ElementsAre("hey", "there", "i", "need", "a", "flight", "from"));
  EXPECT_TRUE(items[7].starts_with("{ CITY@"));
  EXPECT_THAT(Texts(items.begin() + 8, items.end() - 3),
              ElementsAre("salt", "lake", "city", "}", "to", items[13], "new", "york", "}", "on"));
  EXPECT_TRUE(items[13].starts_with("{ CITY@"));
  EXPECT_TRUE(items.end()[-3].starts_with("{ DAY@"));
  EXPECT_THAT(Texts(items.end() - 2, items.end()), ElementsAre("friday", "}"));
  EXPECT_THAT(result->nluLists[1], IsEmpty());
  EXPECT_THAT(result->nluLists[2], IsEmpty());

  // A start beyond the text and more leading words than there are leave nothing to tag and read nothing outside.
  const ResultPtr beyond = resultOf({"fly to paris"});
  beyond->nluTextStart = 100;
  beyond->leadingWordCount = 9;
  tag(beyond);
  ASSERT_EQ(beyond->nluLists.size(), 1u);
  EXPECT_THAT(beyond->nluLists[0], IsEmpty());
}

TEST_F(CrfppEntities, PassesOtherResultsOnUntouched) {
  const ResultPtr partial = resultOf({"fly to paris"});
  partial->set(DataFlowDecoderResult::kPartial);
  send(partial);  // The handler hears only final results.
  EXPECT_THAT(partial->nluLists, IsEmpty());

  const ResultPtr labelled = resultOf({"fly to paris"});
  labelled->nluLists.resize(1);
  tag(labelled);
  EXPECT_THAT(labelled->nluLists[0], IsEmpty());

  // An empty stream unloads the model, without a failure.
  set("crf.config", streamOf(""));
  init();
  const ResultPtr unloaded = resultOf({"fly to paris"});
  tag(unloaded);
  EXPECT_THAT(unloaded->nluLists, IsEmpty());
}

TEST_F(CrfppEntities, RefusesWhatIsNoModelAndKeepsNone) {
  EXPECT_EQ(refusalOf([&] { set("crf.config", streamOf(dataFile("model.txt"))); }), "3 Could not load CRF++ model.");
  init();
  const ResultPtr result = resultOf({"fly to paris"});
  tag(result);
  EXPECT_THAT(result->nluLists, IsEmpty());
}

struct CrfppShapeModel : CrfppEntities {
  CrfppShapeModel() : CrfppEntities("model-shape") {}
};

TEST_F(CrfppShapeModel, NeedsTheModelsColumns) {
  const ResultPtr result = resultOf({"fly to paris", "fly to paris"});
  tag(result);
  ASSERT_EQ(result->nluLists.size(), 2u);
  EXPECT_THAT(result->nluLists[0], IsEmpty());
  // A tab makes a second column; the entry is then refused for its width.
  const ResultPtr wide = resultOf({"fly\tword to\tword paris\tword"});
  tag(wide);
  EXPECT_THAT(wide->nluLists[0], IsEmpty());
}

struct CrfppOtherTags : CrfppEntities {
  CrfppOtherTags() : CrfppEntities("model-bioes") {}
};

// A tag of another scheme stops the tagging of the result, and the entry is left without a list.
TEST_F(CrfppOtherTags, StopsAtAnUnknownTag) {
  const ResultPtr result = resultOf({"i want ten seats on the quarter to two train to tokyo", "fly to paris"});
  tag(result);
  ASSERT_EQ(result->nluLists.size(), 2u);
  EXPECT_THAT(result->nluLists[0], IsEmpty());
  EXPECT_THAT(result->nluLists[1], IsEmpty());
}

}  // namespace
}  // namespace vrn::test
