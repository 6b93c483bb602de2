#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/base/format.h"
#include "core/util/text.h"
#include "zarn/base/symbol_order.h"
#include "zarn/nano/nano_forms.h"

namespace vrn {
namespace {

constexpr ZarnError kEmptyFile = zarnError(ZarnKind::EmptyFile);
constexpr uint64_t kSmallestFile = 10;
constexpr std::string_view kBlanks = " \t\r\v\f";
constexpr float kClip = 16;
constexpr uint64_t kSmallStateLimit = uint64_t{1} << 24;
constexpr uint32_t kNotSeen = UINT32_MAX;

// The lines of a file, of any length; the last counts without its newline.
class LineReader {
 public:
  explicit LineReader(std::FILE* file) : file_(file) {}

  bool open() const { return file_ != nullptr; }
  uint64_t size() {
    if (!file_ || std::fseek(file_, 0, SEEK_END) != 0) return 0;
    const long end = std::ftell(file_);
    std::rewind(file_);
    return end < 0 ? 0 : static_cast<uint64_t>(end);
  }
  void rewind() { std::rewind(file_); }

  bool next(String& line) {
    line.clear();
    char piece[4096];
    while (std::fgets(piece, sizeof piece, file_)) {
      line += piece;
      if (!line.empty() && line.back() == '\n') {
        line.pop_back();
        return true;
      }
    }
    return !line.empty();
  }

 private:
  std::FILE* file_;
};

struct Terms {
  std::array<std::string_view, 6> items;  // Terms past the fifth are not read.
  size_t count = 0;
};

Terms split(std::string_view line) {
  Terms terms;
  for (std::string_view rest = line; terms.count < terms.items.size();) {
    const std::string_view term = takeWord(rest, kBlanks);
    if (term.empty()) break;
    terms.items[terms.count++] = term;
  }
  return terms;
}

std::optional<float> floatTerm(std::string_view term) {
  float value = 0;
  const auto [stop, error] = std::from_chars(term.data(), term.data() + term.size(), value);
  if (error != std::errc{} || stop != term.data() + term.size() || std::isnan(value)) return std::nullopt;
  return value;
}

// What one line holds.
struct Line {
  enum Kind { Arc, Final, Other } kind = Other;
  uint32_t source = 0;
  uint32_t target = 0;
  std::string_view input;
  std::string_view output;
  float weight = 0;
};

class AttParser {
 public:
  AttParser(String& error, uint64_t textLength) : error_(error), textLength_(textLength) {}

  // False, with the message, for a line that does not parse.
  bool parse(uint64_t k, std::string_view text, Line& line) {
    line = {};
    const Terms terms = split(text);
    if (terms.count == 0) return cannotParse(k, text);
    const auto source = state(terms.items[0]);
    if (!source) return cannotParse(k, text);
    line.source = *source;
    if (terms.count <= 2) {
      line.kind = Line::Final;
      if (terms.count == 2) {
        const auto weight = floatTerm(terms.items[1]);
        if (!weight) return cannotParse(k, text);
        line.weight = *weight;
      }
      return true;
    }
    if (terms.count == 3) return true;  // Neither an arc nor a final state.
    const auto target = state(terms.items[1]);
    if (!target) {
      if (isWholeNumber(terms.items[1])) return cannotParse(k, text);
      return true;
    }
    line.kind = Line::Arc;
    line.target = *target;
    line.input = terms.items[2];
    line.output = terms.items[3];
    if (terms.count >= 5) {
      const auto weight = floatTerm(terms.items[4]);
      if (!weight) {
        error_ = format("Spaces are not allowed in att input/output terms <%.*s %.*s>: line(%" PRIu64 "):<%.*s>.",
                        static_cast<int>(line.input.size()), line.input.data(), static_cast<int>(line.output.size()),
                        line.output.data(), k, static_cast<int>(text.size()), text.data());
        return false;
      }
      line.weight = std::clamp(*weight, -kClip, kClip);
    }
    return true;
  }

