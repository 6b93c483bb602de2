/*
 * Converts transducers to AT&T text and back, and moves that text and graph text to and from
 * files. Writing first brings the transducer into a shape that the format can hold, with state 0
 * as its one start; AttLines then collects the lines and numbers extra states upward from the
 * existing ones. Reading feeds the nonempty lines one by one to AttReader, which adds arcs and
 * final states to a new transducer, and stops at the first bad line.
 */
#include "zarn/text/att_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/base/console.h"
#include "core/base/format.h"
#include "core/util/text.h"
#include "zarn/base/memory_guard.h"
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
  // firstNewState has to be the number of states already there, or new states would share numbers
  // with old ones.
  AttLines(uint64_t firstNewState, uint32_t digits) : nextState_(firstNewState), digits_(digits) {}

  // One line per word of the output, through new states; an output without any word is written as "ε".
  bool arc(uint64_t source, uint64_t target, std::string_view input, std::string_view output, float weight) {
    // Blanks separate the fields, so an empty input or one with a blank would shift the fields
    // after it. The test comes before anything is written.
    if (input.empty() || input.find_first_of(kBlanks) != std::string_view::npos) return false;
    std::string_view rest = output;
    std::string_view word = takeWord(rest, kBlanks);
    if (word.empty()) word = kEpsilonText;
    // One word is read ahead, since only the last line of the chain goes to the target and carries
    // the weight. With 5 states, an arc from 0 to 1 with input "a", output "x y" and weight 1.5
    // becomes 0 to 5 with "a", "x" and 0, then 5 to 1 with "ε", "y" and 1.5.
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
    // A 64-bit number has at most 20 digits, so the conversion always fits.
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text_.append(digits, end).append(1, ' ');
  }

  String text_;
  uint64_t nextState_;
  uint32_t digits_;
};

ZarnStatus attText(const zarn_trans& given, uint32_t digits, bool sorted, String& text) {
  // The renumbered copy is a temporary that lives until the inner call has returned.
  if (given.kind() == TransKind::Class) return attText(*zarn_copy_renumbered(given), digits, sorted, text);
  if (digits > kMostDigits) return zarnError(ZarnKind::BadParameters);

  TransPtr merged;
  const std::span<const uint32_t> starts = zarn_start_states(given);
  // AT&T text has one start and it is state 0: any other start set is entered from a new state 0 by free "ε" arcs.
  // Only several starts are merged, so only they are announced.
  if (starts.size() != 1 || starts[0] != 0) {
    if (starts.size() > 1) consoleWrite(Console::Err, "Merging multiple start states to support AT&T file.\n");
    merged = zarn_single_start(given);
  }
  // merged keeps the copy alive while t refers to it. From here on only t may be asked, as the
  // state numbers of given may differ.
  const zarn_trans& t = merged ? *merged : given;

  AttLines lines(zarn_num_states(t), digits);
  // The callback returns nothing that could stop the walk, so the first failure is latched and the
  // remaining arcs are passed over.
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
    // The end state is numbered before the chain: with 5 states, final state 3 with output "x y"
    // gives 3 to 6 to 5. The weight goes on the last arc and the end state gets 0, so the path
    // costs the same.
    const uint64_t end = lines.newState();
    lines.arc(final, end, kEpsilonText, output, weight);
    lines.final(end, 0);
  }
  // Only a complete result is handed over; after an error above, the caller's text is as it was.
  text = std::move(lines.text());
  return ZarnError::Ok;
}

// ---- Reading ----

// A weight as fstcompile reads it: a number beyond the range of f32 is an infinite cost (of its sign), and one too
// small for it is 0. None for a term that is not a number.
std::optional<float> weightTerm(std::string_view term) {
  const char* const first = term.data();
  const char* const last = first + term.size();
  float value = 0;
  const std::from_chars_result narrow = std::from_chars(first, last, value);
  // Refuses trailing characters, as in "1.5x", and a leading "+". An empty term passes here, both
  // pointers being equal, and is refused by the second error test below.
  if (narrow.ptr != last) return std::nullopt;
  if (narrow.ec == std::errc{}) return value;
  if (narrow.ec != std::errc::result_out_of_range) return std::nullopt;
  const float sign = term.starts_with('-') ? -1.0F : 1.0F;
  // Out of range does not tell the direction, so a double is tried: "1e39" is above the largest
  // float and becomes infinite, "1e-50" converts to 0. The size is compared before the cast
  // because converting a double beyond float's range is undefined.
  double wide = 0;
  if (std::from_chars(first, last, wide).ec == std::errc{}) {
    return std::abs(wide) > std::numeric_limits<float>::max() ? sign * std::numeric_limits<float>::infinity()
                                                              : static_cast<float>(wide);
  }
  // Beyond a double as well: small when the exponent is negative, or, without one, when no digit before the point
  // is above 0.
  const size_t exponent = term.find_first_of("eE");
  // "1e-400" is small and "1e400" is not. Without an exponent, a 1 after 400 zeros behind the
  // point has only "0" before it and is small, while a 1 followed by 400 zeros is infinite.
  const bool small = exponent != std::string_view::npos
                         ? term.substr(exponent + 1).starts_with('-')
                         : term.substr(0, term.find('.')).find_first_of("123456789") == std::string_view::npos;
  return small ? sign * 0.0F : sign * std::numeric_limits<float>::infinity();
}

