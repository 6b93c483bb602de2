/*
 * Tests the prediction of phones for written words: normalisers change the text first, then an
 * exception or the letter rules give the phones, and stress and rewrites finish what the rules
 * gave. Models are described as plain data, packed by buildPronunModel and loaded by pronunCreate.
 * Expected answers come from flite's t2p, from small tables, and from PlainRewriter, which runs
 * the same rules on names and strings. Damaged copies of models that load must be refused by
 * pronunCreate.
 */
#include "grammar/text/predictor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "grammar/text/stored_letter_map.h"
#include "model_builder/text_models.h"

namespace vrn::test {
namespace {

const std::string kAlphabet = "abcdefghijklmnopqrstuvwxyz";

std::optional<std::string> predict(pronunOb& predictor, const std::string& text,
                                   std::optional<std::string_view> tag = std::nullopt, size_t variants = 0,
                                   bool strict = true) {
  // On failure the caller gets no value and finds the reason in errorKind and errorText of the
  // predictor.
  const auto result = pronunPredict(predictor, text, tag, variants, strict);
  if (!result) return std::nullopt;
  return std::string(*result);
}

// ---- Exceptions: what flite's t2p prints.

std::vector<std::string> dictionaryWords(size_t count) {
  std::ifstream dictionary("/usr/share/dict/words");
  std::vector<std::string> words;
  for (std::string word; std::getline(dictionary, word);) {
    // Words with capitals, apostrophes or accents are dropped, since the model built from them has
    // the letters a to z.
    if (!word.empty() && word.find_first_not_of(kAlphabet) == std::string::npos) words.push_back(word);
  }
  std::vector<std::string> chosen;
  // Spreads the choice over the whole list: 5000 out of 100000 words are every 20th. A list
  // shorter than count would repeat words, and a missing one gives none, which the test's first
  // check reports.
  for (size_t i = 0; i < count && !words.empty(); ++i) chosen.push_back(words[i * words.size() / count]);
  return chosen;
}

std::vector<std::string> runT2p(const std::string& text) {
  // The shell gets the text in single quotes, so it must not hold one itself; here it consists of
  // the letters a to z, commas and blanks.
  FILE* pipe = popen(("t2p '" + text + "'").c_str(), "r");
  if (!pipe) return {};
  std::string output;
  char buffer[4096];
  // fread does not end the buffer with a zero, so the number of bytes read decides how much is
  // added.
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  pclose(pipe);
  std::istringstream words(output);
  return {std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
}

// The phones of each word between t2p's pauses. A batch of words separated by commas is one call; a batch whose
// pauses do not line up with its words is asked word by word.
std::vector<std::vector<std::string>> t2pPhones(const std::vector<std::string>& words) {
  constexpr size_t kBatch = 200;
  std::vector<std::vector<std::string>> phones;
  for (size_t first = 0; first < words.size(); first += kBatch) {
    const size_t last = std::min(words.size(), first + kBatch);
    std::string text;
    for (size_t i = first; i < last; ++i) text += words[i] + (i + 1 < last ? ", " : "");
    std::vector<std::vector<std::string>> batch(1);
    const auto printed = runT2p(text);
    // Starts behind the opening pause. In "pau k a pau t pau" the middle pause opens the second
    // word and the last one opens none, which leaves two words.
    for (size_t i = 1; i < printed.size(); ++i) {
      if (printed[i] != "pau") {
        batch.back().push_back(printed[i]);
      } else if (i + 1 < printed.size()) {
        batch.emplace_back();
      }
    }
    // One pause too many or too few would give the words after it the phones of their neighbours.
    if (batch.size() != last - first) {
      batch.clear();
      for (size_t i = first; i < last; ++i) {
        const auto alone = runT2p(words[i]);
        batch.emplace_back(alone.begin() + 1, alone.end() - 1);
      }
    }
    phones.insert(phones.end(), batch.begin(), batch.end());
  }
  return phones;
}

std::string framed(const std::vector<std::string>& phones) {
  // Has the form that predict returns: k a becomes ". k a .", and a word without phones becomes ".
  // .".
  std::string text = ".";
  for (const std::string& phone : phones) text += " " + phone;
  return text + " .";
}

TEST(Predictor, AnExceptionTableOfT2pGivesBackEveryWord) {
  const auto words = dictionaryWords(5000);
  ASSERT_EQ(words.size(), 5000U);
  const auto phones = t2pPhones(words);
  ASSERT_EQ(phones.size(), words.size()) << "is flite's t2p installed?";

  PronunModel source{.letters = kAlphabet, .phones = {"."}};
  std::set<std::string> names;
  // The set keeps a name once, however many words use it.
  for (const auto& word : phones) names.insert(word.begin(), word.end());
  source.phones.insert(source.phones.end(), names.begin(), names.end());
  // The source has no letter rules, so the answers below have to come from the exceptions.
  for (size_t i = 0; i < words.size(); ++i) source.exceptions.push_back({words[i], phones[i]});
  const auto model = buildPronunModel(source);
  const auto predictor = pronunCreate(*model, nullptr, nullptr);
  ASSERT_TRUE(predictor);
  EXPECT_TRUE(predictor->flags & kPronunMarksStress);

  size_t wrong = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    const auto result = predict(*predictor, words[i]);
    // wrong counts all differences, but only the first five are printed. A failed prediction has
    // no value and so differs too.
    if (result != framed(phones[i]) && wrong++ < 5) ADD_FAILURE() << words[i] << ": " << result.value_or("(none)");
  }
  EXPECT_EQ(wrong, 0U);
}

// ---- Parts of speech and variants.

PronunModel smallModel() {
  PronunModel model{.letters = "abcdefgh", .phones = {".", "p", "t", "k", "a", "e", "s"}};
  model.letterRules.resize(8);
  const char* kOutputs[] = {"a", "p", "k", "t", "e", "s", "p", "s"};
  // Gives a letter one rule that matches it alone, so the rules would read bead as p e a t.
  for (size_t letter = 0; letter < 8; ++letter) {
    model.letterRules[letter] = {{.pattern = std::string(1, model.letters[letter]), .output = kOutputs[letter]}};
  }
  // bead has an entry as a noun, code 3, and one without a part of speech, code 0. dace has
  // variant 2 but neither 0 nor 1, and ha is a verb, code 1, with no phones at all.
  model.exceptions = {
      {.word = "bead", .phones = {"p", "e"}, .posCode = 3}, {.word = "bead", .phones = {"t"}, .posCode = 0},
      {.word = "cab", .phones = {"k", "a"}, .variant = 0},  {.word = "cab", .phones = {"k", "e"}, .variant = 1},
      {.word = "dace", .phones = {"s"}, .variant = 2},      {.word = "ha", .phones = {}, .posCode = 1},
  };
  return model;
}

TEST(Predictor, PartsOfSpeechAndVariants) {
  const auto model = buildPronunModel(smallModel());
  const auto predictor = pronunCreate(*model, nullptr, nullptr);
  ASSERT_TRUE(predictor);
  // A tag picks the entries of its part of speech. A count of 0 variants lists them all as
  // alternatives, and 1 keeps the first. For ha, the tag v finds the empty entry and gives two
  // bare boundaries, while without a tag the rules read h as s and a as a.
  const std::tuple<std::string, std::optional<std::string_view>, size_t, std::string> kCases[] = {
      {"bead", "noun", 0, ". p e ."},
      {"bead", std::nullopt, 0, ". t ."},
      {"bead", "verb", 0, ". t ."},  // No verb entry: those without a part of speech.
      {"cab", std::nullopt, 0, "(. k a . | . k e .)"},
      {"cab", std::nullopt, 1, ". k a ."},
      {"dace", std::nullopt, 0, "(. t a k e . | . t a k e . | . s .)"},  // Missing variants come from the rules.
      {"ha", "v", 0, ". ."},
      {"ha", std::nullopt, 0, ". s a ."},
      {"bead cab", "n", 1, ". p e . . k a ."},
  };
  for (const auto& [text, tag, variants, expected] : kCases) {
    EXPECT_EQ(predict(*predictor, text, tag, variants), expected) << text << " " << tag.value_or("-");
  }
  // Short forms are accepted as well, and an unknown or empty tag means no part of speech and is
  // no error.
  const std::pair<const char*, PartOfSpeech> kTags[] = {
      {"adjective", PartOfSpeech::Adjective},
      {"adverb", PartOfSpeech::Adverb},
      {"pre", PartOfSpeech::Preposition},
      {"pronoun", PartOfSpeech::Pronoun},
      {"exp", PartOfSpeech::Expression},
      {"art", PartOfSpeech::Article},
      {"part", PartOfSpeech::Particle},
      {"conj", PartOfSpeech::Conjunction},
      {"det", PartOfSpeech::Determiner},
      {"intj", PartOfSpeech::Interjection},
      {"noun", PartOfSpeech::Noun},
      {"verb", PartOfSpeech::Verb},
      {"x", PartOfSpeech::None},
      {"", PartOfSpeech::None},
  };
  for (const auto& [tag, code] : kTags) EXPECT_EQ(pronunTagCode(tag), code) << tag;

  // The count stands from bit 28 up, and the codes take four bits each: bead has 0 in the lowest
  // four and 3 in the next, so the codes read 0x30 and the count is 2.
  EXPECT_EQ(pronunPosCodes(*predictor, "bead", true), (2U << 28) | 0x30);
  // ha is listed as a verb alone, but the rules can read it without a part of speech, so 0 joins
  // the 1 and the count is 2.
  EXPECT_EQ(pronunPosCodes(*predictor, "ha", true), (2U << 28) | 0x10);
  EXPECT_EQ(pronunPosCodes(*predictor, "cab", true), (1U << 28) | 0x0);
  // fed has no entry among the exceptions, so there is no code to report.
  EXPECT_EQ(pronunPosCodes(*predictor, "fed", true), 0U);
  EXPECT_EQ(pronunPosCodes(*predictor, "b x", true), kPosCodesFailed);
}

TEST(Predictor, WordsLettersAndFailures) {
  const auto model = buildPronunModel(smallModel());
  const auto predictor = pronunCreate(*model, nullptr, nullptr);
  ASSERT_TRUE(predictor);
  EXPECT_FALSE(predict(*predictor, "a\tb\nc  \v\fd"));          // A tab is no separator,
  EXPECT_EQ(predictor->errorKind, PronunError::UnknownLetter);  // and no letter either.
  EXPECT_EQ(predictor->errorText, "\t");
  // Without strict the tab is dropped, so a and b join into one word. Line feed, vertical tab and
  // form feed part words as a blank does.
  EXPECT_EQ(predict(*predictor, "a\tb\nc  \v\fd", std::nullopt, 0, false), ". a p . . k . . t .");
  EXPECT_EQ(predict(*predictor, "ab\xC3\xA9", std::nullopt, 0, false), ". a p .");
  EXPECT_EQ(predict(*predictor, "\xC3\xA9", std::nullopt, 0, false), ".");  // No known letter, and no phone.
  EXPECT_FALSE(predict(*predictor, "ab\xC3\xA9"));
  // The error names the whole character, here both of its bytes.
  EXPECT_EQ(predictor->errorText, "\xC3\xA9");
  // The literal is split because c and d are hexadecimal digits and would otherwise be taken into
  // the escape.
  EXPECT_FALSE(predict(*predictor,
                       "ab \xFF"
                       "cd"));
  EXPECT_EQ(predictor->errorKind, PronunError::Utf8);
  // For bad UTF-8 the error holds the text from the first bad byte on.
  EXPECT_EQ(predictor->errorText,
            "\xFF"
            "cd");
  // Text without a word is a failure, not an empty answer.
  EXPECT_FALSE(predict(*predictor, " \n "));
}

TEST(Predictor, NormalisersRunFirst) {
  const auto model = buildPronunModel(smallModel());
  // x is not among the model's letters, so the answer below depends on x becoming ab before the
  // letters are looked up.
  const auto rules = buildTextNormRules({{.nodes = {{.kind = TextNode::Literal, .text = "x", .next = {kTextAccept}}},
                                          .starts = {0},
                                          .replacement = "ab"}});
  const auto predictor = pronunCreate(*model, rules.get(), nullptr);
  ASSERT_TRUE(predictor);
  EXPECT_EQ(predict(*predictor, "xc"), ". a p k .");

  // A normaliser that maps every letter to itself and b to a, read from its stored form.
  auto stored = newRecord<ortNormC>();
  stored->codeWidth = 1;
  stored->valueWidth = 1;
  setArray(stored->codePoints, stored->codePointCount, std::vector<uint32_t>{0, ' ', 'a', 'b', 'c'});
  setArray(stored->outputs, stored->outputCount, std::vector<int32_t>{0, 'a', 'c'});
  // The length is given because the data holds zero bytes, at which a view made from the literal
  // alone would end.
  setArray(stored->strings, stored->stringsLength, std::string_view("\0\1\0\2\0", 6));
  auto* group = allocateArray(stored->groups, stored->groupCount, 1).data();
  group->slotSize = 2;
  group->slotCount = 3;
  // Codes: a 2, b 3, c 4; each slot a code and an offset into the strings.
  setArray(group->table, group->tableSize, std::vector<uint8_t>{2, 1, 3, 1, 4, 3});
  const auto map = letterMapFromStored(*stored);
  ASSERT_TRUE(map);
  EXPECT_EQ(letterMapApply(*map, "abc"), "aac");
  const auto normalised = pronunCreate(*model, nullptr, &*map);
  // bc becomes ac before the rules see it, which gives a and k.
  EXPECT_EQ(predict(*normalised, "bc"), ". a k .");

  // The same code point under two codes must be refused.
  stored->codePoints[3] = 'a';
  EXPECT_FALSE(letterMapFromStored(*stored));
  // Put back, so that the next refusal can come from the width alone.
  stored->codePoints[3] = 'b';
  stored->valueWidth = 0;
  EXPECT_FALSE(letterMapFromStored(*stored));
}

// ---- Rules against a plain string rewriter.

PronunModel ruleModel() {
  // The phones a and o have a plain form and both stressed ones, e has no "e2", and the 1 of "r+1"
  // is no stress. The cases on stress below depend on these differences.
  PronunModel model{.letters = "abcdehiorsx",
                    .phones = {".", "p", "t", "k", "s", "sh", "a1", "a2", "a", "e1", "e", "o1", "o2", "o", "r+1"},
                    .sequences = {{"ks", {"k", "s"}}, {"ora", {"o1", "r+1", "a1"}}}};
  // Rules stand at the index of their letter, so rules[7] is for o, and the first match wins. The
  // number says how many characters of the pattern lie before the letter: with 1, "#a" fits only
  // an a that opens the word.
  auto& rules = model.letterRules;
  rules.resize(11);
  rules[0] = {{"ai", 0, "e1"}, {"#a", 1, "a1"}, {"a", 0, "a"}};
  rules[1] = {{"bb", 0, ""}, {"b", 0, "p"}};
  rules[2] = {{"ch", 0, "sh"}, {"c", 0, "k"}};
  rules[3] = {{"d#", 0, "t"}, {"d", 0, "t"}};
  rules[4] = {{"e#", 0, ""}, {"ee", 0, "e1"}, {"e", 0, "e"}};
  rules[5] = {{"ch", 1, ""}, {"h", 0, "a2"}};
  rules[6] = {{"ai", 1, ""}, {"i", 0, "e"}};
  rules[7] = {{"oo", 0, "o1"}, {"ora", 0, "ora"}, {"o", 0, "o"}};
  rules[8] = {{"r", 0, ""}};
  rules[9] = {{"s", 0, "s"}};
  rules[10] = {{"x", 0, "ks"}, {"", 0, "k"}};
  // A set lists what may stand at its place, and $0 means the phone matched at place 0; the first
  // rule thus turns k k into k.
  model.rewrites = {
      {{{"p", "t", "k"}, {"$0"}}, {"$0"}},
      {{{"s"}, {"sh"}}, {"sh"}},
      {{{"a", "a1"}, {"e", "e1"}}, {"$1", "t", "$0"}},
      {{{"."}, {"o2", "o"}}, {".", "p", "$1"}},
  };
  return model;
}

// The same rules on names and strings.
class PlainRewriter {
 public:
  explicit PlainRewriter(PronunModel model) : model_(std::move(model)) {
    for (const auto& [name, phones] : model_.sequences) sequences_[name] = phones;
  }

