// zarn-tool: transducer files from the command line, for comparing the library with other tools.
//
//   zarn-tool copy [-b BITS] IN OUT
//   zarn-tool nano [-w BITS] IN OUT
//   zarn-tool arpa [-w BITS] IN OUT
//   zarn-tool compose A B OUT
//   zarn-tool determinize|rmepsilon|minimize|push|reverse IN OUT
//   zarn-tool classes MAIN ~NAME=FILE... OUT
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
#include <charconv>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "replaced_file/replaced_file.h"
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
constexpr const char* kUsage =
    "usage: zarn-tool copy [-b BITS] IN OUT\n"
    "       zarn-tool nano [-w BITS] IN OUT\n"
    "       zarn-tool arpa [-w BITS] IN OUT\n"
    "       zarn-tool compose A B OUT\n"
    "       zarn-tool determinize|rmepsilon|minimize|push|reverse IN OUT\n"
    "       zarn-tool classes MAIN ~NAME=FILE... OUT\n";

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
    if (const ZarnStatus written = write(file.path().c_str()); !written.ok()) return failure(written.code());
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
  if (!converted.ok()) return failure(converted.status().code());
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
// part way is a failure, and nothing is written. The result, and what it holds, is let go once it is copied, so that
// the largest results need room for two forms at a time rather than three.
int writeResult(TransPtr t, const char* name) {
  const RcPtr<dynatrans> copy = madeResult(*t);
  if (const ZarnStatus stopped = zarn_determinize_status(*t); !stopped.ok()) {
    return failure(stopped.code(), stopped.message());
  }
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
  if (!composed.ok()) return failure(composed.status().code());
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
  if (operation == "reverse") return writeResult(zarn_reversed_copy(*in), argv[1]);
  const RcPtr<dynatrans> copy = zarn_copy_shared_symbols(*in);
  if (operation == "rmepsilon") zarn_remove_epsilons(*copy);
  if (operation == "push" && zarn_push_weights(*copy) == nullptr) return failure(zarnError(ZarnKind::BadData));
  return writeResult(copy, argv[1]);
}

int classes(int argc, char** argv) {
  if (argc < 2) return usage();
  int status = 0;
  const TransPtr main = readOrSay(argv[0], status);
  if (!main) return status;
  const RcPtr<classtrans2> ct = zarn_classtrans2_new();
  if (const ZarnStatus set = setMainNetwork(ct.get(), *main); !set.ok()) return failure(set.code());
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
      if (const ZarnStatus set = setMainNetwork(nested.get(), *read); !set.ok()) return failure(set.code());
      cls = nested;
    }
    // A loop's failure carries the path of classes along it.
    if (const ZarnStatus loop = checkClassLoop(ct.get(), name, *cls); !loop.ok())
      return failure(loop.code(), loop.message());
    if (const ZarnStatus set = setClassNetwork(ct.get(), name, *cls); !set.ok()) return failure(set.code());
  }
  return writeAny(*ct, argv[argc - 1], kDefaultBits);
}

}  // namespace
}  // namespace vrn

int main(int argc, char** argv) {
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
