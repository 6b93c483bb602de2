#include "nlu/bert/word_pieces.h"

#include <gmock/gmock.h>

#include <map>
#include <random>

#include "core/stream/memory_streams.h"
#include "support/streams.h"
#include "zarn/base/hash_text.h"

namespace vrn::bert {
namespace {

using testing::ElementsAre;
using Ids = std::vector<int64_t>;

WordPieceTable tableOf(const std::map<std::string, int64_t>& pieces) {
  uhash table;
  for (const auto& [text, id] : pieces) table.insert(text, static_cast<uint64_t>(id));
  return WordPieceTable(std::move(table));
}

Ids piecesOf(const WordPieceTable& table, std::string_view word, size_t room = 16) {
  Ids ids(room, -1);
  ids.resize(table.tokenize(word, ids));
  return ids;
}

// The cut as a plain search would make it: at each point the longest known prefix, with the mark before every piece
// but the first, unless a break character stands on either side of the cut.
std::optional<Ids> bruteForce(const std::map<std::string, int64_t>& pieces, const std::string& word) {
  const std::string breaks = "'-</>";
  Ids ids;
  std::string rest = word;
  bool first = true;
  bool afterBreak = false;
  while (!rest.empty()) {
    const bool marked = !first && !afterBreak && breaks.find(rest[0]) == std::string::npos;
    const std::string prefix = marked ? "##" : "";
    size_t length = rest.size();
    for (; length > 0 && !pieces.contains(prefix + rest.substr(0, length)); --length) {
    }
    if (length == 0) return std::nullopt;
    ids.push_back(pieces.at(prefix + rest.substr(0, length)));
    afterBreak = breaks.find(rest[0]) != std::string::npos;
    rest.erase(0, length);
    first = false;
  }
  return ids;
}

TEST(WordPieces, CutsByLongestMatchAndStartsAfreshAtBreaks) {
  const std::map<std::string, int64_t> pieces{{"play", 1}, {"##ing", 2}, {"don", 3}, {"'", 4},
                                              {"t", 5},    {"##t", 6},   {"p", 7},   {"##lay", 8}};
  const WordPieceTable table = tableOf(pieces);
  EXPECT_THAT(piecesOf(table, "playing"), ElementsAre(1, 2));
  EXPECT_THAT(piecesOf(table, "don't"), ElementsAre(3, 4, 5));
  EXPECT_THAT(piecesOf(table, "plays"), ElementsAre());  // A tail that matches nothing makes the whole piece unknown.
  EXPECT_THAT(piecesOf(table, ""), ElementsAre());
  EXPECT_THAT(piecesOf(table, "playing", 1), ElementsAre(1));  // Cut where the room ends.
  EXPECT_THAT(piecesOf(WordPieceTable(uhash()), "play"), ElementsAre());
}

TEST(WordPieces, EqualALongestMatchSearchOnRandomWords) {
  std::mt19937 random(7);
  const std::string letters = "abc'-";
  const auto text = [&](size_t most) {
    std::string word(1 + random() % most, 'a');
    for (char& c : word) c = letters[random() % letters.size()];
    return word;
  };
  std::map<std::string, int64_t> pieces;
  for (int64_t id = 0; pieces.size() < 60; ++id) pieces.emplace((random() % 2 ? "##" : "") + text(3), id);
  const WordPieceTable table = tableOf(pieces);
  size_t known = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const std::string word = text(9);
    const std::optional<Ids> expected = bruteForce(pieces, word);
    known += expected.has_value();
    EXPECT_EQ(piecesOf(table, word, 32), expected.value_or(Ids())) << word;
  }
  EXPECT_GT(known, 300u);
}

TEST(WordPieces, RoundTripsItsStreamAndRefusesOtherForms) {
  const WordPieceTable table = tableOf({{"play", 1}, {"##ing", 2}, {"line\nbreak", 3}});
  const RcPtr<ByteStream> out = streamFromCircularBuffer(64, 1 << 20);
  ASSERT_TRUE(table.write(*out).ok());
  const std::string bytes = test::readAll(*out);
  EXPECT_TRUE(bytes.starts_with("Zarn\nuhash\n"));

  String why;
  const Owned<WordPieceTable> back = WordPieceTable::read(*streamFromString(bytes), why);
  ASSERT_TRUE(back) << why.c_str();
  EXPECT_THAT(piecesOf(*back, "playing"), ElementsAre(1, 2));
  EXPECT_EQ(back->table().find("line\nbreak"), 3u);

  const std::pair<std::string, std::string> refused[] = {
      {"Zorn\nuhash\n", "Incorrect stream format, expecting \"Zarn\" but found \"Zorn\""},
      {"Zarn\nuhash2\n", "Incorrect stream format, expecting \"uhash\", but found \"uhash2\""},
      {bytes.substr(0, bytes.size() - 8), ""},
  };
  for (const auto& [form, text] : refused) {
    EXPECT_FALSE(WordPieceTable::read(*streamFromString(form), why)) << form;
    if (!text.empty()) {
      EXPECT_EQ(std::string(why.c_str()), text);
    }
  }
}

TEST(WholeWords, GiveEachKnownWordItsSequence) {
  const std::vector<std::string_view> words{"a", "play", "zebra", "\xC3\xA9t\xC3\xA9"};  // Sorted as unsigned bytes.
  const std::vector<int32_t> starts{0, 1, 3, 4};
  const std::vector<int32_t> tokens{int32_t(0x80000000 | 9), 11, int32_t(0x80000000 | 12), int32_t(0x80000000 | 13),
                                    int32_t(0x80000000 | 14)};
  String why;
  const Owned<WholeWordVocabulary> vocabulary =
      WholeWordVocabulary::make({words.begin(), words.end()}, starts, tokens, why);
  ASSERT_TRUE(vocabulary) << why.c_str();
  const auto idsOf = [&](std::string_view word, size_t room = 8) {
    Ids ids(room);
    ids.resize(vocabulary->tokenize(word, ids));
    return ids;
  };
  EXPECT_THAT(idsOf("a"), ElementsAre(9));
  EXPECT_THAT(idsOf("play"), ElementsAre(11, 12));
  EXPECT_THAT(idsOf("play", 1), ElementsAre(11));
  EXPECT_THAT(idsOf("\xC3\xA9t\xC3\xA9"), ElementsAre(14));
  EXPECT_THAT(idsOf("plays"), ElementsAre());
  EXPECT_THAT(idsOf("zz"), ElementsAre());

  // Starts that the tokens do not back are refused, naming the setting.
  const std::pair<std::vector<int32_t>, std::string> damaged[] = {
      {{0, 1, 3}, "vocab-token-idx has 3 entries for 4 words of vocabulary."},
      {{0, 1, 3, 5}, "vocab-token-idx[3] = 5 lies outside the 5 tokens."},
      {{0, -1, 3, 4}, "vocab-token-idx[1] = -1 lies outside the 5 tokens."},
  };
  for (const auto& [badStarts, text] : damaged) {
    EXPECT_FALSE(WholeWordVocabulary::make({words.begin(), words.end()}, badStarts, tokens, why));
    EXPECT_EQ(std::string(why.c_str()), text);
  }
  const std::vector<int32_t> unended{int32_t(0x80000000 | 9), 11, 12, 13, 14};
  EXPECT_FALSE(WholeWordVocabulary::make({words.begin(), words.end()}, starts, unended, why));
  EXPECT_EQ(std::string(why.c_str()), "tokens: the sequence of word 1 has no last token.");
}

TEST(TokenInput, TakesWordsWhileTheyFit) {
  const WordPieceTable table = tableOf({{"play", 1}, {"##ing", 2}, {"go", 3}});
  const SpecialTokens special{.cls = 101, .sep = 102, .unknown = 100};
  const std::vector<std::string_view> words{"hey", "playing", "go  go", "go"};

  TokenInput input(10);
  buildInput(table, special, words, 1, input);  // The first word is not the NLU's.
  // Two blanks make an empty piece, which is one unknown token.
  EXPECT_THAT(std::vector(input.ids.begin(), input.ids.end()), ElementsAre(101, 1, 2, 3, 100, 3, 3, 102, 0, 0));
  EXPECT_THAT(std::vector(input.mask.begin(), input.mask.end()), ElementsAre(1, 1, 1, 1, 1, 1, 1, 1, 0, 0));
  EXPECT_EQ(input.count, 8u);
  EXPECT_EQ(input.firstWord, 1u);
  EXPECT_EQ(input.wordsTaken, 3u);
  EXPECT_THAT(std::vector(input.wordStarts.begin(), input.wordStarts.begin() + 3), ElementsAre(1, 3, 6));

  TokenInput narrow(3);
  buildInput(table, special, words, 1, narrow);  // No room for sep.
  EXPECT_THAT(std::vector(narrow.ids.begin(), narrow.ids.end()), ElementsAre(101, 1, 2));
  EXPECT_EQ(narrow.wordsTaken, 1u);

  TokenInput past(4);
  buildInput(table, special, words, 4, past);
  EXPECT_THAT(std::vector(past.ids.begin(), past.ids.end()), ElementsAre(101, 102, 0, 0));
  EXPECT_EQ(past.wordsTaken, 0u);
}

}  // namespace
}  // namespace vrn::bert