  std::string pronounce(const std::string& word) const {
    // The # on both sides lets a pattern see where the word starts and ends; the loop then visits
    // the letters between them.
    const std::string framed = "#" + word + "#";
    std::vector<std::string> phones{"."};
    for (size_t j = 1; j + 1 < framed.size(); ++j) {
      for (const LetterRule& rule : model_.letterRules[model_.letters.find(framed[j])]) {
        // Keeps j - rule.leftContext from going below zero. An empty pattern has nothing to
        // compare and applies anyway.
        if (rule.leftContext > j) {
          if (!rule.pattern.empty()) continue;
        } else if (framed.compare(j - rule.leftContext, rule.pattern.size(), rule.pattern) != 0) {
          continue;
        }
        // A sequence name is replaced by its phones. An empty output makes the letter silent but
        // still counts as its match, so no later rule is tried.
        if (sequences_.contains(rule.output)) {
          const auto& sequence = sequences_.at(rule.output);
          phones.insert(phones.end(), sequence.begin(), sequence.end());
        } else if (!rule.output.empty()) {
          phones.push_back(rule.output);
        }
        break;
      }
    }
    // A word of silent letters, such as r, stays a single full stop.
    if (phones.size() > 1) phones.push_back(".");
    // Stress has to come before the rewrites, which match stressed names and move phones. For aee
    // the rules give a1 e1, stress makes that a1 e, and the third rewrite turns it into e t a1.
    stress(phones);
    rewrite(phones);
    std::string text;
    for (const auto& phone : phones) text += (text.empty() ? "" : " ") + phone;
    return text;
  }