class AttReader {
 public:
  AttReader(dynatrans& t, String& error, size_t textLength) : t_(t), error_(error), textLength_(textLength) {}

  // One line: an arc of four or five fields, or a final state of one or two.
  bool line(uint64_t k, std::string_view line) {
    std::array<std::string_view, 7> kept;
    size_t count = 0;
    for (std::string_view rest = line; !rest.empty() && count < kept.size();) {
      const std::string_view term = takeWord(rest, kBlanks);
      if (!term.empty()) kept[count++] = term;
    }
    const std::span<const std::string_view> terms(kept.data(), count);
    // Empty lines are skipped by the caller, but a line of blanks alone gets here and is refused.
    if (terms.empty()) return cannotParse(k, line);
    // Goes before the count of fields so that a blank inside an output label is named as such: in
    // "0 1 a b c 1.5" the fifth field is "c", no number. "0 1 a b 1.5 2" passes this test and
    // fails the next.
    if (terms.size() >= 5 && !weightTerm(terms[4])) return spaces(k, line, terms[3], terms[4]);
    if (terms.size() > 5) return wrong(k, line, "an arc has at most five fields");
    if (terms.size() == 3) return wrong(k, line, "an arc needs an output label after the input");

    const auto source = state(k, line, terms[0]);
    if (!source) return false;
    if (terms.size() <= 2) return finalLine(k, line, *source, terms);
    const auto target = state(k, line, terms[1]);
    if (!target) return false;
    // The dereference relies on the weight test above.
    const float weight = terms.size() == 5 ? *weightTerm(terms[4]) : 0.0F;
    // Lines of final states do not count here, so a text without arcs gets no start state from
    // this reader.
    if (!firstArcSeen_) {
      zarn_add_start(t_, *source);
      firstArcSeen_ = true;
    }
    zarn_add_arc_ids(t_, *source, *target, zarn_input_symbols(t_)->add(terms[2]),
                     zarn_output_symbols(t_)->add(terms[3]), weight);
    return true;
  }

 private:
  // A state and perhaps its final weight.
  bool finalLine(uint64_t k, std::string_view line, uint32_t final, std::span<const std::string_view> terms) {
    const std::optional<float> weight = terms.size() > 1 ? weightTerm(terms[1]) : 0.0F;
    if (!weight) return wrong(k, line, "the final weight is not a number");
    zarn_add_final(t_, final);
    if (*weight != 0) zarn_set_final_weight(t_, final, *weight);
    return true;
  }

  // A state number. One out of all proportion to the text is refused, so that a stray digit cannot make the
  // transducer allocate billions of states.
  std::optional<uint32_t> state(uint64_t k, std::string_view line, std::string_view term) {
    if (term.find_first_not_of("0123456789") != std::string_view::npos) {
      cannotParse(k, line);
      return std::nullopt;
    }
    uint64_t value = 0;
    const auto [stop, error] = std::from_chars(term.data(), term.data() + term.size(), value);
    // Only digits are left, so a conversion error means overflow. Numbers up to 16777216 are taken
    // from any text; a greater one, such as 20000000, needs a text of at least that many bytes.
    if (error != std::errc{} || value >= UINT32_MAX || (value > kSmallStateLimit && value > textLength_)) {
      wrong(k, line, format("state %.*s is too large", static_cast<int>(term.size()), term.data()));
      return std::nullopt;
    }
    return static_cast<uint32_t>(value);
  }

  // Returns false, like the two helpers after it, so that a caller can report and fail in one
  // statement.
  bool cannotParse(uint64_t k, std::string_view line) {
    error_ = format("Can't parse line %" PRIu64 ": \"%.*s\".", k, static_cast<int>(line.size()), line.data());
    return false;
  }

