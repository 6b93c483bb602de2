#include "nlu/crf/crf_model.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <sstream>

#include "support/paths.h"

namespace vrn::test {
namespace {

std::string dataFile(const std::string& name) { return readFile(sourcePath("tests/nlu/data/" + name)); }

std::span<const uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::unique_ptr<crf::Model> load(const std::string& bytes) {
  std::string error;
  std::unique_ptr<crf::Model> model = crf::Model::fromBytes(bytesOf(bytes), error);
  EXPECT_NE(model == nullptr, error.empty());
  return model;
}

std::vector<std::string> split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, separator);) fields.push_back(field);
  return fields;
}

// The probe's report of the C interface over each sentence: the text, then per token its index, text, tag, marginal,
// emission cost and the marginal in units of 2^-28.
struct Probed {
  std::string text;
  std::vector<std::vector<std::string>> tokens;
};

std::vector<Probed> probed(const std::string& name) {
  std::vector<Probed> sentences;
  std::istringstream in(dataFile(name));
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("text ")) {
      sentences.push_back({line.substr(line.find(": ") + 2), {}});
    } else if (!line.starts_with("size ")) {
      sentences.back().tokens.push_back(split(line, '\t'));
    }
  }
  return sentences;
}

std::string linesOf(const std::string& text) {
  std::string lines = text;
  for (char& c : lines) c = c == ' ' ? '\n' : c;
  return lines;
}

TEST(CrfModel, FindsEveryFeatureOfTheTextFormWithItsWeights) {
  const auto model = load(dataFile("model"));
  ASSERT_TRUE(model);
  EXPECT_EQ(model->columns(), 1u);
  ASSERT_EQ(model->labelCount(), 8u);
  EXPECT_EQ(model->label(0), "B-CITY");
  EXPECT_EQ(model->label(7), "O");
  EXPECT_EQ(model->templates().size(), 8u);

  // The text form: a header, the labels, the templates, then "id feature" lines and the weights, each block ending in
  // an empty line.
  std::istringstream text(dataFile("model.txt"));
  std::string line;
  for (int blank = 0; blank < 3 && std::getline(text, line);) blank += line.empty();
  size_t features = 0;
  while (std::getline(text, line) && !line.empty()) {
    const size_t blank = line.find(' ');
    ASSERT_EQ(model->find(line.substr(blank + 1)), std::stoll(line.substr(0, blank))) << line;
    ++features;
  }
  EXPECT_EQ(features, 1707u);
  EXPECT_EQ(model->find("U02:no-such-word"), -1);
  EXPECT_EQ(model->find(""), -1);
  size_t weight = 0;
  while (std::getline(text, line)) {
    ASSERT_LT(weight, model->weights().size());
    ASSERT_EQ(model->weights()[weight], float(std::strtod(line.c_str(), nullptr))) << weight;
    ++weight;
  }
  EXPECT_EQ(weight, model->weights().size());
}

TEST(CrfModel, RefusesTheTextFormAndCutOrWrongHeaders) {
  EXPECT_FALSE(load(dataFile("model.txt")));
  EXPECT_FALSE(load(""));
  std::string model = dataFile("model");
  EXPECT_FALSE(load(model + '\0'));
  model[0] = 101;  // The version.
  EXPECT_FALSE(load(model));
}

// crf_test -v2 on the token column alone: the tag, then every label's marginal, to six decimals.
TEST(CrfTagger, TagsAndMarginalsEqualTheToolsOnEveryToken) {
  const auto model = load(dataFile("model"));
  ASSERT_TRUE(model);
  crf::Tagger tagger(*model);
  std::istringstream expected(dataFile("test-tokens.v2.txt"));
  std::istringstream sentences(dataFile("test-tokens.data"));
  std::string sentence;
  size_t tokens = 0;
  for (std::string line; std::getline(sentences, line);) {
    if (!line.empty()) {
      sentence += line + "\n";
      continue;
    }
    ASSERT_TRUE(tagger.parse(sentence)) << tagger.error();
    std::string row;
    std::getline(expected, row);
    ASSERT_TRUE(row.starts_with("# ")) << row;
    for (size_t k = 0; k < tagger.size(); ++k, ++tokens) {
      std::getline(expected, row);
      const std::vector<std::string> fields = split(row, '\t');
      ASSERT_EQ(fields.size(), 2 + model->labelCount()) << row;
      EXPECT_EQ(fields[0], tagger.x(k, 0));
      EXPECT_EQ(fields[1].substr(0, fields[1].find('/')), tagger.y2(k)) << row;
      for (size_t y = 0; y < model->labelCount(); ++y) {
        const std::string& cell = fields[2 + y];
        EXPECT_EQ(cell.substr(0, cell.find('/')), model->label(y));
        EXPECT_NEAR(std::stod(cell.substr(cell.find('/') + 1)), tagger.marginal(k, y), 5.1e-7) << row;
      }
    }
    std::getline(expected, row);  // The empty line after the sentence.
    sentence.clear();
  }
  EXPECT_EQ(tokens, 472u);
}

