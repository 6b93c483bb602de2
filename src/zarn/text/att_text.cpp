#include "zarn/text/att_text.h"

#include <array>
#include <charconv>
#include <cstdio>

#include "core/base/console.h"
#include "core/base/format.h"
#include "core/util/text.h"
#include "zarn/graph/dot_text.h"
#include "zarn/graph/operations.h"
#include "zarn/graph/walk.h"
#include "zarn/graph/weight_text.h"

namespace vrn {
namespace {

constexpr std::string_view kBlanks = " \t\r\n\v\f";
constexpr uint32_t kMostDigits = 100;
constexpr uint32_t kTextDigitsInstead = 8;
constexpr int kPrintBits = 2;
constexpr uint64_t kSmallStateLimit = uint64_t{1} << 24;

// The lines of one transducer, with the states that split outputs need.
class AttLines {
 public:
  AttLines(uint64_t firstNewState, uint32_t digits) : nextState_(firstNewState), digits_(digits) {}

  // One line per word of the output, through new states; an output without any word is written as "ε".
  bool arc(uint64_t source, uint64_t target, std::string_view input, std::string_view output, float weight) {
    if (input.empty() || input.find_first_of(kBlanks) != std::string_view::npos) return false;
    std::string_view rest = output;
    std::string_view word = takeWord(rest, kBlanks);
    if (word.empty()) word = kEpsilonText;
    for (uint64_t from = source;;) {
      const std::string_view next = takeWord(rest, kBlanks);
      const bool last = next.empty();
      const uint64_t to = last ? target : nextState_++;
      line(from, to, input, word, last ? weight : 0);
      if (last) return true;
      from = to;
      input = kEpsilonText;
      word = next;
    }
  }

  void final(uint64_t state, float weight) {
    number(state);
    text_ += zarn_format_weight(weight, digits_);
    text_ += '\n';
  }

  uint64_t newState() { return nextState_++; }
  String& text() { return text_; }

 private:
  void line(uint64_t from, uint64_t to, std::string_view input, std::string_view output, float weight) {
    number(from);
    number(to);
    text_.append(input).append(1, ' ').append(output).append(1, ' ');
    text_ += zarn_format_weight(weight, digits_);
    text_ += '\n';
  }

  // The number and a blank.
  void number(uint64_t value) {
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text_.append(digits, end).append(1, ' ');
  }

  String text_;
  uint64_t nextState_;
  uint32_t digits_;
};

ZarnStatus attText(const zarn_trans& given, uint32_t digits, bool sorted, String& text) {
  if (given.kind() == TransKind::Class) return attText(*zarn_copy_renumbered(given), digits, sorted, text);
  if (digits > kMostDigits) return zarnError(ZarnKind::BadParameters);

  TransPtr merged;
  const std::span<const uint32_t> starts = zarn_start_states(given);
  if (starts.size() != 1 || starts[0] != 0) {
    consoleWrite(Console::Err, "Merging multiple start states to support AT&T file.\n");
    merged = zarn_single_start(given);
  }
  const zarn_trans& t = merged ? *merged : given;

  AttLines lines(zarn_num_states(t), digits);
  bool writable = true;
  const auto arcLine = [&](const zarn_trans&, uint32_t arc, uint32_t source, uint32_t target) {
    writable = writable && lines.arc(source, target, zarn_arc_ilabel_text(t, arc), zarn_arc_olabel_text(t, arc),
                                     zarn_arc_weight(t, arc));
  };
  sorted ? zarn_visit_arcs_sorted(t, arcLine) : zarn_visit_arcs(t, arcLine);
  if (!writable) return zarnError(ZarnKind::IncompatibleWithAtt);

  for (const uint32_t final : zarn_final_states(t)) {
    const float weight = zarn_final_weight(t, final);
    const char* output = zarn_final_output(t, final);
    if (!output) {
      lines.final(final, weight);
      continue;
    }
    const uint64_t end = lines.newState();
    lines.arc(final, end, kEpsilonText, output, weight);
    lines.final(end, 0);
  }
  text = std::move(lines.text());
  return ZarnError::Ok;
}

// ---- Reading ----

std::optional<uint64_t> unsignedTerm(std::string_view term) {
  uint64_t value = 0;
  const auto [stop, error] = std::from_chars(term.data(), term.data() + term.size(), value);
  if (error != std::errc{} || stop != term.data() + term.size()) return std::nullopt;
  return value;
}

std::optional<float> floatTerm(std::string_view term) {
  float value = 0;
  const auto [stop, error] = std::from_chars(term.data(), term.data() + term.size(), value);
  if (error != std::errc{} || stop != term.data() + term.size()) return std::nullopt;
  return value;
}

bool isWholeNumber(std::string_view term) {
  if (term.starts_with('-')) term.remove_prefix(1);
  return !term.empty() && term.find_first_not_of("0123456789") == std::string_view::npos;
}

class AttReader {
 public:
  AttReader(dynatrans& t, String& error, size_t textLength) : t_(t), error_(error), textLength_(textLength) {}

