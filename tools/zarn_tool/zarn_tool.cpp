// zarn-tool: transducer files from the command line, for comparing the library with other tools.
//
//   zarn-tool copy [-b BITS] IN OUT
//
// reads IN by its extension (".att" AT&T text, ".dot" graph text, else a stream file) and writes OUT by its own,
// text with BITS weight bits (6 unless given). A failure prints the texts of its code and exits with status 1.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "zarn/io/zarn_io.h"
#include "zarn/text/att_text.h"

namespace vrn {
namespace {

constexpr int kDefaultBits = 6;
constexpr const char* kUsage = "usage: zarn-tool copy [-b BITS] IN OUT\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int failure(ZarnCode code, const String& detail = {}) {
  if ((code & kZarnComponentMask) != 0) std::fprintf(stderr, "%s ", zarn_error_component_text(code));
  std::fprintf(stderr, "%s\n", zarn_error_kind_text(code));
  if (!detail.empty()) std::fprintf(stderr, "%s\n", detail.c_str());
  return 1;
}

ZarnCode readAny(const char* name, TransPtr& t, String& error) {
  const std::string_view extension = zarn_file_extension(name);
  RcPtr<dynatrans> text;
  if (extension == "att" || extension == "dot") {
    const ZarnCode code = extension == "att" ? zarn_read_att_file(text, error, name, nullptr, nullptr)
                                             : zarn_read_dot_file(text, error, name, nullptr, nullptr);
    t = text;
    return code;
  }
  return zarn_read_file(name, nullptr, nullptr, t, 0);
}

ZarnCode writeAny(zarn_trans& t, const char* name, int bits) {
  const std::string_view extension = zarn_file_extension(name);
  if (extension == "att") return zarn_write_att_file(t, bits, name, true);
  if (extension == "dot") return zarn_write_dot_file(t, bits, name);
  return zarn_write_file(t, name, true);
}

int copy(int argc, char** argv) {
  int bits = kDefaultBits;
  int next = 0;
  if (argc - next == 4 && std::strcmp(argv[next], "-b") == 0) {
    const std::string_view text = argv[next + 1];
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), bits);
    if (error != std::errc{} || stop != text.data() + text.size() || bits < 0) return usage();
    next += 2;
  }
  if (argc - next != 2) return usage();
  TransPtr t;
  String error;
  if (const ZarnCode code = readAny(argv[next], t, error); code != kZarnOk || !t) {
    return failure(code != kZarnOk ? code : zarnCode(ZarnKind::BadData), error);
  }
  if (const ZarnCode code = writeAny(*t, argv[next + 1], bits); code != kZarnOk) return failure(code);
  return 0;
}

}  // namespace
}  // namespace vrn

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "copy") == 0) return vrn::copy(argc - 2, argv + 2);
  return vrn::usage();
}
