// The files of the language-model tools: word sections, vocabularies, text and binary count files, KenLM count files,
// plain text and ARPA models.
#include <sstream>

#include "bytes_file.h"
#include "core/base/format.h"
#include "lm/counts/count_readers.h"
#include "lm/counts/merge_counts.h"
#include "lm/katz/katz_trainer.h"
#include "lm/katz/kenlm_counts.h"
#include "lm/models/arpa_reader.h"
#include "lm/models/kn_lm.h"
#include "lm/models/lm_write.h"
#include "support/lm_text.h"
#include "targets.h"
#include "zarn/graph/walk.h"
#include "zarn/loud/arpa.h"

namespace vrn::fuzz {
namespace {

// The literal adds a last NUL after c, so the array holds six words in 21 bytes, each ended by a
// NUL.
constexpr char kVocabulary[] = "<unk>\0<s>\0</s>\0a\0b\0c";

}  // namespace

Complaint lmwords(std::string_view bytes) {
  test::QuietConsole quiet;
  const BytesFile file(bytes);
  const Owned<lm_wordlist> words = wordlist_for_counts_32(0, file.path(), 1, nullptr);
  const Owned<lm_wordlist> vocabulary = wordlist_from_vocab_32(file.path());
  for (const lm_wordlist* list : {words.get(), vocabulary.get()}) {
    // Either reader may refuse the bytes; one list is enough for the input to be accepted below.
    if (!list) continue;
    expect(list->count == list->h.size());
    // Looking up a word's text must lead back to its id. A word listed twice would fail here, as
    // the lookup returns a single id.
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
  // Five leaves room for the 3 words asked for and the two sentence marks.
  expect(words && common && common->count <= 5);
  String ngram;
  String count;
  double value = 0;
  std::istringstream lines{std::string(bytes)};
  // The outputs are reused and not looked at; the call itself is what is tried. c_str() passes no
  // length, so a NUL inside a line ends it early.
  for (std::string line; std::getline(lines, line);) split_count_line(line.c_str(), &ngram, &count, &value, 3);
  // Written files are thrown away here, so only the unigrams can be merged: the higher orders would be read back.
  const char* inputs[] = {file.path(), file.path()};
  // The same file is given twice, so an n-gram that it holds comes from both inputs, under
  // different weights.
  const double weights[] = {1, 3};
  const int merged = merge_count_files(inputs, "/merged", weights, nullptr, 0, 1, 1);
  return merged == 0 ? Complaint{} : Complaint{"not merged"};
}

Complaint kenlm(std::string_view bytes) {
  test::QuietConsole quiet;
  // Gives an order from 1 to 3: a first byte of 7 leaves 1, so the order is 2. The unsigned cast
  // prevents a negative remainder for bytes from 0x80 up.
  const auto order = static_cast<uint16_t>(bytes.empty() ? 1 : 1 + static_cast<uint8_t>(bytes[0]) % 3);
  const BytesFile counts(bytes.empty() ? bytes : bytes.substr(1));
  // The size is passed because a view made from the pointer alone would end at the NUL after
  // <unk>.
  const BytesFile vocabulary({kVocabulary, sizeof kVocabulary});
  const bool full = zarn_convert_kenlm_counts(counts.path(), "/full", vocabulary.path(), order);
  const bool simple = zarn_convert_kenlm_counts_simple(counts.path(), "/simple", vocabulary.path(), order);
  zarn_lm_error err;
  const uint16_t minCounts[] = {0, 2, 1};
  zarn_split_kenlm_counts(counts.path(), "/split", "txt", order, vocabulary.path(), nullptr, 2, minCounts, 3, 1, 1,
                          &err);
  // True stands for failure here: the simple conversion must return it exactly when the split
  // reports an error. The input is refused only if both conversions return true.
  expect(simple == (err.code != 0));
  return full && simple ? Complaint{err.text.c_str()} : Complaint{};
}

Complaint counts(std::string_view input) {
  test::QuietConsole quiet;
  // The first byte gives the order and whether the file is binary.
  const uint8_t head = input.empty() ? 0 : static_cast<uint8_t>(input[0]);
  // The order uses the remainder and the format uses bit 2, so a head of 5 means order 3 and a
  // binary file.
  const auto order = static_cast<uint16_t>(1 + head % 3);
  const uint8_t binary = (head & 4) ? 1 : 0;
  const std::string_view body = input.empty() ? input : input.substr(1);
  const BytesFile file(body);
  const float cutoffs[] = {0, 1, 0};
  constexpr uint32_t kRoom = 256;  // Words; a file with more is refused.
  Owned<zarn_kn_lm> kn = zarn_kn_lm_new(order, kRoom, file.path(), binary, nullptr);
  Owned<katzTrainer> katz =
      new_katzTrainer_32_counts(order, kRoom, file.path(), binary, nullptr, nullptr, nullptr, 1, 1, 0, 1, 1);
  if (!kn && !katz) return "no words";
  Owned<ngram_record> slot;
  zarn_lm_error err;
  // Serves both trainers through void*, so the caller must pass the smoothing that fits the
  // trainer's type. The record slot is shared by the calls and carries over from the first trainer
  // to the second.
  const auto read = [&](void* trainer, uint8_t smoothing) {
    if (binary) {
      read_binary_counts_file(file.path(), trainer, &slot, cutoffs, 3, smoothing, 0);
      return;
    }
    std::istringstream lines{std::string(body)};
    for (std::string line; std::getline(lines, line);) {
      zarn_lm_add_count_kn(trainer, line.c_str(), &slot, cutoffs, 3, smoothing, 1, &err);
    }
  };
  if (kn) {
    read(kn.get(), kSmoothKneserNey);
    zarn_lm_write(kn.get(), nullptr, kKneserNeyModel, &err);
  }
  if (katz) {
    read(katz.get(), kSmoothKatz);
    zarn_lm_write(katz.get(), nullptr, kKatzModel, &err);
  }
  // The same bytes as plain text, a sentence a line or a piece between NULs.
  uint64_t lines = 0;
  const Owned<lm_wordlist> sentences = wordlist_from_lines_32(file.path(), 0, "<s>", "</s>", nullptr, &lines);
  const Owned<lm_wordlist> pieces = wordlist_from_text_32(file.path(), 0, nullptr, nullptr, nullptr, &lines, '\0');
  // The input is one byte longer than the file unless it is empty, so a file of two newlines may
  // count as up to 3 lines.
  expect(count_text_lines(file.path()) <= input.size());
  return {};
}

Complaint arpa(std::string_view bytes) {
  test::QuietConsole quiet;
  const BytesFile file(bytes);
  zarn_lm_error err;
  const RcPtr<dynatrans> fst = zarn_lm_read_arpa(file.path(), 1, 1, nullptr, nullptr, &err);
  // A model and an error exclude each other, and one of them must be there.
  expect(!fst == (err.code != 0));
  zarn_lm_arpa_unigram_count(file.path());
  // The same text as a LOUD transducer.
  zarn_lm_error loudErr;
  // Reports into its own error record, because err still has to supply the complaint at the end.
  if (const RcPtr<loudertrans> loud = zarn_loud_from_arpa(file.path(), nullptr, 8, &loudErr)) {
    // The cap bounds the time that one input can take, however many states it makes.
    for (uint32_t state = 0; state < std::min<uint32_t>(loud->numStates(), 200); ++state) {
      for (const uint32_t arc : zarn_arcs_out(*loud, state)) {
        expect(zarn_arc_ilabel_text(*loud, arc) != nullptr);
        zarn_arc_weight(*loud, arc);
        zarn_arc_next_state(*loud, arc);
      }
    }
  } else {
    expect(loudErr.code != 0);
  }
  return fst ? Complaint{} : Complaint{err.text.c_str()};
}

}  // namespace vrn::fuzz