  bool line(uint64_t k, std::string_view line) {
    // Terms past the fifth are never read.
    std::array<std::string_view, 6> kept;
    size_t count = 0;
    for (std::string_view rest = line; !rest.empty() && count < kept.size();) {
      const std::string_view term = takeWord(rest, kBlanks);
      if (!term.empty()) kept[count++] = term;
    }
    const std::span<const std::string_view> terms(kept.data(), count);
    const auto source = !terms.empty() ? state(terms[0]) : std::nullopt;
    if (!source) return cannotParse(k, line);
    const auto target = terms.size() > 1 ? state(terms[1]) : std::nullopt;
    // A target that is a number, but no state number, spoils an arc line.
    if (!target && terms.size() >= 4 && isWholeNumber(terms[1])) return cannotParse(k, line);
    if (!target || terms.size() < 4) return finalLine(*source, terms);

    std::optional<float> weight = 0.0F;
    if (terms.size() > 4) {
      weight = floatTerm(terms[4]);
      if (!weight) {
        error_ = format("Spaces are not allowed in att input/output terms <%.*s %.*s>: line(%" PRIu64 "):<%.*s>.",
                        static_cast<int>(terms[3].size()), terms[3].data(), static_cast<int>(terms[4].size()),
                        terms[4].data(), k, static_cast<int>(line.size()), line.data());
        return false;
      }
    }
    if (!firstArcSeen_) {
      zarn_add_start(t_, *source);
      firstArcSeen_ = true;
    }
    zarn_add_arc_ids(t_, *source, *target, zarn_input_symbols(t_)->add(terms[2]),
                     zarn_output_symbols(t_)->add(terms[3]), *weight);
    return true;
  }

 private:
  // A line of fewer than four items: a state and perhaps its final weight.
  bool finalLine(uint32_t final, std::span<const std::string_view> terms) {
    zarn_add_final(t_, final);
    if (terms.size() > 1) {
      const auto weight = floatTerm(terms[1]);
      if (weight && *weight != 0) zarn_set_final_weight(t_, final, *weight);
    }
    return true;
  }

