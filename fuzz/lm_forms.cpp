// The files of the language-model tools: word sections, vocabularies, text count files, KenLM count files and ARPA
// models.
#include <sys/mman.h>
#include <unistd.h>

#include <sstream>

#include "core/base/format.h"
#include "lm/counts/merge_counts.h"
#include "lm/katz/kenlm_counts.h"
#include "lm/models/arpa_reader.h"
#include "support/lm_text.h"
#include "targets.h"

namespace vrn::fuzz {
namespace {

// The bytes as a file that the tools open by name.
class BytesFile {
 public:
  explicit BytesFile(std::string_view bytes) : file_(memfd_create("lm", 0)) {
    expect(file_ >= 0 && write(file_, bytes.data(), bytes.size()) == std::ssize(bytes));
    path_ = format("/proc/self/fd/%i", file_);
  }
  ~BytesFile() { close(file_); }
  BytesFile(const BytesFile&) = delete;
  BytesFile& operator=(const BytesFile&) = delete;

  const char* path() const { return path_.c_str(); }

 private:
  int file_;
  String path_;
};

constexpr char kVocabulary[] = "<unk>\0<s>\0</s>\0a\0b\0c";

}  // namespace

Complaint lmwords(std::string_view bytes) {
  test::QuietConsole quiet;
  const BytesFile file(bytes);
  const Owned<lm_wordlist> words = wordlist_for_counts_32(0, file.path(), 1, nullptr);
  const Owned<lm_wordlist> vocabulary = wordlist_from_vocab_32(file.path());
  for (const lm_wordlist* list : {words.get(), vocabulary.get()}) {
    if (!list) continue;
    expect(list->count == list->h.size());
    for (uint32_t id = 0; id < list->count; ++id) expect(wordlist_find_32(list, list->word(id)) == id);
  }
  return words || vocabulary ? Complaint{} : Complaint{"no word list"};
}

Complaint lmtext(std::string_view bytes) {
  test::QuietConsole quiet;
  const BytesFile file(bytes);
  const Owned<lm_wordlist> words = wordlist_from_text_counts_32(file.path(), 0);
  const Owned<lm_wordlist> common =
      get_unique_words_most_common(file.path(), file.path(), 3, "<s>", "</s>", nullptr, nullptr);
  expect(words && common && common->count <= 5);
  String ngram;
  String count;
  double value = 0;
  std::istringstream lines{std::string(bytes)};
  for (std::string line; std::getline(lines, line);) split_count_line(line.c_str(), &ngram, &count, &value, 3);
  // Written files are thrown away here, so only the unigrams can be merged: the higher orders would be read back.
  const char* inputs[] = {file.path(), file.path()};
  const double weights[] = {1, 3};
  const int merged = merge_count_files(inputs, "/merged", weights, nullptr, 0, 1, 1);
  return merged == 0 ? Complaint{} : Complaint{"not merged"};
}

Complaint kenlm(std::string_view bytes) {
  test::QuietConsole quiet;
  const auto order = static_cast<uint16_t>(bytes.empty() ? 1 : 1 + static_cast<uint8_t>(bytes[0]) % 3);
  const BytesFile counts(bytes.empty() ? bytes : bytes.substr(1));
  const BytesFile vocabulary({kVocabulary, sizeof kVocabulary});
  const bool full = zarn_convert_kenlm_counts(counts.path(), "/full", vocabulary.path(), order);
  const bool simple = zarn_convert_kenlm_counts_simple(counts.path(), "/simple", vocabulary.path(), order);
  zarn_lm_error err;
  const uint16_t minCounts[] = {0, 2, 1};
  zarn_split_kenlm_counts(counts.path(), "/split", "txt", order, vocabulary.path(), nullptr, 2, minCounts, 3, 1, 1,
                          &err);
  expect(simple == (err.code != 0));
  return full && simple ? Complaint{err.text.c_str()} : Complaint{};
}

Complaint arpa(std::string_view bytes) {
  test::QuietConsole quiet;
  const BytesFile file(bytes);
  zarn_lm_error err;
  const RcPtr<dynatrans> fst = zarn_lm_read_arpa(file.path(), 1, 1, nullptr, nullptr, &err);
  expect(!fst == (err.code != 0));
  zarn_lm_arpa_unigram_count(file.path());
  return fst ? Complaint{} : Complaint{err.text.c_str()};
}

}  // namespace vrn::fuzz