 private:
  static bool isWholeNumber(std::string_view term) {
    if (term.starts_with('-')) term.remove_prefix(1);
    return !term.empty() && term.find_first_not_of("0123456789") == std::string_view::npos;
  }

  // A state number: none when it is negative, or out of all proportion to the text.
  std::optional<uint32_t> state(std::string_view term) const {
    uint64_t value = 0;
    const auto [stop, error] = std::from_chars(term.data(), term.data() + term.size(), value);
    if (error != std::errc{} || stop != term.data() + term.size()) return std::nullopt;
    if ((value > kSmallStateLimit && value > textLength_) || value >= UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(value);
  }

  bool cannotParse(uint64_t k, std::string_view text) {
    error_ = format("Can't parse line %" PRIu64 ": \"%.*s\".", k, static_cast<int>(text.size()), text.data());
    return false;
  }

  String& error_;
  uint64_t textLength_;
};

// What the first pass finds: the weight range, the states and each source's arc count, with the order in which the
// sources first appear.
struct AttSizes {
  Vector<uint32_t> degree;
  Vector<uint32_t> order;
  float smallest = kClip;
  float largest = -kClip;
  uint64_t arcs = 0;
  uint64_t states = 0;
  uint32_t most = 0;
  uint64_t lines = 0;
};

// The first pass, which also adds the labels to the tables.
bool sizeAtt(LineReader& file, AttParser& parser, zarn_symtab& in, zarn_symtab& out, AttSizes& sizes) {
  String text;
  Line line;
  for (uint64_t k = 1; file.next(text); ++k) {
    if (!parser.parse(k, text, line)) return false;
    sizes.lines = k;
    const float weight = line.kind == Line::Arc ? line.weight : 0.0F;
    sizes.smallest = std::min(sizes.smallest, weight);
    sizes.largest = std::max(sizes.largest, weight);
    if (line.kind == Line::Other) continue;
    sizes.states = std::max<uint64_t>(sizes.states, uint64_t{line.source} + 1);
    if (line.kind != Line::Arc) continue;
    sizes.states = std::max<uint64_t>(sizes.states, uint64_t{line.target} + 1);
    in.add(line.input);
    out.add(line.output);
    ++sizes.arcs;
    if (line.source >= sizes.degree.size()) sizes.degree.resize(uint64_t{line.source} + 1, 0);
    if (sizes.degree[line.source] == 0) sizes.order.push_back(line.source);
    sizes.most = std::max(sizes.most, ++sizes.degree[line.source]);
  }
  return true;
}

// The second pass: the arcs, each in its source's run, and the final states.
ZarnStatus fillAtt(LineReader& file, AttParser& parser, const AttSizes& sizes, zarn_symtab& in, zarn_symtab& out,
                   String& error, nanotrans& t) {
  // Each source's run begins where the runs of the sources before it, in order of appearance, end.
  Vector<uint32_t> next(sizes.degree.size(), kNotSeen);
  uint64_t runStart = 0;
  for (const uint32_t source : sizes.order) {
    next[source] = static_cast<uint32_t>(runStart);
    runStart += sizes.degree[source];
  }
  file.rewind();
  bool firstArc = true;
  Vector<uint32_t> left = sizes.degree;
  const uint64_t inputs = in.count();
  const uint64_t outputs = out.count();
  String text;
  Line line;
  uint64_t k = 1;
  for (; file.next(text); ++k) {
    if (!parser.parse(k, text, line)) return ZarnStatus(kEmptyFile, error);
    // A file that changed between the passes must not reach past what the first one sized: its states, its arcs,
    // the weight range that the arcs are scaled to, and the labels that the arcs have room for.
    uint32_t input = 0;
    uint32_t output = 0;
    const bool sized = line.source < sizes.states &&
                       (line.kind != Line::Arc ||
                        (line.source < left.size() && left[line.source]-- > 0 && line.target < sizes.states &&
                         line.weight >= sizes.smallest && line.weight <= sizes.largest &&
                         (input = in.add(line.input)) < inputs && (output = out.add(line.output)) < outputs));
    if (line.kind != Line::Other && !sized) {
      return ZarnStatus(kEmptyFile, format("Problem reading line %" PRIu64 ".", k));
    }
    if (line.kind == Line::Final) {
      t.addFinal(line.source);
      t.setFinalWeight(line.source, line.weight);
    } else if (line.kind == Line::Arc) {
      if (firstArc) t.addStart(line.source);
      firstArc = false;
      t.addArcAt(next[line.source]++, line.source, line.target, input, output, line.weight);
    }
  }
  // One that shrank would leave arcs unfilled, and the transducer cut short.
  const bool whole = k - 1 == sizes.lines && std::ranges::all_of(left, [](uint32_t arcs) { return arcs == 0; });
  if (!whole) {
    return ZarnStatus(kEmptyFile, format("The file changed while it was read: %" PRIu64 " lines, then %" PRIu64 ".",
                                         sizes.lines, k - 1));
  }
  return ZarnError::Ok;
}

}  // namespace

ZarnOr<RcPtr<nanotrans>> readNanoAtt(const char* path, int32_t wbits, zarn_symtab* inputs, zarn_symtab* outputs) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return kEmptyFile;
  ZarnOr<RcPtr<nanotrans>> read = readNanoAtt(file, wbits, inputs, outputs);
  std::fclose(file);
  return read;
}

ZarnOr<RcPtr<nanotrans>> readNanoAtt(std::FILE* text, int32_t wbits, zarn_symtab* inputs, zarn_symtab* outputs) {
  LineReader file(text);
  const uint64_t size = file.size();
  if (!file.open() || size < kSmallestFile) return kEmptyFile;
  if (wbits < 1 || wbits > 32) return zarnError(ZarnKind::BadParameters, ZarnComponent::Nanotrans);

  RcPtr<zarn_symtab> in = inputs ? RcPtr<zarn_symtab>(inputs) : zarn_symtab_new(0);
  RcPtr<zarn_symtab> out = outputs ? RcPtr<zarn_symtab>(outputs) : zarn_symtab_new(0);
  String error;
  AttParser parser(error, size);
  AttSizes sizes;
  if (!sizeAtt(file, parser, *in, *out, sizes)) return ZarnStatus(kEmptyFile, error);
  // Bytes that hold no line (the text of each ends at a NUL) are no transducer, and leave no weight range.
  if (sizes.lines == 0) return kEmptyFile;
  if (!inputs) {
    if (RcPtr<zarn_symtab> ordered = zarn_symtab_normalise(*in)) in = std::move(ordered);
  }
  const NanoWeightScale scale = zarn_nano_weight_scale(sizes.smallest, sizes.largest, wbits);
  const uint32_t stateNBits = zarn_nano_width(uint64_t{sizes.most} + 1);
  ZarnOr<RcPtr<nanotrans>> made = makeNano(sizes.arcs, sizes.states, in.get(), out.get(), scale, wbits, stateNBits);
  if (!made.ok()) return made.takeStatus();
  RcPtr<nanotrans> t = std::move(*made);
  if (!inputs) t->setHpacked(true);
  if (ZarnStatus status = fillAtt(file, parser, sizes, *in, *out, error, *t); failed(status)) return status;
  t->sortArcs(ArcOrder::ById);
  return t;
}

ZarnCode zarn_nano_read_att(RcPtr<nanotrans>& result, const char* path, int32_t wbits, zarn_symtab* inputs,
                            zarn_symtab* outputs, String& error) {
  ZarnOr<RcPtr<nanotrans>> read = readNanoAtt(path, wbits, inputs, outputs);
  if (!read.ok() && read.status().hasMessage()) error.assign(read.status().message());
  return splitZarnResult(std::move(read), result);
}

}  // namespace vrn