  // A state number: none when it is negative, or out of all proportion to the text.
  std::optional<uint32_t> state(std::string_view term) const {
    const auto value = unsignedTerm(term);
    if (!value || (*value > kSmallStateLimit && *value > textLength_) || *value > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(*value);
  }

  bool cannotParse(uint64_t k, std::string_view line) {
    error_ = format("Can't parse line %" PRIu64 ": \"%.*s\".", k, static_cast<int>(line.size()), line.data());
    return false;
  }

  dynatrans& t_;
  String& error_;
  size_t textLength_;
  bool firstArcSeen_ = false;
};

}  // namespace

ZarnCode zarn_att_text(const zarn_trans& t, int bits, String& text) {
  const uint32_t digits = zarn_weight_digits(bits);
  return zarnCode(attText(t, digits == 0 ? kTextDigitsInstead : digits, true, text));
}

ZarnStatus writeAttFile(const zarn_trans& t, int bits, const char* name, bool sorted) {
  String text;
  VRN_TRY(attText(t, zarn_weight_digits(bits), sorted, text));
  return zarn_write_text_file(name, text);
}

ZarnCode zarn_write_att_file(const zarn_trans& t, int bits, const char* name, bool sorted) {
  return zarnCode(writeAttFile(t, bits, name, sorted));
}

void zarn_print_att(const zarn_trans& t) {
  String text;
  if (zarn_att_text(t, kPrintBits, text) != kZarnOk) return;
  text += '\n';
  consoleWrite(Console::Out, text);
}

ZarnOr<RcPtr<dynatrans>> readAttText(std::string_view text, zarn_symtab* inputs, zarn_symtab* outputs) {
  constexpr ZarnError kBadText = zarnError(ZarnKind::BadData);
  RcPtr<dynatrans> t = zarn_dynatrans_new(inputs, outputs);
  String error;
  AttReader reader(*t, error, text.size());
  uint64_t k = 0;
  for (std::string_view rest = text; !rest.empty();) {
    const std::string_view line = takeField(rest, "\n");
    if (line.empty()) continue;
    if (!reader.line(k++, line)) return ZarnStatus(kBadText, error);
  }
  if (k == 0) return ZarnStatus(kBadText, "No lines in att string.");
  return t;
}

ZarnOr<RcPtr<dynatrans>> readAttFile(const char* name, zarn_symtab* inputs, zarn_symtab* outputs) {
  const std::optional<String> text = zarn_read_whole_file(name);
  if (!text) return zarnError(ZarnKind::BadData);
  return readAttText(*text, inputs, outputs);
}

ZarnStatus writeDotFile(const zarn_trans& t, int bits, const char* name) {
  String text = dotText(t, bits);
  text += '\n';
  return zarn_write_text_file(name, text);
}

ZarnOr<RcPtr<dynatrans>> readDotFile(const char* name, zarn_symtab* inputs, zarn_symtab* outputs) {
  const std::optional<String> text = zarn_read_whole_file(name);
  if (!text) return zarnError(ZarnKind::BadData, ZarnComponent::Dynatrans);
  return readDotText(*text, inputs, outputs);
}

namespace {

// The forwards below leave the message of a failed read in `error`.
template <typename T>
T keepMessage(ZarnOr<T>&& read, String& error) {
  if (!read.ok() && read.status().hasMessage()) error.assign(read.status().message());
  return std::move(read).valueOr(nullptr);
}

}  // namespace

RcPtr<dynatrans> zarn_read_att_text(std::string_view text, zarn_symtab* inputs, zarn_symtab* outputs, String& error) {
  return keepMessage(readAttText(text, inputs, outputs), error);
}

ZarnCode zarn_read_att_file(RcPtr<dynatrans>& result, String& error, const char* name, zarn_symtab* inputs,
                            zarn_symtab* outputs) {
  ZarnOr<RcPtr<dynatrans>> read = readAttFile(name, inputs, outputs);
  const ZarnCode code = zarnCode(read);
  result = keepMessage(std::move(read), error);
  return code;
}

ZarnCode zarn_write_dot_file(const zarn_trans& t, int bits, const char* name) {
  return zarnCode(writeDotFile(t, bits, name));
}

ZarnCode zarn_read_dot_file(RcPtr<dynatrans>& result, String& error, const char* name, zarn_symtab* inputs,
                            zarn_symtab* outputs) {
  ZarnOr<RcPtr<dynatrans>> read = readDotFile(name, inputs, outputs);
  const ZarnCode code = zarnCode(read);
  result = keepMessage(std::move(read), error);
  return code;
}

std::optional<String> zarn_read_whole_file(const char* name) {
  std::FILE* file = std::fopen(name, "rb");
  if (!file) return std::nullopt;
  String text;
  char piece[1 << 16];
  size_t got = 0;
  while ((got = std::fread(piece, 1, sizeof piece, file)) > 0) text.append(piece, got);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  return text;
}

ZarnStatus zarn_write_text_file(const char* name, std::string_view text) {
  std::FILE* file = std::fopen(name, "wb");
  if (!file) return zarnError(ZarnKind::OpenFailed);
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const bool closed = std::fclose(file) == 0;
  return written && closed ? ZarnError::Ok : zarnError(ZarnKind::WriteFailed);
}

}  // namespace vrn
