// The models of the NLU filters: CRF++ taggers, fastText classifiers and the vocabularies of the BERT filter. Each
// input holds the model, after a four-byte length, and then the text that it is run on.
#include <exception>

#include "core/stream/memory_streams.h"
#include "nlu/bert/word_pieces.h"
#include "nlu/crf/crf_model.h"
#include "nlu/fasttext/intent_model.h"
#include "targets.h"

namespace vrn::fuzz {
namespace {

constexpr size_t kLengthBytes = 4;

struct ModelAndText {
  std::string_view model;
  std::string_view text;
};

// The length is big-endian; one that reaches past the end leaves no text.
ModelAndText split(std::string_view bytes) {
  if (bytes.size() < kLengthBytes) return {{}, bytes};
  uint64_t length = 0;
  for (size_t i = 0; i < kLengthBytes; ++i) length = length << 8 | static_cast<uint8_t>(bytes[i]);
  const std::string_view rest = bytes.substr(kLengthBytes);
  const size_t cut = std::min<uint64_t>(length, rest.size());
  return {rest.substr(0, cut), rest.substr(cut)};
}

std::span<const uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The words of a text, one a line.
Vector<std::string_view> linesOf(std::string_view text) {
  Vector<std::string_view> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

template <typename Vocabulary>
void tokenizeWith(const Vocabulary& vocabulary, std::string_view text) {
  const Vector<std::string_view> words = linesOf(text);
  bert::TokenInput input(24);
  for (size_t first = 0; first < std::min<size_t>(words.size(), 4); ++first) {
    bert::buildInput(vocabulary, {.cls = 1, .sep = 2, .unknown = 3}, words, first, input);
    expect(input.count >= 1 && input.count <= input.width() && input.wordsTaken <= words.size() - first);
  }
}

// Whole words: a u32 word count, that many words each ended by a NUL, then the start and token arrays of int32,
// half the rest each.
Complaint wholeWords(std::string_view stored, std::string_view text) {
  if (stored.size() < 4) return "too short";
  uint32_t count = 0;
  for (size_t i = 0; i < 4; ++i) count |= uint32_t{static_cast<uint8_t>(stored[i])} << (8 * i);
  size_t at = 4;
  Vector<std::string_view> words;
  for (uint32_t w = 0; w < count && at < stored.size(); ++w) {
    const size_t end = std::min(stored.find('\0', at), stored.size());
    words.push_back(stored.substr(at, end - at));
    at = end + 1;
  }
  const std::string_view arrays = at < stored.size() ? stored.substr(at) : std::string_view{};
  Vector<int32_t> values(arrays.size() / sizeof(int32_t));
  if (!values.empty()) std::memcpy(values.data(), arrays.data(), values.size() * sizeof(int32_t));
  const std::span<const int32_t> all(values);
  String why;
  const Owned<bert::WholeWordVocabulary> vocabulary =
      bert::WholeWordVocabulary::make(std::move(words), all.first(all.size() / 2), all.subspan(all.size() / 2), why);
  if (!vocabulary) {
    expect(!why.empty());
    return std::string(why);
  }
  tokenizeWith(*vocabulary, text);
  return {};
}

}  // namespace

Complaint crf(std::string_view bytes) {
  const ModelAndText input = split(bytes);
  std::string error;
  const std::unique_ptr<crf::Model> model = crf::Model::fromBytes(bytesOf(input.model), error);
  if (!model) {
    expect(!error.empty());
    return error;
  }
  crf::Tagger tagger(*model);
  if (!tagger.parse(input.text)) return tagger.error();
  for (size_t token = 0; token < tagger.size(); ++token) {
    expect(tagger.y(token) < model->labelCount());
    // Costs of damaged models may be so large that a probability of one comes out a little above it.
    expect(!(tagger.prob(token) < 0));
  }
  return {};
}

Complaint fasttext(std::string_view bytes) {
  const ModelAndText input = split(bytes);
  const std::unique_ptr<nlu::IntentModel> model = nlu::IntentModel::fromBytes(bytesOf(input.model));
  if (!model) return "not a classifier";
  try {
    const auto best = model->predict(input.text, 0);
    // The library adds 1e-5 to a probability before it takes the logarithm.
    expect(!best || (best->probability >= 0 && best->probability <= 1 + 1e-5F));
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

Complaint bert(std::string_view bytes) {
  // The first byte chooses the vocabulary.
  const ModelAndText input = split(bytes.empty() ? bytes : bytes.substr(1));
  if (!bytes.empty() && (bytes[0] & 1)) return wholeWords(input.model, input.text);
  const RcPtr<ByteStream> stream = streamFromString(input.model);
  String why;
  const Owned<bert::WordPieceTable> table = bert::WordPieceTable::read(*stream, why);
  if (!table) {
    expect(!why.empty());
    return std::string(why);
  }
  tokenizeWith(*table, input.text);
  return {};
}

}  // namespace vrn::fuzz
