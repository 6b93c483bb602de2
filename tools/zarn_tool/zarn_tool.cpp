// zarn-tool: transducer files from the command line, for comparing the library with other tools.
//
//   zarn-tool copy [-b BITS] IN OUT
//   zarn-tool nano [-w BITS] IN OUT
//   zarn-tool arpa [-w BITS] IN OUT
//   zarn-tool compose A B OUT
//   zarn-tool determinize|rmepsilon|minimize|push|reverse IN OUT
//   zarn-tool classes MAIN ~NAME=FILE... OUT
//   zarn-tool count -n ORDER TEXT COUNTS
//   zarn-tool merge COUNTS... OUT
//   zarn-tool katz -n ORDER [-k CUTOFF] TEXT ARPA
//   zarn-tool kn -n ORDER TEXT ARPA
//   zarn-tool kenlm -n ORDER COUNTS VOCAB OUT
//   zarn-tool grammar -n ORDER SPEC OUT
//   zarn-tool sentences [-c COUNT] [-s SEED] LM OUT
//
// copy reads IN by its extension (".att" AT&T text, ".dot" graph text, else a stream file) and writes OUT by its own,
// text with BITS weight bits (6 unless given). nano reads IN the same way, converts it to a nano transducer with BITS
// bits for each weight (8 unless given), and writes that by the extension of OUT. arpa builds a LOUD transducer from
// the ARPA language model IN with BITS bits for each weight (16 unless given) and writes its stream form to OUT. A
// failure prints the texts of its code and exits with status 1. compose reads B over A's output table
// and writes the composition; the others write what the operation of their name makes of IN, determinize with a weight
// quantum of 1/1024; determinize and minimize write nothing for a transducer that has no deterministic form. classes
// makes a class transducer over MAIN whose class ~NAME is the transducer in FILE, and writes it by the extension of OUT
// (AT&T text shows it flattened); a class file that uses "~" labels itself becomes a class transducer, whose classes
// are the others given.
//
// The language-model commands read a text of one sentence a line, each counted between "<s>" and "</s>". count writes
// the text's n-gram counts of orders 1..ORDER as a count file, merge adds up count files into one, katz and kn write a
// trained back-off model as ARPA text (katz with its automatic cut-offs unless one is given for every order), kenlm
// turns KenLM's binary count file of order ORDER over its vocabulary file into a count file, grammar builds a
// Kneser-Ney language-model transducer of a grammar specification, and sentences writes COUNT (10) random sentences
// of a language-model transducer, seeded with SEED (1). The trainers' trace lines are printed with -v before the
// command.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/console.h"
#include "core/base/heap.h"
#include "core/stream/file_streams.h"
#include "lm/counts/merge_counts.h"
#include "lm/grammars/grammar_to_lm.h"
#include "lm/grammars/zarn_sentences.h"
#include "lm/katz/katz_trainer.h"
#include "lm/katz/katz_writer.h"
#include "lm/katz/kenlm_counts.h"
#include "lm/models/kn_lm.h"
#include "lm/models/lm_builder.h"
#include "lm/models/lm_write.h"
#include "lm/words/lm_files.h"
#include "lm/words/trace_text.h"
#include "lm/words/word_list.h"
#include "replaced_file/replaced_file.h"
#include "zarn/base/memory_guard.h"
#include "zarn/classes/classtrans.h"
#include "zarn/compose/compose.h"
#include "zarn/compose/fcomptrans.h"
#include "zarn/graph/operations.h"
#include "zarn/graph/walk.h"
#include "zarn/io/zarn_io.h"
#include "zarn/loud/arpa.h"
#include "zarn/nano/nanotrans.h"
#include "zarn/optimize/determinize.h"
#include "zarn/optimize/minimize.h"
#include "zarn/optimize/push.h"
#include "zarn/optimize/reverse.h"
#include "zarn/text/att_text.h"