 private:
  bool has(const std::string& name) const {
    return std::ranges::find(model_.phones, name) != model_.phones.end() || sequences_.contains(name);
  }
  static char mark(const std::string& name) {
    // A digit behind a plus belongs to the name, so "r+1" has no mark.
    if (name.size() >= 2 && name[name.size() - 2] == '+') return 0;
    return name.back() == '1' || name.back() == '2' ? name.back() : 0;
  }

  void stress(std::vector<std::string>& phones) const {
    int primary = -1;
    int secondary = -1;
    // The scan ends once both kinds have been found, so marks after that point stay as they are.
    for (size_t i = 0; i < phones.size() && (primary < 0 || secondary < 0); ++i) {
      if (mark(phones[i]) == '1') {
        if (primary < 0) {
          primary = static_cast<int>(i);
        } else {
          const std::string base = phones[i].substr(0, phones[i].size() - 1);
          // A second primary falls back to its 2 form, then to the plain one, and stays as it is
          // if neither exists. It is not noted as the secondary, so the scan goes on.
          if (has(base + "2")) {
            phones[i] = base + "2";
          } else if (has(base)) {
            phones[i] = base;
          }
        }
      } else if (mark(phones[i]) == '2' && secondary < 0) {
        secondary = static_cast<int>(i);
      }
    }
    if (primary >= 0) return;
    if (secondary >= 0) {
      const std::string promoted = phones[secondary].substr(0, phones[secondary].size() - 1) + "1";
      // Without a 1 form the phone keeps its mark, and no other phone is tried.
      if (has(promoted)) phones[secondary] = promoted;
      return;
    }
    for (auto& phone : phones) {
      if (phone[0] == '.') continue;
      for (const auto& other : allNames()) {
        // The 1 has to follow the phone's own name directly. In k e a, k finds only "ks" and is
        // passed over, and e becomes e1.
        if (other.size() > phone.size() && other.starts_with(phone) && other[phone.size()] == '1') {
          phone = other;
          return;
        }
      }
    }
  }

