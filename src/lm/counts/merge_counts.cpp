/*
 * Merges count files by splitting each line into words and a count, scaling the count by its
 * input's factor and writing the line to the file of its order. merge_count_files checks its
 * arguments, and computeFactors settles the factors before any file is opened for writing.
 * mergeInputs then spreads the lines over one open writer per order, and gatherOrders closes the
 * writers and joins their files. With weights the inputs are read twice, once for sentence counts
 * and once for the lines, so they must give the same content both times. The file of order 1 is
 * the output itself, which puts the unigrams first without copying them.
 */
#include "lm/counts/merge_counts.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cmath>
#include <cstring>

#include "core/base/console.h"
#include "core/base/format.h"
#include "core/util/text.h"
#include "lm/counts/count_readers.h"
#include "lm/words/lm_files.h"
#include "lm/words/lm_random.h"

namespace vrn {
namespace {

constexpr uint64_t kProgressLines = 5000000;
// Sums and differences up to this size are treated as zero, so rounding noise in real counts does
// not matter.
constexpr double kTiny = 1e-10;

bool isSeparator(char c) { return c == '\t' || c == ' ' || c == '\n'; }

// The message goes through "%s", so a percent sign in it is printed as it stands. The fixed result
// lets callers return the call directly.
int failOut(const char* message) {
  printOut("%s", message);
  flushOut();
  return 1;
}

// A count in the form of the merged file: six decimals for real counts, else a whole number of at least 1.
String formatCount(double count, bool realCounts) {
  if (realCounts) return format("%.6f", count);
  double whole = std::floor(count + 0.5);
  // Written as a negated test so that NaN also becomes 1. A count of 2.5 gives floor(3.0) = 3,
  // while 0.2 gives 0 and is raised to 1, so no n-gram is lost by scaling it down.
  if (!(whole >= 1)) whole = 1;
  return format("%.0f", whole);
}

// Compares device and inode, which sees through links and different spellings of one path. When
// either path cannot be examined, for instance an output that does not exist yet, only the names
// are left to compare.
bool sameFile(const char* a, const char* b) {
  struct stat first {};
  struct stat second {};
  if (stat(a, &first) != 0 || stat(b, &second) != 0) return std::strcmp(a, b) == 0;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Sums the counts of the lines of the start and end tokens.
bool countSentences(const char* path, const char* startToken, const char* endToken, double* starts, double* ends) {
  RcPtr<ByteStream> stream = openLmInput(path);
  if (!stream) return false;
  LmReader reader(*stream);
  String line;
  uint8_t runs = 0;
  while (reader.readLine(line)) {
    if (line.empty()) continue;
    // A bigram line such as "<s> the 5" begins with the token too, but its two blanks make
    // prefix_line_count return 0, so it does not raise the sentence count.
    if (has_prefix(startToken, line.c_str())) *starts += prefix_line_count(line.c_str(), startToken, &runs);
    if (has_prefix(endToken, line.c_str())) *ends += prefix_line_count(line.c_str(), endToken, &runs);
  }
  // readLine ends the loop both at the end of the input and on a read error; only this call tells
  // them apart.
  return !reader.failed();
}

// The state that the steps of one merge share. Inputs and output are borrowed from the caller and
// must outlive it; names[k] belongs to order k + 1.
struct Merge {
  std::span<const char* const> inputs;
  const char* output;
  bool realCounts;
  uint16_t maxOrder;
  Vector<String> names;    // Per order; order 1 is the output itself.
  Vector<double> factors;  // Per input.
};

// Fills one factor per input and the count for the additional end token line. With starts of 100
// and 50 and equal weights, normalising gives weights of 0.5 and factors of 100/100*0.5 = 0.5 and
// 100/50*0.5 = 1, so both inputs then stand for 50 sentences.
int computeFactors(Merge& merge, std::span<const double> weights, const char* startToken, const char* endToken,
                   bool normalise, double* endCorrection) {
  const size_t inputCount = merge.inputs.size();
  merge.factors.assign(inputCount, 1.0);
  *endCorrection = 0;
  // Without weights the factors stay 1 and the inputs are not read here. Weights that are present
  // but empty go on to the size check instead.
  if (!weights.data()) return 0;
  if (weights.size() != inputCount) {
    printOut("Error! Total input files (%d) should match total weights (%d)\n", static_cast<int>(inputCount),
             static_cast<int>(weights.size()));
    flushOut();
    return 1;
  }
  Vector<double> weight(weights.begin(), weights.end());
  if (normalise) {
    double sum = 0;
    for (const double w : weight) sum += w;
    // The negated test refuses a NaN sum as well as one near zero, either of which would spoil the
    // division below.
    if (!(sum > kTiny)) return failOut("Error! Weights are too small\n");
    for (double& w : weight) w /= sum;
  }
  Vector<double> starts(inputCount, 0.0);
  Vector<double> ends(inputCount, 0.0);
  for (size_t i = 0; i < inputCount; ++i) {
    if (!countSentences(merge.inputs[i], startToken, endToken, &starts[i], &ends[i])) {
      consolePrint(Console::Err, "Error! Failed reading input counts file %s\n", merge.inputs[i]);
      return 1;
    }
    // An input that counts its sentence ends needs no correction; one that does not is given its starts.
    ends[i] = std::fabs(starts[i] - ends[i]) > kTiny ? starts[i] : 0;
  }
  double most = 0;
  for (const double s : starts) most = std::max(most, s);
  for (size_t i = 0; i < inputCount; ++i) {
    // Without normalising the weight is the factor as given; the sentence counts then serve only
    // the end correction.
    if (!normalise) {
      merge.factors[i] = weight[i];
    } else if (starts[i] > kTiny) {
      merge.factors[i] = most / starts[i] * weight[i];
    } else {
      printOut("Error! Unigram count(%.6f) too small in count file %d %s\n", starts[i], static_cast<int>(i + 1),
               merge.inputs[i]);
      flushOut();
    }
  }
  // The correction is summed in scaled units: an input with 50 starts, no ends and a factor of 0.5
  // contributes 25.
  for (size_t i = 0; i < inputCount; ++i) *endCorrection += merge.factors[i] * ends[i];
  return 0;
}

// Writes line `number` of input `i` to the file of its order with its count scaled by the input's factor; an order
// above the highest is skipped with a warning. A count that is not a number, infinite or negative is refused: false
// after its message. `ngramText` and `countText` are room for the line's parts.
bool mergeLine(const Merge& merge, Vector<LmWriter>& orders, size_t i, uint64_t number, const String& line,
               bool terminated, String& ngramText, String& countText) {
  double count = 0;
  const uint16_t order = split_count_line(line.c_str(), &ngramText, &countText, &count, merge.maxOrder);
  // This test comes before the count is looked at, because split_count_line leaves the count 0 and
  // the texts empty for such a line.
  if (order > merge.maxOrder) {
    printOut("Warning! Skipping %d-grams. You specified max ngram order to be %d in %s --> line=%s%s\n", order,
             merge.maxOrder, merge.inputs[i], line.c_str(), terminated ? "\n" : "");
    flushOut();
    return true;
  }
  // A line with fewer than two tokens has no word beside its count, and is dropped without a
  // message.
  if (order < 1) return true;
  if (isDamagedCount(count)) {
    const Quoted q = quoted(line);
    consolePrint(Console::Err, "Error! %s, line %" PRIu64 " (%.*s%s): the count is not a count\n", merge.inputs[i],
                 number, q.length, q.text, q.more);
    consoleFlush(Console::Err);
    return false;
  }
  // Rounding happens line by line after scaling: a count of 5 with a factor of 0.5 becomes 2.5 and
  // is written as 3 in whole mode.
  const String scaled = formatCount(count * merge.factors[i], merge.realCounts);
  // The order is between 1 and maxOrder here, so the index stays within the writers.
  LmWriter& out = orders[order - 1];
  out.write(ngramText.data(), ngramText.size());
  out.write("\t", 1);
  out.write(scaled.data(), scaled.size());
  out.write("\n", 1);
  return true;
}

int mergeInputs(Merge& merge, Vector<LmWriter>& orders) {
  // Runs over all inputs for the progress message, while `number` restarts at 1 in each input so
  // that an error names the line within its file.
  uint64_t lineCount = 0;
  String line;
  String ngramText;
  String countText;
  for (size_t i = 0; i < merge.inputs.size(); ++i) {
    RcPtr<ByteStream> stream = openLmInput(merge.inputs[i]);
    if (!stream) {
      consolePrint(Console::Err, "Error! Cannot read from count file %s\n", merge.inputs[i]);
      consoleFlush(Console::Err);
      return 1;
    }
    LmReader reader(*stream);
    bool terminated = false;
    for (uint64_t number = 1; reader.readLine(line, &terminated); ++number) {
      ++lineCount;
      if (!line.empty() && !mergeLine(merge, orders, i, number, line, terminated, ngramText, countText)) return 1;
      if (lineCount % kProgressLines == 0) {
        printOut("Count file %d of %d --> Added line %" PRIu64 "\n", static_cast<int>(i + 1),
                 static_cast<int>(merge.inputs.size()), lineCount);
        flushOut();
      }
    }
    if (reader.failed()) {
      consolePrint(Console::Err, "Error! Cannot read from count file %s\n", merge.inputs[i]);
      return 1;
    }
  }
  return 0;
}

// Appends the orders above 1 to the output, then empties their files.
int gatherOrders(Merge& merge, Vector<LmWriter>& orders, const char* endToken, bool withEnds, double endCorrection) {
  // The writers must be closed before their files are read back and before the output is opened a
  // second time for appending.
  for (uint16_t k = 0; k < merge.maxOrder; ++k) {
    if (!orders[k].close()) {
      consolePrint(Console::Err, "Error! Cannot create temporary counts file %s\n", merge.names[k].c_str());
      return 1;
    }
  }
  LmWriter out;
  if (!out.open(merge.output, "a")) {
    consolePrint(Console::Err, "Cannot open %s for appending\n", merge.output);
    return 1;
  }
  // The end token line is written before the bigrams are appended, which keeps it inside the
  // unigram group.
  if (withEnds && std::fabs(endCorrection) > kTiny) {
    out.print("%s\t%s\n", endToken, formatCount(endCorrection, merge.realCounts).c_str());
  }
  String line;
  for (uint16_t k = 1; k < merge.maxOrder; ++k) {
    RcPtr<ByteStream> stream = openLmInput(merge.names[k].c_str());
    if (!stream) {
      consolePrint(Console::Err, "Error! Cannot read from %s\n", merge.names[k].c_str());
      return 1;
    }
    LmReader reader(*stream);
    while (reader.readLine(line)) {
      if (line.empty()) continue;
      // readLine delivers the line without its newline, so it is put back before writing.
      line.push_back('\n');
      out.write(line.data(), line.size());
    }
  }
  // The output is closed and checked before the order files are emptied, so a failure here leaves
  // the gathered lines in them.
  if (!out.close()) {
    consolePrint(Console::Err, "Cannot open %s for appending\n", merge.output);
    return 1;
  }
  // Starts at 1 because names[0] is the finished output, which opening with "w" would empty.
  for (uint16_t k = 1; k < merge.maxOrder; ++k) {
    LmWriter empty;
    if (!empty.open(merge.names[k].c_str(), "w") || !empty.close()) {
      consolePrint(Console::Err, "Could not create: %s\n", merge.names[k].c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace

std::optional<String> trim_copy(const char* text) {
  if (!text) return std::nullopt;
  // The cast keeps bytes from 0x80 up, as in UTF-8 text, from looking negative and being trimmed
  // where char is signed.
  auto isSpace = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  const char* begin = text;
  const char* end = text + std::strlen(text);
  while (begin < end && isSpace(*begin)) ++begin;
  while (end > begin && isSpace(end[-1])) --end;
  if (begin == end) return std::nullopt;
  return String(begin, end);
}

bool has_prefix(const char* prefix, const char* text) {
  if (!prefix || !text) return false;
  const size_t length = std::strlen(prefix);
  return std::strncmp(text, prefix, length) == 0;
}

double prefix_line_count(const char* line, const char* token, uint8_t* blankRuns) {
  if (blankRuns) *blankRuns = 0;
  if (!has_prefix(token, line)) return 0;
  const char* rest = line + std::strlen(token);
  int blanks = 0;
  const char* afterBlank = nullptr;
  for (const char* p = rest; *p; ++p) {
    if (*p == ' ' || *p == '\t') {
      if (++blanks == 1) afterBlank = p + 1;
    }
  }
  // Limited to 2 before narrowing, since 256 blanks would otherwise wrap to 0.
  if (blankRuns) *blankRuns = static_cast<uint8_t>(std::min(blanks, 2));
  // "<s> 12" gives 12. Each blank counts by itself, so two in a row before the number already give
  // 0, as does a blank with nothing after it.
  if (blanks != 1 || *afterBlank == '\0') return 0;
  return parseDouble(afterBlank, nullptr);
}

uint16_t split_count_line(const char* line, String* ngramText, String* countText, double* count, uint16_t maxOrder) {
  // The results are cleared first, so each early return leaves them empty and the count 0.
  if (ngramText) ngramText->clear();
  if (countText) countText->clear();
  if (count) *count = 0;
  if (!line) return 0;
  const std::optional<String> trimmed = trim_copy(line);
  if (!trimmed) return 0;
  // The tokens are views into `trimmed`, which must stay unchanged while they are used.
  Vector<std::string_view> tokens;
  const char* p = trimmed->c_str();
  while (*p) {
    while (*p && isSeparator(*p)) ++p;
    const char* start = p;
    while (*p && !isSeparator(*p)) ++p;
    if (p > start) tokens.emplace_back(start, static_cast<size_t>(p - start));
  }
  // "the cat 3" has three tokens and so order 2. The cap stops the cast from wrapping: 65538
  // tokens would otherwise pass as order 1.
  const uint16_t order = tokens.empty() ? 0 : static_cast<uint16_t>(std::min<size_t>(tokens.size() - 1, UINT16_MAX));
  if (order == 0 || order > maxOrder) return order;
  if (ngramText) {
    for (uint16_t i = 0; i < order; ++i) {
      if (i > 0) ngramText->push_back(' ');
      ngramText->append(tokens[i]);
    }
  }
  const String countToken(tokens[order]);
  if (countText) *countText = countToken;
  if (count) *count = parseDouble(countToken.c_str(), nullptr);
  return order;
}

uint16_t fake_count_line(const char*, String* ngramText, String* countText, double* count) {
  // The random value is mapped to 0..2, rounded and raised by 1; the middle of the range gives
  // lround(1.0) + 1 = 2.
  const auto order = static_cast<uint16_t>(std::lround(2.0 * lm_rand() / kLmRandMax) + 1);
  if (ngramText) {
    ngramText->assign("bla");
    for (uint16_t i = 1; i < order; ++i) ngramText->append(" bla");
  }
  if (countText) countText->assign("1.0");
  if (count) *count = 1.0;
  return order;
}

int merge_count_files(std::span<const char* const> inputs, const char* output, std::span<const double> weights,
                      const char* startToken, uint8_t realCounts, uint16_t maxOrder, uint8_t normalise) {
  if (!inputs.data()) return failOut("Error! No input count files specified\n");
  if (inputs.empty()) return failOut("Error! At least one input count file required\n");
  if (!output) return failOut("Error! No output file specified\n");
  if (*output == '\0') return failOut("Error! Empty output file name\n");
  if (maxOrder == 0) return failOut("Error! Ngram order has to be greater than zero\n");

  const char* start = startToken ? startToken : "<s>";
  // Keeps the two tokens different when the caller names "</s>" as the start.
  const char* end = std::strcmp(start, "</s>") == 0 ? "<s>" : "</s>";
  Merge merge{inputs, output, realCounts != 0, maxOrder, {}, {}};
  // For an output "out" and maxOrder 3 the names are "out", "out.2" and "out.3".
  for (uint16_t k = 1; k <= maxOrder; ++k) merge.names.push_back(k == 1 ? String(output) : format("%s.%u", output, k));

  // Everything that can refuse the merge is checked before any file is emptied.
  double endCorrection = 0;
  if (computeFactors(merge, weights, start, end, normalise != 0, &endCorrection) != 0) return 1;
  for (const String& name : merge.names) {
    for (const char* input : inputs) {
      // Opening a name with "w" empties it, so a name that is also an input would destroy counts
      // before they are read.
      if (input && sameFile(name.c_str(), input)) {
        consolePrint(Console::Err, "Error! Cannot create temporary counts file %s\n", name.c_str());
        return 1;
      }
    }
  }
  Vector<LmWriter> orders(maxOrder);
  for (uint16_t k = 0; k < maxOrder; ++k) {
    if (!orders[k].open(merge.names[k].c_str(), "w")) {
      consolePrint(Console::Err, "Error! Cannot create temporary counts file %s\n", merge.names[k].c_str());
      return 1;
    }
  }
  if (mergeInputs(merge, orders) != 0) return 1;
  // The end token line is considered only when weights were given.
  return gatherOrders(merge, orders, end, weights.data() != nullptr, endCorrection);
}

}  // namespace vrn