namespace vrn {
namespace {

constexpr int kDefaultBits = 6;
constexpr int kDefaultWeightBits = 8;
constexpr int kDefaultModelBits = 16;
constexpr uint16_t kMaxLmOrder = 10;  // The count and Katz commands'.
constexpr uint16_t kMaxKnOrder = 3;
constexpr const char* kUsage =
    "usage: zarn-tool copy [-b BITS] IN OUT\n"
    "       zarn-tool nano [-w BITS] IN OUT\n"
    "       zarn-tool arpa [-w BITS] IN OUT\n"
    "       zarn-tool compose A B OUT\n"
    "       zarn-tool determinize|rmepsilon|minimize|push|reverse IN OUT\n"
    "       zarn-tool classes MAIN ~NAME=FILE... OUT\n"
    "       zarn-tool [-v] count -n ORDER TEXT COUNTS\n"
    "       zarn-tool [-v] merge COUNTS... OUT\n"
    "       zarn-tool [-v] katz -n ORDER [-k CUTOFF] TEXT ARPA\n"
    "       zarn-tool [-v] kn -n ORDER TEXT ARPA\n"
    "       zarn-tool [-v] kenlm -n ORDER COUNTS VOCAB OUT\n"
    "       zarn-tool [-v] grammar -n ORDER SPEC OUT\n"
    "       zarn-tool [-v] sentences [-c COUNT] [-s SEED] LM OUT\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Prints the texts of the code, then the detail where there is one: the account of a reader that could not take the
// file (the line of a text file, or what else a stream file holds), the path of a class loop and why a transducer is
// not determinizable.
int failure(ZarnError error, std::string_view detail = {}) {
  const ZarnCode code = zarnCode(error);
  if ((code & kZarnComponentMask) != 0) std::fprintf(stderr, "%s ", zarn_error_component_text(code));
  std::fprintf(stderr, "%s\n", zarn_error_kind_text(code));
  if (!detail.empty()) std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size()), detail.data());
  return 1;
}

// A file by its extension; a reader that answers no transducer fails with BadData.
ZarnOr<TransPtr> readAny(const char* name, zarn_symtab* inputs = nullptr) {
  const std::string_view extension = zarn_file_extension(name);
  ZarnOr<TransPtr> read = extension == "att"   ? zarnAnswerAs<TransPtr>(readAttFile(name, inputs, nullptr))
                          : extension == "dot" ? zarnAnswerAs<TransPtr>(readDotFile(name, inputs, nullptr))
                                               : readFile(name, inputs, nullptr, 0);
  if (read.ok() && !*read) return zarnError(ZarnKind::BadData);
  return read;
}

// Reads a file, or prints why it cannot and answers null.
TransPtr readOrSay(const char* name, int& status, zarn_symtab* inputs = nullptr) {
  ZarnOr<TransPtr> read = readAny(name, inputs);
  if (!read.ok()) {
    status = failure(read.status().code(), read.status().message());
    return nullptr;
  }
  return std::move(*read);
}

// Writes `name` beside it first, so that a write that fails or is cut off leaves a file that was there as it was.
// `write` writes the transducer to the path it is given. A failure prints why, and answers the program's status.
template <typename Write>
int writeBeside(const char* name, Write write) {
  try {
    ReplacedFile file(name);
    if (const ZarnStatus written = write(file.path().c_str()); !written.ok()) {
      return failure(written.code(), written.message());
    }
    file.commit();
    return 0;
  } catch (const std::runtime_error& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}

// By the extension of `name`: text with `bits` weight bits, or else the stream form.
int writeAny(zarn_trans& t, const char* name, int bits) {
  const std::string_view extension = zarn_file_extension(name);
  return writeBeside(name, [&](const char* path) {
    if (extension == "att") return writeAttFile(t, bits, path, true);
    if (extension == "dot") return writeDotFile(t, bits, path);
    return writeFile(t, path, true);
  });
}

// An optional "FLAG BITS" before IN and OUT: false for arguments that are not so.
bool bitsOption(int argc, char** argv, const char* flag, int& bits, int& next) {
  next = 0;
  if (argc == 4 && std::strcmp(argv[0], flag) == 0) {
    const std::string_view text = argv[1];
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), bits);
    if (error != std::errc{} || stop != text.data() + text.size() || bits < 0) return false;
    next = 2;
  }
  return argc - next == 2;
}

int nano(int argc, char** argv) {
  int bits = kDefaultWeightBits;
  int next = 0;
  if (!bitsOption(argc, argv, "-w", bits, next)) return usage();
  int status = 0;
  const TransPtr t = readOrSay(argv[next], status);
  if (!t) return status;
  const ZarnOr<RcPtr<nanotrans>> converted = toNano(*t, bits, nullptr, nullptr);
  if (!converted.ok()) return failure(converted.status().code(), converted.status().message());
  return writeAny(**converted, argv[next + 1], kDefaultBits);
}