// Through the tool's C interface at verbosity 1: the marginal of the best tag and its emission cost, to 17 digits.
TEST(CrfTagger, ProbabilitiesAndCostsEqualTheLibrarysToTheLastDigits) {
  for (const char* name : {"model", "model-bioes"}) {
    const auto model = load(dataFile(name));
    ASSERT_TRUE(model);
    crf::Tagger tagger(*model);
    const bool marginals = std::string(name) == "model";  // The other report was taken at verbosity 0.
    for (const Probed& sentence : probed(marginals ? "api-v1.txt" : "api-bioes.txt")) {
      ASSERT_TRUE(tagger.parse(linesOf(sentence.text)));
      ASSERT_EQ(tagger.size(), sentence.tokens.size()) << sentence.text;
      for (size_t k = 0; k < tagger.size(); ++k) {
        const std::vector<std::string>& token = sentence.tokens[k];
        EXPECT_EQ(tagger.x(k, 0), token[1]);
        EXPECT_EQ(tagger.y2(k), token[2]) << sentence.text;
        EXPECT_NEAR(tagger.emissionCost(k, tagger.y(k)), std::stod(token[4]), 1e-12);
        if (!marginals) continue;
        EXPECT_NEAR(tagger.prob(k), std::stod(token[3]), 1e-9);
        EXPECT_EQ(int(tagger.prob(k) * 268435456.0), std::stoi(token[5]));
      }
    }
  }
}

TEST(CrfTagger, NeedsEveryColumnOfTheModelAndStopsAtAnEmptyLine) {
  const auto shape = load(dataFile("model-shape"));
  ASSERT_TRUE(shape);
  crf::Tagger tagger(*shape);
  EXPECT_FALSE(tagger.parse("fly\nto\n"));
  EXPECT_EQ(tagger.error(), "token 1 has 1 columns, and the model reads 2");
  ASSERT_TRUE(tagger.parse("fly\tword\nto\tword\nparis\tword\n"));
  EXPECT_EQ(tagger.y2(2), "B-CITY");
  EXPECT_EQ(tagger.x(2, 0), "paris");

  const auto model = load(dataFile("model"));
  crf::Tagger plain(*model);
  ASSERT_TRUE(plain.parse("book\ntwo\n\ntickets\n"));
  EXPECT_EQ(plain.size(), 2u);
  ASSERT_TRUE(plain.parse(""));
  EXPECT_EQ(plain.size(), 0u);
}

// Every cut of a model, and a change of every byte of its head and of a spread of the rest, is refused or still tags
// within bounds (the address sanitizer watches the reads).
TEST(CrfModel, DamagedModelsAreRefusedOrTagSafely) {
  const std::string model = dataFile("model");
  for (size_t size = 0; size < model.size(); ++size) {
    std::string error;
    ASSERT_FALSE(crf::Model::fromBytes(bytesOf(model).first(size), error)) << size;
  }
  const std::string text = "i\nneed\na\nflight\nfrom\nsalt\nlake\ncity\nto\nnew\nyork\non\nfriday\n";
  size_t loaded = 0;
  for (size_t at = 0; at < model.size(); at += at < 4096 ? 1 : 61) {
    for (const uint8_t change : {0x01, 0x80, 0xFF}) {
      std::string damaged = model;
      damaged[at] = char(uint8_t(damaged[at]) ^ change);
      std::string error;
      const auto read = crf::Model::fromBytes(bytesOf(damaged), error);
      if (!read) continue;
      ++loaded;
      crf::Tagger tagger(*read);
      if (!tagger.parse(text)) continue;
      for (size_t k = 0; k < tagger.size(); ++k) ASSERT_LT(tagger.y(k), read->labelCount());
    }
  }
  EXPECT_GT(loaded, 0u);
}

// A model of the given labels and templates whose index holds no feature, with one weight a label.
std::string modelOf(size_t labels, const std::string& templates) {
  std::string bytes;
  const auto u32 = [&](uint64_t value) {
    for (int shift = 0; shift < 32; shift += 8) bytes += char(value >> shift & 0xFF);
  };
  const std::string labelBlock = [&] {
    std::string block;
    for (size_t y = 0; y < labels; ++y) block += "L" + std::to_string(y) + '\0';
    return block;
  }();
  u32(100);
  u32(0);
  u32(0);  // The cost factor, 1.0.
  u32(0x3FF00000);
  u32(labels);
  u32(1);
  u32(8);
  u32(labelBlock.size());
  bytes += labelBlock;
  u32(templates.size());
  bytes += templates;
  u32(1);  // The index: one unit, under which no text lies.
  u32(0);
  for (size_t y = 0; y < labels; ++y) u32(0);
  return bytes;
}

// Tagging takes room for every pair of labels at every token; a model must pay for that room with its own size.
TEST(CrfModel, ManyLabelsCostNoMoreThanTheirWeights) {
  const auto unigrams = load(modelOf(65535, std::string("U00:%x[0,0]") + '\0'));
  ASSERT_TRUE(unigrams);
  crf::Tagger tagger(*unigrams);
  ASSERT_TRUE(tagger.parse("one\ntwo\n"));
  EXPECT_EQ(tagger.y2(1), "L0");
  EXPECT_NEAR(tagger.prob(1), 1.0 / 65535, 1e-12);

  std::string error;
  EXPECT_FALSE(crf::Model::fromBytes(bytesOf(modelOf(65535, std::string("B") + '\0')), error));
  EXPECT_EQ(error, "the weights cannot hold the 65535 labels' pairs");
  EXPECT_TRUE(load(modelOf(3, std::string("B") + '\0')) == nullptr);
}

}  // namespace
}  // namespace vrn::test
