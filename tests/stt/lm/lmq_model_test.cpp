/*
 * Checks the reader of binary n-gram models against stored query output, against ArpaModel and
 * against damaged input. The scoring test walks text, query output and both models in step,
 * passing the state that each lmqScore call returns to the next one. Other tests pin the error
 * codes and texts, the word listing and the comparison of states. The last two cut or alter model
 * bytes and send them through queryDamaged, where the aim is that nothing crashes or reads out of
 * bounds, whatever the scores are.
 */
#include "stt/lm/lmq_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "stt/lm/arpa_model.h"
#include "support/paths.h"

namespace vrn {
namespace {

std::string dataPath(const std::string& name) { return test::sourcePath("tests/stt/data/kenlm/" + name); }

// The span borrows the string's bytes, so the string has to outlive it; the tests declare the
// string before the model for that reason.
std::span<const uint8_t> spanOf(const std::string& bytes) {
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

std::vector<std::string> wordsOf(const std::string& line) {
  std::istringstream fields(line);
  std::vector<std::string> words;
  for (std::string word; fields >> word;) words.push_back(word);
  return words;
}

// One scored word of the query tool's output: "word=INDEX N LOG10PROB".
struct QueryScore {
  std::string word;
  uint32_t index;
  int matched;
  float score;
};

// Returns one list per sentence line, up to the "Perplexity" summary. Fields are split at tabs,
// not blanks, because each field holds blanks between its numbers.
std::vector<std::vector<QueryScore>> readQuery(const std::string& path) {
  std::vector<std::vector<QueryScore>> sentences;
  std::istringstream lines(test::readFile(path));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Perplexity", 0) == 0) break;
    std::vector<QueryScore> sentence;
    std::istringstream tokens(line);
    for (std::string token; std::getline(tokens, token, '\t');) {
      if (token.rfind("Total:", 0) == 0) break;
      // The last '=' is the separator, since a word may contain one itself: "a=b=12 2 -1.5" is the
      // word "a=b" with index 12, matched length 2 and score -1.5.
      const size_t equals = token.rfind('=');
      std::istringstream numbers(token.substr(equals + 1));
      QueryScore score{token.substr(0, equals), 0, 0, 0};
      std::string value;
      numbers >> score.index >> score.matched >> value;
      // Scores are later compared for equality, so the text is converted straight to a float,
      // without a first rounding to double.
      score.score = std::strtof(value.c_str(), nullptr);
      sentence.push_back(score);
    }
    sentences.push_back(sentence);
  }
  return sentences;
}

struct Fixture {
  const char* binary;
  const char* query;
  const char* text;
  const char* arpa;  // Null for quantised models, whose scores are bins.
};

const Fixture kFixtures[] = {
    {"small-o2-trie", "small-o2-trie", "heldout.txt", "small-o2.arpa"},
    {"small-o2-trie-q8b8", "small-o2-trie-q8b8", "heldout.txt", nullptr},
    {"small-o2-trie-a22", "small-o2-trie-a22", "heldout.txt", "small-o2.arpa"},
    {"small-o2-trie-q8b8-a22", "small-o2-trie-q8b8-a22", "heldout.txt", nullptr},
    {"small-o2-nounk-trie", "small-o2-nounk-trie", "heldout.txt", "small-o2-nounk.arpa"},
    {"small-o3-trie", "small-o3-trie", "heldout.txt", "small-o3.arpa"},
    {"small-o3-trie-q8b8", "small-o3-trie-q8b8", "heldout.txt", nullptr},
    {"small-o3-trie-a22", "small-o3-trie-a22", "heldout.txt", "small-o3.arpa"},
    {"small-o3-trie-q8b8-a22", "small-o3-trie-q8b8-a22", "heldout.txt", nullptr},
    {"small-o3-trie-q8b8-a2", "small-o3-trie-q8b8-a2", "heldout.txt", nullptr},
    {"small-o3-trie-novocab", "small-o3-trie-novocab", "heldout.txt", "small-o3.arpa"},
    {"small-o3-pruned-trie", "small-o3-pruned-trie", "heldout.txt", "small-o3-pruned.arpa"},
    {"small-o3-pruned-trie-a22", "small-o3-pruned-trie-a22", "heldout.txt", "small-o3-pruned.arpa"},
    {"small-o4-trie", "small-o4-trie", "heldout.txt", "small-o4.arpa.xz"},
    {"small-o4-trie-q8b8", "small-o4-trie-q8b8", "heldout.txt", nullptr},
    {"small-o4-trie-a22", "small-o4-trie-a22", "heldout.txt", "small-o4.arpa.xz"},
    {"small-o4-trie-q8b8-a22", "small-o4-trie-q8b8-a22", "heldout.txt", nullptr},
    {"small-o4-trie-q9b5", "small-o4-trie-q9b5", "heldout.txt", nullptr},
    {"small-o5-trie", "small-o5-trie", "heldout.txt", "small-o5.arpa.xz"},
    {"small-o5-trie-q8b8", "small-o5-trie-q8b8", "heldout.txt", nullptr},
    {"small-o5-trie-a22", "small-o5-trie-a22", "heldout.txt", "small-o5.arpa.xz"},
    {"small-o5-trie-a3", "small-o5-trie-a3", "heldout.txt", "small-o5.arpa.xz"},
    {"small-o5-trie-q8b8-a22", "small-o5-trie-q8b8-a22", "heldout.txt", nullptr},
    {"medium-o5-trie", "medium-o5-trie", "heldout.txt", "medium-o5.arpa.xz"},
    {"medium-o5-trie-q8b8-a22", "medium-o5-trie-q8b8-a22", "heldout.txt", nullptr},
    {"tiny-o20-trie", "tiny-o20-trie", "heldout.txt", "tiny-o20.arpa.xz"},
    {"tiny-o20-trie", "tiny-o20-trie.train", "tiny-train.txt", "tiny-o20.arpa.xz"},
    {"tokens-o3-trie", "tokens-o3-trie", "tokens.test", "tokens-o3.arpa"},
    {"tokens-o3-trie-q8b8-a22", "tokens-o3-trie-q8b8-a22", "tokens.test", nullptr},
};

// Every word of the held-out texts gets the query tool's index, matched length and score, as floats; unquantised
// models also give the score of a double-precision back-off model of their ARPA text.
TEST(LmqModel, ScoresEveryHeldOutWordAsTheQueryToolAndTheArpaText) {
  for (const Fixture& fixture : kFixtures) {
    // The query name identifies the case; the binary name would not, as "tiny-o20-trie" is run
    // with two texts.
    SCOPED_TRACE(fixture.query);
    const std::string bytes = test::readFile(dataPath("binary/") + fixture.binary + ".bin");
    const Owned<LmqModel> model = lmqAllocModel(spanOf(bytes));
    ASSERT_EQ(lmqRC(model.get()), kLmqOk) << lmqErrorText(model.get());
    std::optional<test::ArpaModel> arpa;
    if (fixture.arpa != nullptr) arpa.emplace(test::readArpa(dataPath("arpa/") + fixture.arpa));

    const auto expected = readQuery(dataPath("query/") + fixture.query + ".query.txt");
    std::istringstream lines(test::readFile(dataPath("text/") + fixture.text));
    size_t sentence = 0;
    for (std::string line; std::getline(lines, line); ++sentence) {
      ASSERT_LT(sentence, expected.size());
      std::vector<std::string> words = wordsOf(line);
      // The query output also scores the end of each sentence, so the sizes agree only with this
      // word added.
      words.push_back("</s>");
      ASSERT_EQ(words.size(), expected[sentence].size());
      // Both sides must start from the same context: "<s>" in the history here is what
      // lmqBeginState puts into the state.
      std::vector<std::string> history{"<s>"};
      LmqState state;
      lmqBeginState(*model, state);
      for (size_t i = 0; i < words.size(); ++i) {
        const QueryScore& query = expected[sentence][i];
        const uint32_t index = lmqWordIndex(*model, words[i]);
        LmqState next;
        int matched = 0;
        const float score = lmqScore(*model, state, index, next, &matched);
        ASSERT_EQ(index, query.index) << words[i];
        ASSERT_EQ(matched, query.matched) << words[i];
        // Exact equality is meant here: the reader has to reproduce the tool's float, not just
        // come near it.
        ASSERT_EQ(score, query.score) << words[i];
        if (arpa) {
          const test::ArpaModel::Score oracle = arpa->score(history, words[i]);
          ASSERT_EQ(matched, oracle.matched) << words[i];
          // The oracle adds in double precision, so a tolerance is needed. It grows with the size
          // of the score: 2e-6 down to -1, and 1e-5 at -5.
          ASSERT_NEAR(score, oracle.log10Probability, 2e-6 * std::max(1.0, -oracle.log10Probability)) << words[i];
        }
        // The history may grow over the whole sentence and keep unknown words as written, as
        // ArpaModel::score cuts it to the order and replaces them itself.
        history.push_back(words[i]);
        state = next;
      }
    }
    // The loop catches a text with too many lines; this catches query output with sentences left
    // over.
    EXPECT_EQ(sentence, expected.size());
  }
}

TEST(LmqModel, GivesEachFormatFaultItsCodeAndText) {
  const std::string good = test::readFile(dataPath("binary/small-o3-trie.bin"));
  struct Case {
    std::string name;
    std::string bytes;
    int code;
    const char* text;
  };
  // Works on a copy, so each case differs from the good file just in the bytes it names.
  auto patched = [&](size_t offset, uint8_t value) {
    std::string bytes = good;
    bytes[offset] = static_cast<char>(value);
    return bytes;
  };
  // The word id count stands at 112 + 3 * 8 = 136. After its 8 bytes come 658 slots of 8 bytes,
  // one for each word of the vocabulary, which puts the quantisation header at 5408: its version,
  // then the probability bits, then the backoff bits.
  const size_t quantOffset = 112 + 3 * 8 + 8 + 8 * 658;
  const std::string quantized = test::readFile(dataPath("binary/small-o3-trie-q8b8.bin"));
  auto patchedQuantized = [&](size_t offset, uint8_t value) {
    std::string bytes = quantized;
    bytes[offset] = static_cast<char>(value);
    return bytes;
  };
  // Numbers are stored lowest byte first, so offset + 7 is the top byte of a count: 0x10 there
  // adds 2^60. The three counts start at 108, 116 and 124, and 120 bytes end in the middle of the
  // second. The id count at 136 has 0x02 as its second byte, so 0x92 in the first makes 0x292 =
  // 658, as many as there are words; to reach 0, both bytes must be cleared.
  const Case cases[] = {
      {"107 bytes", good.substr(0, 107), kLmqFormat, "lmqAllocModel(): Model data header magic does not match."},
      {"108 bytes", good.substr(0, 108), kLmqTruncated, "Model data is truncated."},
      {"no counts", good.substr(0, 120), kLmqTruncated, "Model data is truncated."},
      {"unfinished", test::readFile(dataPath("binary/incomplete-build.bin")), kLmqFormat,
       "lmqAllocModel(): Model data header magic does not match."},
      {"probing", test::readFile(dataPath("binary/small-o3-probing.bin")), kLmqType,
       "lmqAllocModel(): Unsupported model type \"probing hash tables\", must be a trie with optional quantization "
       "and/or optional pointer compression."},
      {"probing with rest costs", test::readFile(dataPath("binary/small-o3-probing-rest.bin")), kLmqType,
       "lmqAllocModel(): Unsupported model type \"probing hash tables with rest consts\", must be a trie with optional "
       "quantization and/or optional pointer compression."},
      {"order 21", test::readFile(dataPath("binary/tiny-o21-trie.bin")), kLmqOrder,
       "lmqAllocModel(): Model n-gram order 21 is larger than the compiled-in LMQ_MAX_ORDER limit of 20."},
      {"one byte short", good.substr(0, good.size() - 1), kLmqTruncated, "Model data is truncated."},
      {"type 6", patched(96, 6), kLmqType,
       "lmqAllocModel(): Unsupported model type \"unknown\", must be a trie with optional quantization and/or optional "
       "pointer compression."},
      {"search version 2", patched(104, 2), kLmqSearch,
       "lmqAllocModel(): Unsupported model search version 2, must be 1."},
      {"order 1", patched(88, 1), kLmqFormat, "Model format not recognized."},
      {"no word ids", patched(136, 0).replace(137, 1, 1, '\0'), kLmqFormat, "Model format not recognized."},
      {"as many ids as words", patched(136, 0x92), kLmqFormat, "Model format not recognized."},
      {"quantisation version 1", patchedQuantized(quantOffset, 1), kLmqQuantVersion,
       "lmqAllocModel(): Unsupported quantization version 1, must be 2."},
      {"no probability bits", patchedQuantized(quantOffset + 1, 0), kLmqFormat, "Model format not recognized."},
      {"26 backoff bits", patchedQuantized(quantOffset + 2, 26), kLmqFormat, "Model format not recognized."},
      {"unterminated listing", patched(good.size() - 1, 'x'), kLmqTruncated, "Model data is truncated."},
      {"huge unigram count", patched(108 + 7, 0x10), kLmqTruncated, "Model data is truncated."},
      // 2^58 trigrams: the bigrams' range starts would need 59 bits, more than one load of a field reads.
      {"pointers of 59 bits", patched(124 + 7, 0x04), kLmqFormat, "Model format not recognized."},
      {"count that overflows", patched(108 + 7, 0xff), kLmqTruncated, "Model data is truncated."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A model that cannot be opened still comes back as a handle, because the handle carries the
    // code and the text.
    const Owned<LmqModel> model = lmqAllocModel(spanOf(c.bytes));
    EXPECT_EQ(lmqRC(model.get()), c.code);
    EXPECT_STREQ(lmqErrorText(model.get()), c.text);
  }
}

TEST(LmqModel, ReadsAnOrderTwentyModelFromAFile) {
  const Owned<LmqModel> model = lmqLoadModel(dataPath("binary/tiny-o20-trie.bin").c_str());
  ASSERT_EQ(lmqRC(model.get()), kLmqOk) << lmqErrorText(model.get());
  EXPECT_STREQ(lmqErrorText(model.get()), "No error");
  const LmqInfo info = lmqInfo(*model);
  EXPECT_EQ(info.order, 20u);
  EXPECT_STREQ(info.typeName, "trie");
  EXPECT_EQ(info.probabilityBits, 31u);
  EXPECT_EQ(info.backoffBits, 32u);
  EXPECT_EQ(info.counts[0], 125u);

  const Owned<LmqModel> missing = lmqLoadModel("/nonexistent/model.bin");
  EXPECT_EQ(lmqRC(missing.get()), kLmqFailed);
  EXPECT_STREQ(lmqErrorText(missing.get()), "lmqLoadModel(): \"/nonexistent/model.bin\": No such file or directory.");
  const Owned<LmqModel> directory = lmqLoadModel("/");
  EXPECT_EQ(lmqRC(directory.get()), kLmqFailed);
  // Just the start of the message is compared; the reason that follows the path is left open.
  EXPECT_NE(std::strstr(lmqErrorText(directory.get()), "lmqLoadModel(): \"/\": "), nullptr);

  // Both functions also accept a null handle and have a code and a text of their own for it.
  EXPECT_EQ(lmqRC(nullptr), kLmqNullHandle);
  EXPECT_STREQ(lmqErrorText(nullptr), "LmqModel handle is NULL.");
}

TEST(LmqModel, ListsItsWordsInIndexOrder) {
  const std::string bytes = test::readFile(dataPath("binary/small-o3-trie.bin"));
  const Owned<LmqModel> model = lmqAllocModel(spanOf(bytes));
  std::vector<std::string> words;
  uint32_t expectedIndex = 0;
  EXPECT_EQ(lmqVocab(model.get(),
                     [&](uint32_t index, std::string_view word) {
                       // The counter moves on with each call, so a skipped, repeated or reordered
                       // index fails at the word where it happens.
                       EXPECT_EQ(index, expectedIndex++) << word;
                       words.emplace_back(word);
                       return true;
                     }),
            kLmqOk);
  ASSERT_EQ(words.size(), 658u);
  EXPECT_EQ(words[0], "<unk>");
  EXPECT_EQ(words[1], "<s>");
  EXPECT_EQ(lmqWordIndex(*model, "<unk>"), 0u);
  // A word that is not in the vocabulary shares index 0 with "<unk>", so the index alone does not
  // tell the two apart.
  EXPECT_EQ(lmqWordIndex(*model, "zzzz-not-a-word"), 0u);
  EXPECT_NE(lmqWordIndex(*model, "<s>"), 0u);

  int visited = 0;
  // The walk ends when the callback returns false: the third call compares 3 < 3, and no fourth
  // one follows.
  lmqVocab(model.get(), [&](uint32_t, std::string_view) { return ++visited < 3; });
  EXPECT_EQ(visited, 3);

  // Without a listing the model still opens, and the scoring test even looks words up in it; just
  // the walk over the words fails.
  const std::string bare = test::readFile(dataPath("binary/small-o3-trie-novocab.bin"));
  const Owned<LmqModel> unlisted = lmqAllocModel(spanOf(bare));
  ASSERT_EQ(lmqRC(unlisted.get()), kLmqOk);
  EXPECT_EQ(lmqVocab(unlisted.get(), [](uint32_t, std::string_view) { return true; }), kLmqFailed);
  EXPECT_STREQ(lmqErrorText(unlisted.get()), "lmqVocab(): Model does not include a vocabulary listing.");
  EXPECT_EQ(lmqVocab(unlisted.get(), [](uint32_t, std::string_view) { return true; }), kLmqFailed);
  // The error stays on the handle after the failed calls, and clearing it is what brings the code
  // back to kLmqOk.
  lmqClearError(unlisted.get());
  EXPECT_EQ(lmqRC(unlisted.get()), kLmqOk);
}

TEST(LmqModel, ScoresAWordIndexBeyondTheVocabularyAsUnknown) {
  const std::string bytes = test::readFile(dataPath("binary/small-o3-trie.bin"));
  const Owned<LmqModel> model = lmqAllocModel(spanOf(bytes));
  LmqState begin;
  lmqBeginState(*model, begin);
  LmqState unknown;
  LmqState beyond;
  const float expected = lmqScore(*model, begin, 0, unknown);
  // The 658 words have the indexes 0 to 657, so 658 is the first one beyond them. Each call starts
  // from the same begin state, which keeps the scores comparable.
  EXPECT_EQ(lmqScore(*model, begin, 658, beyond), expected);
  EXPECT_EQ(lmqScore(*model, begin, UINT32_MAX, beyond), expected);
  // The following state must match as well, or the words after an invalid index would be scored
  // differently. At this point beyond holds the result of the UINT32_MAX call.
  EXPECT_EQ(lmqStateCompare(unknown, beyond), 0);
}

TEST(LmqModel, OrdersStatesByLengthThenWords) {
  LmqState a{};
  LmqState b{};
  a.length = 1;
  b.length = 2;
  EXPECT_EQ(lmqStateCompare(a, b), -1);
  EXPECT_EQ(lmqStateCompare(b, a), 1);
  b.length = 1;
  a.words[0] = 3;
  b.words[0] = 3;
  // The backoffs now differ while length and word agree; the states still have to compare as
  // equal.
  a.backoffs[0] = -1;
  EXPECT_EQ(lmqStateCompare(a, b), 0);
  b.words[1] = 9;  // Past the length: not compared.
  EXPECT_EQ(lmqStateCompare(a, b), 0);
  b.words[0] = 4;
  // Just the inequality is checked, so the order between different words of the same length is not
  // fixed here, unlike the order by length.
  EXPECT_NE(lmqStateCompare(a, b), 0);
}

// Opens a damaged model and, when it opens, queries it and walks its listing. No damage may crash the reader or make
// it read outside the bytes, which the address sanitizer watches: callers pass a heap block of exactly the size.
void queryDamaged(std::span<const uint8_t> bytes, const std::vector<std::string>& words, bool walkListing) {
  const Owned<LmqModel> model = lmqAllocModel(bytes);
  if (lmqRC(model.get()) != kLmqOk) {
    // A model that is refused must also say why: an empty text would leave the caller without a
    // reason.
    EXPECT_NE(lmqErrorText(model.get())[0], '\0');
    return;
  }
  LmqState state;
  lmqBeginState(*model, state);
  for (const std::string& word : words) {
    LmqState next;
    // The score is dropped because a damaged model may give any number; what counts is which bytes
    // the call reads. The state is carried on, so longer n-grams are looked up too.
    lmqScore(*model, state, lmqWordIndex(*model, word), next);
    state = next;
  }
  if (walkListing) lmqVocab(model.get(), [](uint32_t, std::string_view) { return true; });
}

std::vector<std::string> someHeldOutWords() {
  std::vector<std::string> words;
  std::istringstream lines(test::readFile(dataPath("text/heldout.txt")));
  // The limit is tested before each line, so the last line is taken whole and the list may run
  // past 60 words. queryDamaged does not begin a new state after "</s>", so the sentences run on
  // as one sequence.
  for (std::string line; std::getline(lines, line) && words.size() < 60;) {
    for (const std::string& word : wordsOf(line)) words.push_back(word);
    words.push_back("</s>");
  }
  return words;
}

TEST(LmqModel, SurvivesEveryCut) {
  const std::vector<std::string> words = someHeldOutWords();
  for (const char* name : {"tokens-o3-trie", "tokens-o3-trie-q8b8-a22", "small-o3-pruned-trie-a22", "small-o4-trie-a22",
                           "small-o4-trie-q9b5", "tiny-o20-trie"}) {
    SCOPED_TRACE(name);
    const std::string bytes = test::readFile(dataPath("binary/") + name + ".bin");
    // Covers every length from 0 to one byte less than the file, so each cut loses at least its
    // last byte.
    for (size_t size = 0; size < bytes.size(); ++size) {
      // A fresh vector of exactly this size puts the end of the heap block at the cut; a larger
      // buffer would hide a read past it.
      std::vector<uint8_t> cut(size);
      // The data pointer of an empty vector may be null, which memcpy must not be given even for 0
      // bytes.
      if (size > 0) std::memcpy(cut.data(), bytes.data(), size);
      queryDamaged(cut, words, true);
    }
  }
}

TEST(LmqModel, SurvivesEverySingleByteChange) {
  const std::vector<std::string> words = someHeldOutWords();
  for (const char* name : {"small-o2-trie", "small-o3-trie-q8b8-a22", "small-o4-trie-a22", "small-o3-pruned-trie-a22",
                           "tokens-o3-trie-q8b8-a22", "tiny-o20-trie"}) {
    SCOPED_TRACE(name);
    const std::string file = test::readFile(dataPath("binary/") + name + ".bin");
    std::vector<uint8_t> bytes(file.begin(), file.end());
    // The listing is the last part of the file, so its size gives its start. The model opened here
    // lives just until the end of this statement.
    const size_t listingStart = bytes.size() - lmqAllocModel(bytes)->listingSize;
    for (size_t offset = 0; offset < bytes.size(); ++offset) {
      const uint8_t original = bytes[offset];
      // The changes are XOR masks that invert all bits, the lowest or the highest: 0x02 becomes
      // 0xfd, 0x03 and 0x82. No mask is 0, so the byte differs each time.
      for (const uint8_t change : {uint8_t{0xff}, uint8_t{0x01}, uint8_t{0x80}}) {
        bytes[offset] = original ^ change;
        // The listing is walked just for changes inside it, which spares a full walk for each
        // change elsewhere.
        queryDamaged(bytes, words, offset >= listingStart);
      }
      // Without this the changes would pile up, and a failure could no longer be traced to a
      // single byte.
      bytes[offset] = original;
    }
  }
}

}  // namespace
}  // namespace vrn
