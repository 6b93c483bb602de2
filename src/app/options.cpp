#include "options.h"

#include <string_view>
#include <utility>

#include "client.h"

namespace orrivox {
namespace {

// Reads options as POSIX getopt does. The C library's own would reorder the words, and -f and -g take two.
class OptionReader {
 public:
  explicit OptionReader(std::span<char*> arguments) : program_(arguments.front()), words_(arguments.subspan(1)) {}

  // 0 after the last option.
  char nextLetter() {
    if (*group_ == '\0') {
      const std::string_view word = words_.empty() ? "" : words_.front();
      if (word.size() < 2 || word.front() != '-') return 0;
      group_ = nextWord() + 1;
      if (word == "--") return 0;
    }
    return letter_ = *group_++;
  }

  // The rest of the option's word, or else the next.
  const char* argument() {
    if (*group_ != '\0') return std::exchange(group_, "");
    if (words_.empty()) refuse("option requires an argument");
    return nextWord();
  }

  const char* nextWord() {
    if (words_.empty()) throw UsageError{};
    return std::exchange(words_, words_.subspan(1)).front();
  }

  [[noreturn]] void refuse(const char* why) const {
    std::fprintf(stderr, "%s: %s -- %c\n", program_, why, letter_);
    throw UsageError{};
  }

  std::span<char*> remainingWords() const { return words_; }

 private:
  const char* program_;
  std::span<char*> words_;
  const char* group_ = "";  // The unread letters of the present word.
  char letter_ = 0;
};

void applyOption(VrnSession session, char letter, OptionReader& reader, Options& options) {
  switch (letter) {
    case 't':
      vrnLoad(session, vrnStreamFromFileName(reader.argument(), "r"));
      break;
    case 'f':
    case 'g': {
      const char* key = reader.argument();
      const char* value = reader.nextWord();
      vrnSetStream(session, key, letter == 'f' ? vrnStreamFromFileName(value, "r") : vrnStreamFromString(value));
      break;
    }
    case 's':
      vrnSet(session, reader.argument());
      break;
    case 'd':
      options.directory = reader.argument();
      break;
    case 'o':
      options.outputFile = reader.argument();
      break;
    case 'p':
      ++options.profiling;
      break;
    case 'v':
      ++options.verbosity;
      break;
    case 'l':
      --options.verbosity;
      break;
    case '?':
      throw UsageError{};
    default:
      reader.refuse("unknown option");
  }
}

}  // namespace

Options applyOptions(VrnSession session, std::span<char*> arguments) {
  Options options;
  OptionReader reader(arguments);
  while (const char letter = reader.nextLetter()) {
    applyOption(session, letter, reader, options);
    if (forgive(session, VRN_RC_NO_MODEL)) throw Failure{VRN_RC_NO_MODEL, "set -t task before -f or -s options"};
    check(session);
  }
  options.inputFiles = reader.remainingWords();
  return options;
}

void printUsage(const char* program) {
  VrnSession session = nullptr;
  vrnNew(&session, VRN_VERSION);
  std::fprintf(stderr,
               "usage: %s -t task [options] [wavefile ...]\n"
               " options:\n"
               "  -d directory        : VAD audio output directory\n"
               "  -f setting filename : load filename into task setting\n"
               "  -g setting value    : load string into task setting\n"
               "  -l [-l [-l]]        : reduce verbosity\n"
               "  -o out              : VAD audio output filename\n"
               "  -p [-p]             : Enable pipeline profiling (experimental)\n"
               "  -s setting=value    : override a task setting\n"
               "  -t task             : specify task filename (required)\n"
               "  -v [-v [-v]]        : increase verbosity\n"
               "\n"
               "Use a filename of - to read\n"
               "headerless linear 16-bit PCM little-endian audio from stdin.\n"
               "If no wave files are specified, live audio captured from\n"
               "the default audio device is used.\n"
               "\n"
               "The -d and -o options are multually exclusive. The output directory\n"
               "must be writable. Audio files created by VAD segmentation are named\n"
               "  <directory>/<start-time-in-ms>.wav\n"
               "\n"
               "%s\n",
               program, session ? readText(session, "library-info").c_str() : "");
  vrnRelease(session);
}

}  // namespace orrivox