int arpa(int argc, char** argv) {
  int bits = kDefaultModelBits;
  int next = 0;
  if (!bitsOption(argc, argv, "-w", bits, next) || bits < 1 || bits > 32) return usage();
  zarn_lm_error error;
  const RcPtr<loudertrans> t = zarn_loud_from_arpa(argv[next], nullptr, static_cast<uint32_t>(bits), &error);
  if (!t) {
    std::fprintf(stderr, "%s\n", error.text.c_str());
    return 1;
  }
  return writeBeside(argv[next + 1], [&](const char* path) { return writeFile(*t, path, false); });
}

int copy(int argc, char** argv) {
  int bits = kDefaultBits;
  int next = 0;
  if (!bitsOption(argc, argv, "-b", bits, next)) return usage();
  int status = 0;
  const TransPtr t = readOrSay(argv[next], status);
  if (!t) return status;
  return writeAny(*t, argv[next + 1], bits);
}

// A composition or a determinized view keeps what it makes in a dynamic transducer, which, once every state is made
// in the order that a copy's walk makes them, holds what the copy would: the same states, marks, final parts and arcs,
// with each state's arcs in the same relative order (made together in both), so that they sort alike. Other kinds are
// copied.
RcPtr<dynatrans> madeResult(const zarn_trans& t) {
  const bool composition = t.kind() == TransKind::Composition;
  if (!composition && t.kind() != TransKind::Determinized) return zarn_copy_shared_symbols(t);
  const zarn_trans& made =
      composition ? static_cast<const fcomptrans&>(t).result() : static_cast<const detrans&>(t).result();
  // A buffered composition hands each state out once, and is copied.
  if (made.kind() != TransKind::Dynamic) return zarn_copy_shared_symbols(t);
  zarn_visit_arcs(t, [](const zarn_trans& view, uint32_t, uint32_t, uint32_t to) { zarn_is_start(view, to); });
  // The view is let go by its only holder, the caller, before anything is written.
  return RcPtr<dynatrans>(&const_cast<dynatrans&>(static_cast<const dynatrans&>(made)));
}

// What a lazy result shows, as a dynamic transducer that every writer takes. A determinized view that had to stop
// part way is a failure, and nothing is written; so is one for which memory runs out while it is made. The result, and
// what it holds, is let go once it is copied, so that the largest results need room for two forms at a time rather
// than three.
int writeResult(TransPtr t, const char* name) {
  RcPtr<dynatrans> copy;
  const ZarnStatus copied = zarnGuarded(ZarnComponent::Dynatrans, [&] {
    copy = madeResult(*t);
    return ZarnStatus();
  });
  if (const ZarnStatus stopped = zarn_determinize_status(*t); !stopped.ok()) {
    return failure(stopped.code(), stopped.message());
  }
  if (!copied.ok()) return failure(copied.code(), copied.message());
  t = nullptr;
  return writeAny(*copy, name, kDefaultBits);
}

int compose(int argc, char** argv) {
  if (argc != 3) return usage();
  int status = 0;
  TransPtr a = readOrSay(argv[0], status);
  if (!a) return status;
  TransPtr b = readOrSay(argv[1], status, zarn_output_symbols(*a));
  if (!b) return status;
  ZarnOr<TransPtr> composed = composeTrans(*a, *b);
  if (!composed.ok()) return failure(composed.status().code(), composed.status().message());
  // The composition holds its operands.
  a = nullptr;
  b = nullptr;
  return writeResult(std::move(*composed), argv[2]);
}

int transform(std::string_view operation, int argc, char** argv) {
  if (argc != 2) return usage();
  int status = 0;
  TransPtr in = readOrSay(argv[0], status);
  if (!in) return status;
  if (operation == "determinize") {
    // The view holds its operand.
    TransPtr view = zarn_determinize(*in, kDefaultQuantum);
    in = nullptr;
    return writeResult(std::move(view), argv[1]);
  }
  if (operation == "minimize") return writeResult(zarn_minimize(*in), argv[1]);
  if (operation == "reverse") {
    ZarnOr<RcPtr<dynatrans>> reversed = reversedCopy(*in);
    if (!reversed.ok()) return failure(reversed.status().code(), reversed.status().message());
    return writeResult(std::move(*reversed), argv[1]);
  }
  RcPtr<dynatrans> copy;
  ZarnStatus done = zarnGuarded(ZarnComponent::Dynatrans, [&] {
    copy = zarn_copy_shared_symbols(*in);
    return ZarnStatus();
  });
  if (done.ok() && operation == "rmepsilon") done = zarnError(zarn_remove_epsilons(*copy));
  if (done.ok() && operation == "push") done = pushWeights(*copy);
  if (!done.ok()) return failure(done.code(), done.message());
  return writeResult(copy, argv[1]);
}