  std::vector<std::string> allNames() const {
    // Sequences count as names too, so a stressed form may itself be a sequence; plain phones come
    // first and win.
    std::vector<std::string> names = model_.phones;
    for (const auto& [name, phones] : model_.sequences) names.push_back(name);
    return names;
  }

  void rewrite(std::vector<std::string>& phones) const {
    for (const RewriteRule& rule : model_.rewrites) {
      // The size is read again at each step, since a rewrite may change it. After a match k moves
      // on by one, not past the output: k k k becomes k k, because place 2 then sees only a k and
      // the boundary.
      for (size_t k = 0; k + rule.pattern.size() <= phones.size(); ++k) {
        bool matches = true;
        for (size_t m = 0; m < rule.pattern.size() && matches; ++m) {
          matches = std::ranges::any_of(rule.pattern[m], [&](const std::string& member) {
            // A "$" member compares with the phone already matched at that place, counted from the
            // start of the match.
            return member[0] == '$' ? phones[k + std::stoul(member.substr(1))] == phones[k + m]
                                    : member == phones[k + m];
          });
        }
        if (!matches) continue;
        // Collected before the erase, which removes the phones that it copies.
        std::vector<std::string> output;
        for (const auto& element : rule.replacement) {
          output.push_back(element[0] == '$' ? phones[k + std::stoul(element.substr(1))] : element);
        }
        phones.erase(phones.begin() + static_cast<ptrdiff_t>(k),
                     phones.begin() + static_cast<ptrdiff_t>(k + rule.pattern.size()));
        phones.insert(phones.begin() + static_cast<ptrdiff_t>(k), output.begin(), output.end());
      }
    }
    // A rule may have replaced the opening boundary, so it is put back.
    if (phones.front() != ".") phones.insert(phones.begin(), ".");
  }

