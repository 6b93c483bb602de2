/*
 * Compares the tokens of an acoustic model with the word list of a language model and checks the
 * code, the counts and the text written to the error stream. Each test loads a model file and
 * derives its token list from the model's own listing or makes one up. A console sink that lives
 * on the stack catches the error lines.
 */
#include "stt/beam/vocabulary_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/console.h"
#include "support/paths.h"

namespace vrn {
namespace {

// Puts itself in place of the current sink while it lives and then restores the previous one, so
// captures must end in the reverse order of their creation.
class CapturedConsole final : public ConsoleSink {
 public:
  CapturedConsole() : previous_(consoleSetSink(this)) {}
  ~CapturedConsole() { consoleSetSink(previous_); }
  void write(Console channel, std::string_view text) override { (channel == Console::Err ? err : out) += text; }
  void flush(Console) override {}

  std::string out;
  std::string err;

 private:
  ConsoleSink* previous_;
};

// The model is built over a span of `bytes`, so `bytes` must be declared first: it is then filled
// before `lm` is made and destroyed after it.
struct Model {
  explicit Model(const char* name)
      : bytes(test::readFile(test::sourcePath("tests/stt/data/kenlm/binary/") + name)),
        lm(lmqAllocModel({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()})) {}

  std::vector<std::string> listing() {
    std::vector<std::string> words;
    lmqVocab(lm.get(), [&](uint32_t, std::string_view word) {
      words.emplace_back(word);
      return true;
    });
    return words;
  }

  std::string bytes;
  Owned<LmqModel> lm;
};

VocabularyCheck check(Model& model, const std::vector<std::string>& tokens) {
  const std::vector<std::string_view> views(tokens.begin(), tokens.end());
  return checkLmVocabulary(*model.lm, views);
}

TEST(VocabularyCheck, PassesTheModelsOwnWordsWithoutSentenceMarks) {
  Model model("tokens-o3-trie.bin");
  std::vector<std::string> tokens;
  for (const std::string& word : model.listing()) {
    // The sentence marks are left out of the tokens, and the check must not report them as extra
    // words of the model.
    if (word != "<s>" && word != "</s>") tokens.push_back(word);
  }
  CapturedConsole console;
  const VocabularyCheck result = check(model, tokens);
  EXPECT_EQ(result.code(), 0);
  EXPECT_EQ(result.message, "");
  EXPECT_EQ(console.err, "");
}

TEST(VocabularyCheck, CountsMissingAndExtraWords) {
  Model model("tokens-o3-trie.bin");
  std::vector<std::string> tokens = model.listing();
  // The erase at the end of this test relies on "<unk>" being first.
  ASSERT_EQ(tokens[0], "<unk>");
  const std::string dropped = tokens[5];
  const std::string alsoDropped = tokens[6];
  tokens.erase(tokens.begin() + 5, tokens.begin() + 7);

  {
    // This capture ends with its block, so that the second one starts empty and its text can be
    // tested from the beginning.
    CapturedConsole console;
    const VocabularyCheck onlyExtra = check(model, tokens);
    EXPECT_EQ(onlyExtra.code(), kVocabularyMismatch);
    EXPECT_EQ(onlyExtra.message, "0 AM tokens missing from LM, 2 extra tokens in LM.");
    // Searching backwards from position 0 can match only there, so this tests the start of the
    // text.
    EXPECT_EQ(console.err.rfind("ERROR: LM tokens not in the AM: ", 0), 0u);
    EXPECT_NE(console.err.find(dropped + " "), std::string::npos);
    EXPECT_NE(console.err.find(alsoDropped + " "), std::string::npos);
  }
  tokens.push_back("\u2581zebra");
  CapturedConsole console;
  const VocabularyCheck both = check(model, tokens);
  EXPECT_EQ(both.message, "1 AM token missing from LM, 2 extra tokens in LM.");
  // Each listed word is followed by a blank, the last one included.
  EXPECT_EQ(both.missingText, "\u2581zebra ");
  // When both kinds occur, the missing tokens are reported before the extra words.
  EXPECT_EQ(console.err.rfind("ERROR: AM tokens missing from LM: \u2581zebra \n", 0), 0u);

  tokens.push_back(dropped);
  tokens.push_back(alsoDropped);
  tokens.erase(tokens.begin());  // "<unk>" is a model word like any other.
  // The two dropped words are back, "zebra" is still missing from the model, and "<unk>" is now
  // the one extra word.
  EXPECT_EQ(check(model, tokens).message, "1 AM token missing from LM, 1 extra token in LM.");
}

TEST(VocabularyCheck, FindsEveryTokenMissingFromAModelWithoutListing) {
  Model model("small-o3-trie-novocab.bin");
  CapturedConsole console;
  const VocabularyCheck result = check(model, {"a", "b"});
  EXPECT_EQ(result.message, "2 AM tokens missing from LM, 0 extra tokens in LM.");
  // The whole text is compared, so a second line about extra words would fail here.
  EXPECT_EQ(console.err, "ERROR: AM tokens missing from LM: a b \n");
}

}  // namespace
}  // namespace vrn