int classes(int argc, char** argv) {
  if (argc < 2) return usage();
  int status = 0;
  const TransPtr main = readOrSay(argv[0], status);
  if (!main) return status;
  const RcPtr<classtrans2> ct = zarn_classtrans2_new();
  if (const ZarnStatus set = setMainNetwork(ct.get(), *main); !set.ok()) return failure(set.code(), set.message());
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string_view given = argv[i];
    const size_t equals = given.find('=');
    if (!given.starts_with("~") || equals == std::string_view::npos) return usage();
    const std::string_view name = given.substr(0, equals);
    const String file(given.substr(equals + 1));
    const TransPtr read = readOrSay(file.c_str(), status, zarn_input_symbols(*ct));
    if (!read) return status;
    TransPtr cls = read;
    if (zarn_count_class_labels(*read) > 0) {
      const RcPtr<classtrans2> nested = zarn_classtrans2_new();
      if (const ZarnStatus set = setMainNetwork(nested.get(), *read); !set.ok()) {
        return failure(set.code(), set.message());
      }
      cls = nested;
    }
    // A loop's failure carries the path of classes along it.
    if (const ZarnStatus loop = checkClassLoop(ct.get(), name, *cls); !loop.ok())
      return failure(loop.code(), loop.message());
    if (const ZarnStatus set = setClassNetwork(ct.get(), name, *cls); !set.ok()) {
      return failure(set.code(), set.message());
    }
  }
  return writeAny(*ct, argv[argc - 1], kDefaultBits);
}

// Language models.

// Drops what the trainers print on standard output; what they print on standard error passes.
class TraceSink final : public ConsoleSink {
 public:
  void write(Console channel, std::string_view text) override {
    if (channel == Console::Err) std::fwrite(text.data(), 1, text.size(), stderr);
  }
  void flush(Console channel) override {
    if (channel == Console::Err) std::fflush(stderr);
  }
};

// A whole number in [low, high] after the flag at argv[next], which moves past both.
bool numberOption(int argc, char** argv, const char* flag, int& next, int64_t low, int64_t high, int64_t& value) {
  if (next + 1 >= argc || std::strcmp(argv[next], flag) != 0) return false;
  const std::string_view text = argv[next + 1];
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || stop != text.data() + text.size() || value < low || value > high) return false;
  next += 2;
  return true;
}

// "-n ORDER" first, then exactly `files` names.
bool orderOption(int argc, char** argv, int files, uint16_t maxOrder, uint16_t& order, int& next) {
  next = 0;
  int64_t value = 0;
  if (!numberOption(argc, argv, "-n", next, 1, maxOrder, value)) return false;
  order = static_cast<uint16_t>(value);
  return argc - next == files;
}

int lmFailed(const zarn_lm_error& error) {
  std::fprintf(stderr, "%s\n", error.text.c_str());
  return 1;
}

// The text's words and its sentences, each between "<s>" and "</s>", into a trainer through `add`.
template <typename Add>
bool eachSentence(const char* path, Add add) {
  const RcPtr<ByteStream> stream = openLmInput(path);
  if (!stream) return false;
  LmReader reader(*stream);
  String sentence;
  for (String line; reader.readLine(line);) {
    sentence.assign("<s> ");
    sentence.append(line);
    sentence.append(" </s>");
    if (!add(sentence.c_str())) return false;
  }
  if (reader.failed()) std::fprintf(stderr, "Cannot read %s\n", path);
  return !reader.failed();
}

// A Katz trainer over the text's words, with its counts; null after the message when the text cannot be read or
// counted.
Owned<katzTrainer> katzCounts(const char* path, uint16_t order, const uint16_t* cutoffs, zarn_lm_error& error) {
  uint64_t lines = 0;
  const Owned<lm_wordlist> list = wordlist_from_lines_32(path, 0, "<s>", "</s>", nullptr, &lines);
  if (!list) {
    std::fprintf(stderr, "Cannot read %s\n", path);
    return nullptr;
  }
  Owned<katzTrainer> kt = new_katzTrainer_32_wordlist(order, list.get(), cutoffs, nullptr, 1.0f, 1.0f, 0, 1, 0);
  const bool read = eachSentence(path, [&](const char* sentence) {
    zarn_lm_add_sentence_katz_32(kt.get(), sentence, 1, &error);
    return error.code == 0;
  });
  if (error.code != 0) lmFailed(error);
  return read && error.code == 0 ? std::move(kt) : nullptr;
}