  PronunModel model_;
  std::map<std::string, std::vector<std::string>> sequences_;
};

TEST(Predictor, RulesAgreeWithAPlainStringRewriter) {
  const PronunModel source = ruleModel();
  const auto model = buildPronunModel(source);
  const auto predictor = pronunCreate(*model, nullptr, nullptr);
  ASSERT_TRUE(predictor);
  const PlainRewriter oracle(source);
  std::mt19937 random(8);
  for (int i = 0; i < 1000; ++i) {
    std::string word;
    const int length = std::uniform_int_distribution(1, 9)(random);
    for (int j = 0; j < length; ++j) word += source.letters[std::uniform_int_distribution<size_t>(0, 10)(random)];
    ASSERT_EQ(predict(*predictor, word), oracle.pronounce(word)) << word;
  }
  // These fixed answers are checked against the predictor alone, so they also catch a mistake that
  // it shares with the oracle.
  const std::pair<const char*, const char*> kCases[] = {
      {"a", ". a1 ."},                // The boundary before it.
      {"sd", ". s t ."},              // Nothing to stress.
      {"oo", ". o1 o ."},             // The first rule that matches wins.
      {"dhooh", ". t a2 o1 o a2 ."},  // A secondary stress first: the primary is still the first.
      {"ooaia", ". o1 o e a ."},      // A second primary, without a '2' form, loses its mark.
      {"ora", ". o1 r+1 a2 a ."},     // '+' before a mark is no stress; the second primary takes its '2' form.
      {"hh", ". a1 a2 ."},            // Only secondaries: the first is promoted.
      {"r", "."},                     // No phone at all.
      {"cea", ". k e1 a ."},          // Stress for the first phone that has a stressed form.
      {"xbbs", ". k s p s ."},        // A sequence.
      {"cx", ". k s ."},              // Rewrites: a set that refers back to the match,
      {"sch", ". sh ."},              // one that shrinks,
      {"aee", ". e t a1 ."},          // one that copies matched phones,
      {"oh", ". p o a1 ."},           // and one that grows.
  };
  for (const auto& [word, expected] : kCases) EXPECT_EQ(predict(*predictor, word), expected) << word;
}

TEST(Predictor, RewritesThatFeedThemselvesEnd) {
  PronunModel source = ruleModel();
  // A rewrite leaves one more s behind the place just done, so the scan finds a match at each step
  // and the phones grow until the predictor gives up. PlainRewriter has no such limit and is not
  // asked here.
  source.rewrites = {{{{"s"}}, {"s", "s"}}};
  const auto model = buildPronunModel(source);
  const auto predictor = pronunCreate(*model, nullptr, nullptr);
  EXPECT_FALSE(predict(*predictor, "s"));
  EXPECT_EQ(predictor->errorKind, PronunError::TooLong);
  EXPECT_EQ(predictor->errorText, "s");
}

TEST(Predictor, DamagedModelsAreRefused) {
  const auto sound = buildPronunModel(ruleModel());
  {
    // Models with and without exceptions must load undamaged first, or the refusals below would
    // prove nothing.
    PronunModel withExceptions = smallModel();
    const auto model = buildPronunModel(withExceptions);
    ASSERT_TRUE(pronunCreate(*model, nullptr, nullptr));
  }
  ASSERT_TRUE(pronunCreate(*sound, nullptr, nullptr));
  const std::function<void(g2pronunC&)> kDamages[] = {
      [](auto& m) { m.phoneName[3] = m.poolSize; },
      [](auto& m) { m.phoneName[1] = m.poolSize - 1; },  // A name without a terminator.
      [](auto& m) { m.seqOffset[0] = m.poolSize + 4; },
      [](auto& m) { m.letterFirstRule[2] = m.letterRuleCount + 1; },
      [](auto& m) { m.letterFirstRule[2] = 0; },
      [](auto& m) { m.rulePattern[0] = m.poolSize; },
      [](auto& m) { m.ruleShape[0] = 0x00FF; },
      [](auto& m) {
        // Points the first letter rule at the highest code and puts 99 into the second sequence.
        // With 15 phones and 2 sequences, 99 is no code of this model.
        m.ruleOutput[0] = static_cast<uint8_t>(m.phoneCount - 1);
        m.pool[m.seqOffset[1] + 1] = 99;
      },
      [](auto& m) { m.rewriteTo[0] = m.rewriteElemCount + 1; },
      [](auto& m) { m.rewriteElem[0] = m.setCount; },
      [](auto& m) { m.rewriteElem[m.rewriteTo[0]] = kRewriteCopiesMatch | 2; },
      [](auto& m) { m.rewriteElem[m.rewriteTo[1]] = m.phoneCount; },
      [](auto& m) { m.setFirst[1] = m.poolSize + 1; },
      [](auto& m) { m.seqCount = static_cast<uint8_t>(m.phoneCount + 1); },
  };
  for (const auto& damage : kDamages) {
    // A fresh copy per entry keeps the damages apart.
    auto copy = cloneRecord(*sound);
    damage(*copy);
    EXPECT_FALSE(pronunCreate(*copy, nullptr, nullptr)) << &damage - kDamages;
    // The last damage changes this count, so the copy gets its old value back before it is
    // released.
    copy->seqCount = sound->seqCount;
  }

  const auto exceptions = buildPronunModel(smallModel());
  const std::function<void(g2pronunC&)> kExceptionDamages[] = {
      [](auto& m) { m.prefixFirstException[5] = m.exceptionCount + 1; },
      [](auto& m) { m.exceptionRest[0] = m.exceptionDataSize; },
      [](auto& m) { m.exceptionEntry[0] = m.exceptionDataSize - 1; },
      [](auto& m) { m.exceptionData[m.exceptionEntry[0] + 1] = 200; },
      [](auto& m) { m.exceptionData[m.exceptionEntry[0] + 2] = 77; },
      [](auto& m) {  // A chain that comes back to its first entry.
        // An entry has two leading bytes, the second giving the length of what follows; behind
        // that comes the offset of the next entry in three bytes, lowest first. An entry at 300 is
        // written as 44, 1, 0. The chain then points back to its own start, and following it would
        // not end.
        const size_t entry = m.exceptionEntry[0];
        m.exceptionData[entry] |= kEntryHasNext;
        const size_t next = entry + 2 + m.exceptionData[entry + 1];
        m.exceptionData[next] = static_cast<uint8_t>(entry);
        m.exceptionData[next + 1] = static_cast<uint8_t>(entry >> 8);
        m.exceptionData[next + 2] = 0;
      },
  };
  for (const auto& damage : kExceptionDamages) {
    auto copy = cloneRecord(*exceptions);
    damage(*copy);
    EXPECT_FALSE(pronunCreate(*copy, nullptr, nullptr)) << "exception " << &damage - kExceptionDamages;
  }
}

}  // namespace
}  // namespace vrn::test