  bool spaces(uint64_t k, std::string_view line, std::string_view output, std::string_view next) {
    error_ = format("Spaces are not allowed in att input/output terms <%.*s %.*s>: line(%" PRIu64 "):<%.*s>.",
                    static_cast<int>(output.size()), output.data(), static_cast<int>(next.size()), next.data(), k,
                    static_cast<int>(line.size()), line.data());
    return false;
  }

  bool wrong(uint64_t k, std::string_view line, std::string_view what) {
    error_ = format("Line %" PRIu64 ": %.*s: \"%.*s\".", k, static_cast<int>(what.size()), what.data(),
                    static_cast<int>(line.size()), line.data());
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
  return zarnCode(zarnGuarded(ZarnComponent::Dynatrans,
                              [&] { return attText(t, digits == 0 ? kTextDigitsInstead : digits, true, text); }));
}

ZarnStatus writeAttFile(const zarn_trans& t, int bits, const char* name, bool sorted) {
  return zarnGuarded(ZarnComponent::Dynatrans, [&]() -> ZarnStatus {
    String text;
    // The text is complete before the file is opened, so a transducer that cannot be written
    // leaves an existing file untouched.
    VRN_TRY(attText(t, zarn_weight_digits(bits), sorted, text));
    return zarn_write_text_file(name, text);
  });
}

ZarnCode zarn_write_att_file(const zarn_trans& t, int bits, const char* name, bool sorted) {
  return zarnCode(writeAttFile(t, bits, name, sorted));
}

void zarn_print_att(const zarn_trans& t) {
  String text;
  if (zarn_att_text(t, kPrintBits, text) != kZarnOk) return;
  // The lines already end in newlines, so this adds a blank line.
  text += '\n';
  consoleWrite(Console::Out, text);
}

namespace {

ZarnOr<RcPtr<dynatrans>> attTextTrans(std::string_view text, zarn_symtab* inputs, zarn_symtab* outputs) {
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

}  // namespace

ZarnOr<RcPtr<dynatrans>> readAttText(std::string_view text, zarn_symtab* inputs, zarn_symtab* outputs) {
  return zarnGuarded(ZarnComponent::Dynatrans, [&] { return attTextTrans(text, inputs, outputs); });
}

ZarnOr<RcPtr<dynatrans>> readAttFile(const char* name, zarn_symtab* inputs, zarn_symtab* outputs) {
  return zarnGuarded(ZarnComponent::Dynatrans, [&]() -> ZarnOr<RcPtr<dynatrans>> {
    const std::optional<String> text = zarn_read_whole_file(name);
    if (!text) return zarnError(ZarnKind::BadData);
    return attTextTrans(*text, inputs, outputs);
  });
}

ZarnStatus writeDotFile(const zarn_trans& t, int bits, const char* name) {
  return zarnGuarded(ZarnComponent::Dynatrans, [&] {
    String text = dotText(t, bits);
    text += '\n';
    return zarn_write_text_file(name, text);
  });
}

ZarnOr<RcPtr<dynatrans>> readDotFile(const char* name, zarn_symtab* inputs, zarn_symtab* outputs) {
  return zarnGuarded(ZarnComponent::Dynatrans, [&]() -> ZarnOr<RcPtr<dynatrans>> {
    const std::optional<String> text = zarn_read_whole_file(name);
    if (!text) return zarnError(ZarnKind::BadData, ZarnComponent::Dynatrans);
    return readDotText(*text, inputs, outputs);
  });
}

namespace {

// The forwards below leave the message of a failed read in `error`.
template <typename T>
T keepMessage(ZarnOr<T>&& read, String& error) {
  // The status has to be read before the value is moved out. A failure without a message leaves
  // error as it was.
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
  // Taken before read is moved from. After a failure result becomes null, whatever it held.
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
  // The loop ends alike at the end of the file and on an error; only this flag, read before the
  // close, tells them apart.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  return text;
}

ZarnStatus zarn_write_text_file(const char* name, std::string_view text) {
  std::FILE* file = std::fopen(name, "wb");
  if (!file) return zarnError(ZarnKind::OpenFailed);
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Closed whatever the write did, so the handle is not leaked. Buffered bytes may reach the file
  // only here, so a failed close counts as a failed write.
  const bool closed = std::fclose(file) == 0;
  return written && closed ? ZarnError::Ok : zarnError(ZarnKind::WriteFailed);
}

}  // namespace vrn