// Writes an LM file beside its target through `write`, which leaves its failure in the record.
template <typename Write>
int writeLmFile(const char* name, Write write, zarn_lm_error& error) {
  try {
    ReplacedFile file(name);
    write(file.path().c_str());
    if (error.code != 0) return lmFailed(error);
    file.commit();
    return 0;
  } catch (const std::runtime_error& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
  }
}

int katzModel(const char* text, const char* arpa, uint16_t order, const uint16_t* cutoffs) {
  zarn_lm_error error;
  const Owned<katzTrainer> kt = katzCounts(text, order, cutoffs, error);
  if (!kt) return 1;
  return writeLmFile(
      arpa, [&](const char* path) { zarn_lm_write(kt.get(), path, kKatzModel, &error); }, error);
}

int count(int argc, char** argv) {
  uint16_t order = 0;
  int next = 0;
  if (!orderOption(argc, argv, 2, kMaxLmOrder, order, next)) return usage();
  const uint16_t none[kMaxLmOrder] = {};
  zarn_lm_error error;
  const Owned<katzTrainer> kt = katzCounts(argv[next], order, none, error);
  if (!kt) return 1;
  return writeLmFile(
      argv[next + 1], [&](const char* path) { katz_counts_to_file_32(kt.get(), path, 0, &error); }, error);
}

int merge(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::span<const char* const> inputs(argv, static_cast<size_t>(argc - 1));
  try {
    ReplacedFile file(argv[argc - 1]);
    const int merged = merge_count_files(inputs, file.path().c_str(), {}, nullptr, 1, kMaxLmOrder, 0);
    // The files in which the merge gathered the higher orders.
    for (uint16_t k = 2; k <= kMaxLmOrder; ++k) std::remove((file.path() + "." + std::to_string(k)).c_str());
    if (merged != 0) return 1;
    file.commit();
    return 0;
  } catch (const std::runtime_error& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
  }
}

int katz(int argc, char** argv) {
  uint16_t order = 0;
  int next = 0;
  if (!orderOption(argc, argv, 2, kMaxLmOrder, order, next)) {
    int64_t cutoff = 0;
    // "-k CUTOFF" after the order.
    if (next != 2 || !numberOption(argc, argv, "-k", next, 0, kAutoCutoff - 1, cutoff) || argc - next != 2)
      return usage();
    uint16_t cutoffs[kMaxLmOrder];
    std::fill(std::begin(cutoffs), std::end(cutoffs), static_cast<uint16_t>(cutoff));
    return katzModel(argv[next], argv[next + 1], order, cutoffs);
  }
  return katzModel(argv[next], argv[next + 1], order, nullptr);
}

int kn(int argc, char** argv) {
  uint16_t order = 0;
  int next = 0;
  if (!orderOption(argc, argv, 2, kMaxKnOrder, order, next)) return usage();
  uint64_t lines = 0;
  const char* text = argv[next];
  const Owned<lm_wordlist> list = wordlist_from_lines_32(text, 0, "<s>", "</s>", nullptr, &lines);
  if (!list) {
    std::fprintf(stderr, "Cannot read %s\n", text);
    return 1;
  }
  std::vector<const char*> words(list->count);
  for (uint32_t i = 0; i < list->count; ++i) words[i] = list->words[i].c_str();
  const Owned<zarn_kn_lm> lm = zarn_kn_lm_new_words(order, list->count, words.data());
  zarn_lm_error error;
  if (!eachSentence(text, [&](const char* sentence) {
        lmErrorKeep(&error, addKnSentence(lm.get(), sentence));
        return error.code == 0;
      })) {
    if (error.code != 0) lmFailed(error);
    return 1;
  }
  return writeLmFile(
      argv[next + 1], [&](const char* path) { zarn_lm_write(lm.get(), path, kKneserNeyModel, &error); }, error);
}

int kenlm(int argc, char** argv) {
  uint16_t order = 0;
  int next = 0;
  if (!orderOption(argc, argv, 3, kMaxLmOrder, order, next)) return usage();
  try {
    ReplacedFile file(argv[next + 2]);
    // The converter's own message is a trace line, printed only with -v.
    if (zarn_convert_kenlm_counts(argv[next], file.path().c_str(), argv[next + 1], order)) {
      std::fprintf(stderr, "Cannot convert the counts of %s over %s\n", argv[next], argv[next + 1]);
      return 1;
    }
    file.commit();
    return 0;
  } catch (const std::runtime_error& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
  }
}

int grammar(int argc, char** argv) {
  uint16_t order = 0;
  int next = 0;
  if (!orderOption(argc, argv, 2, kMaxKnOrder, order, next)) return usage();
  zarn_lm_error error;
  const RcPtr<dynatrans> lm = zarn_grammar_spec_to_lm(argv[next], order, 0, 1, kLmTypeBang, nullptr, nullptr, &error);
  if (!lm && error.code == 0) {
    std::fprintf(stderr, "Cannot build a language model of %s\n", argv[next]);
    return 1;
  }
  if (!lm) return lmFailed(error);
  return writeAny(*lm, argv[next + 1], kDefaultBits);
}

int sentences(int argc, char** argv) {
  SentenceOptions options{.useWeight = true, .lmMode = true, .stripBoundaries = true, .sentences = 10, .seed = 1};
  int next = 0;
  for (int64_t value = 0; next < argc - 2;) {
    if (numberOption(argc, argv, "-c", next, 1, INT64_MAX, value)) {
      options.sentences = static_cast<uint64_t>(value);
    } else if (numberOption(argc, argv, "-s", next, 1, INT32_MAX, value)) {
      options.seed = static_cast<int32_t>(value);
    } else {
      return usage();
    }
  }
  if (argc - next != 2) return usage();
  int status = 0;
  const TransPtr lm = readOrSay(argv[next], status);
  if (!lm) return status;
  try {
    ReplacedFile file(argv[next + 1]);
    uint8_t result = kSentencesFailed;
    {
      const RcPtr<ByteStream> out = streamFromFileName(file.path().c_str(), "w");
      result = zarn_g_to_random_sentences(lm.get(), out.get(), options, "<s>", "</s>");
      if (result == kSentencesDone && out && streamClose(*out) != StreamCode::Ok) result = kSentencesNoOutput;
    }
    if (result != kSentencesDone) {
      std::fprintf(stderr, "No sentences written to %s\n", argv[next + 1]);
      return 1;
    }
    file.commit();
    return 0;
  } catch (const std::runtime_error& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
  }
}

}  // namespace
}  // namespace vrn

int main(int argc, char** argv) {
  vrn::TraceSink quiet;
  if (argc >= 2 && std::strcmp(argv[1], "-v") == 0) {
    --argc, ++argv;  // The trainers print their traces.
  } else {
    vrn::setLmTracing(false);
    vrn::consoleSetSink(&quiet);
  }
  const std::pair<const char*, int (*)(int, char**)> models[] = {
      {"count", vrn::count}, {"merge", vrn::merge},     {"katz", vrn::katz},          {"kn", vrn::kn},
      {"kenlm", vrn::kenlm}, {"grammar", vrn::grammar}, {"sentences", vrn::sentences}};
  for (const auto& [name, command] : models) {
    if (argc < 2 || std::strcmp(argv[1], name) != 0) continue;
    // Memory that runs out where no trainer answers for it (reading a text's words, making a trainer) ends the
    // command alone, with the request that could not be met.
    const vrn::HeapFailureScope scope;
    try {
      return command(argc - 2, argv + 2);
    } catch (const std::bad_alloc& error) {
      std::fprintf(stderr, "%s\n", error.what());
      return 1;
    }
  }
  if (argc >= 2 && std::strcmp(argv[1], "compose") == 0) return vrn::compose(argc - 2, argv + 2);
  for (const char* operation : {"determinize", "rmepsilon", "minimize", "push", "reverse"}) {
    if (argc >= 2 && std::strcmp(argv[1], operation) == 0) return vrn::transform(operation, argc - 2, argv + 2);
  }
  if (argc >= 2 && std::strcmp(argv[1], "classes") == 0) return vrn::classes(argc - 2, argv + 2);
  if (argc >= 2 && std::strcmp(argv[1], "copy") == 0) return vrn::copy(argc - 2, argv + 2);
  if (argc >= 2 && std::strcmp(argv[1], "nano") == 0) return vrn::nano(argc - 2, argv + 2);
  if (argc >= 2 && std::strcmp(argv[1], "arpa") == 0) return vrn::arpa(argc - 2, argv + 2);
  return vrn::usage();
}
