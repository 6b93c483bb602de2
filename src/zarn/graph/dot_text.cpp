/*
 * Turns a transducer into graph text and back. For writing, dotText() visits the arcs and then the
 * states and appends one line for each. For reading, readDotText() sorts the numbered lines into
 * arcs and states, and a DotReader applies all arc lines before all state lines to a new
 * transducer. Both directions share weightSlash(), so that they agree on where a label ends and
 * its weight begins.
 */
#include "zarn/graph/dot_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "core/base/format.h"
#include "core/util/text.h"
#include "zarn/graph/operations.h"
#include "zarn/graph/walk.h"
#include "zarn/graph/weight_text.h"

namespace vrn {
namespace {

// Neither line begins with a number, so readDotText() passes over both.
constexpr std::string_view kHeader = "digraph {\n  rankdir=LR\n";
constexpr uint64_t kNewTableSize = 1028;
constexpr uint64_t kSmallStateLimit = uint64_t{1} << 24;
constexpr ZarnError kBadText = zarnError(ZarnKind::BadData);

// `alsoColons` for an arc's input, whose end is the first colon that is not escaped.
void appendQuoted(String& text, std::string_view label, bool alsoColons = false) {
  // With alsoColons the label a"b:c becomes a\"b\:c, and without it a\"b:c.
  const std::string_view escaped = alsoColons ? std::string_view("\"\\:") : std::string_view("\"\\");
  for (size_t at = 0; at < label.size();) {
    const size_t next = std::min(label.find_first_of(escaped, at), label.size());
    text.append(label.substr(at, next - at));
    if (next == label.size()) break;
    text += '\\';
    text += label[next];
    at = next + 1;
  }
}

// Accepts "7" and "-7" but not "-", ".5" or "inf". It serves both for the weight behind a slash
// and for the state number that opens a line.
bool startsNumber(std::string_view text) {
  return !text.empty() && (isDigit(text[0]) || (text.size() > 1 && text[0] == '-' && isDigit(text[1])));
}

// The position of the slash before a trailing weight, if the text has one.
std::optional<size_t> weightSlash(std::string_view text) {
  // The last slash decides: "a/b/1.5" splits at position 3, while "km/h" has no weight because no
  // digit follows.
  const size_t slash = text.rfind('/');
  if (slash == std::string_view::npos || !startsNumber(text.substr(slash + 1))) return std::nullopt;
  return slash;
}

const char* arcColour(std::string_view input, std::string_view output) {
  if (output != kEpsilonText) return "red";
  // The text lands behind "color=", so the dotted style becomes an attribute of its own. The
  // reader does not look at the colour of an arc.
  return input == kEpsilonText ? "black,style=dotted" : "blue";
}

void appendNumber(String& text, uint32_t value) {
  // Ten digits hold 4294967295, the largest value, so the conversion cannot run out of room.
  char digits[10];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  text.append(digits, static_cast<size_t>(end - digits));
}

void appendArc(String& text, const zarn_trans& t, uint32_t arc, uint32_t source, uint32_t target, uint32_t digits) {
  const std::string_view input = zarn_arc_ilabel_text(t, arc);
  const std::string_view output = zarn_arc_olabel_text(t, arc);
  text += "  ";
  appendNumber(text, source);
  text += " -> ";
  appendNumber(text, target);
  text += " [label=\"";
  appendQuoted(text, input, true);
  text += ':';
  appendQuoted(text, output);
  text += '/';
  zarn_append_weight(text, zarn_arc_weight(t, arc), digits);
  text += "\",color=";
  text += arcColour(input, output);
  text += "];\n";
}

void appendState(String& text, const zarn_trans& t, uint32_t state) {
  const bool start = zarn_is_start(t, state);
  const bool final = zarn_is_final(t, state);
  text += "  ";
  appendNumber(text, state);
  text += " [";
  // The reader knows a start state only by the absence of this attribute, so the spelling here and
  // in stateLine() must stay the same.
  if (!start) text += "color=grey,";
  text += final ? "shape=doublecircle" : "shape=circle";
  const char* output = zarn_final_output(t, state);
  const float weight = zarn_final_weight(t, state);
  if (output) {
    appendFormat(text, ",label=\"%" PRIu32 ":", state);
    appendQuoted(text, output);
    // An output that ends as a weight would is followed by its weight even when that is 0, so that it reads back.
    if (weight != 0 || weightSlash(output)) appendFormat(text, "/%f", static_cast<double>(weight));
    text += '"';
  } else if (weight != 0 || std::isnan(weight)) {
    // A weight of 0.25 on state 7 gives label="7/0.250000": final weights have six decimals
    // whatever precision the arcs are written with.
    appendFormat(text, ",label=\"%" PRIu32 "/%f\"", state, static_cast<double>(weight));
  }
  text += "];\n";
}

// ---- Reading ----

struct Line {
  // Position among the lines that are not empty, counted from 0; it appears in the error messages.
  uint64_t index;
  // A view into the caller's text, which must outlive it.
  std::string_view text;
};

struct ParsedLabel {
  String text;                  // Escapes undone.
  size_t colon = String::npos;  // Of the first colon that was not escaped.
  bool closed = false;
};

// The quoted text that follows `label="` outside any other quoted text, or nothing.
std::optional<ParsedLabel> findLabel(std::string_view attributes, String& outside) {
  // Everything outside quotes, with the quotes themselves, is gathered in `outside`: [label="a:b"]
  // leaves [label=""]. The callers search that for attributes, so a label that contains
  // "doublecircle" is not mistaken for one.
  std::optional<ParsedLabel> label;
  bool quoted = false;
  bool isLabel = false;
  ParsedLabel current;
  for (size_t i = 0; i < attributes.size(); ++i) {
    const char c = attributes[i];
    if (!quoted) {
      if (c == '"') {
        quoted = true;
        // Tested before the quote itself is appended, while the attribute's name is still at the
        // end.
        isLabel = outside.ends_with("label=");
        current = {};
      }
      outside += c;
      continue;
    }
    const char escaped = i + 1 < attributes.size() ? attributes[i + 1] : '\0';
    // Only these three escapes are undone; a backslash before any other character stays in the
    // text.
    if (c == '\\' && (escaped == '"' || escaped == '\\' || escaped == ':')) {
      current.text += attributes[++i];
    } else if (c == '"') {
      quoted = false;
      current.closed = true;
      // The first label wins, and later ones are read past.
      if (isLabel && !label) label = std::exchange(current, {});
      outside += c;
    } else {
      // The offset counts unescaped characters, so it can be used on `text` directly: a\:b:c gives
      // the text a:b:c and the colon at 3.
      if (c == ':' && current.colon == String::npos) current.colon = current.text.size();
      current.text += c;
    }
  }
  // A label whose closing quote is absent is still returned, with `closed` false, so that the
  // callers can tell it from no label at all and refuse the line.
  if (quoted && isLabel && !label) label = std::move(current);
  return label;
}

float numberAt(std::string_view text) {
  float value = 0;
  // A failed conversion leaves the value at 0, and text after the number is ignored.
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// A state number: none when negative, or out of all proportion to the text.
std::optional<uint32_t> stateNumber(std::string_view& text, size_t textLength) {
  text = text.substr(std::min(text.find_first_not_of(" \t"), text.size()));
  uint64_t value = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Adding a state also makes every state below it, so a number such as 4000000000 in a short text
  // would demand a huge table. Up to 16777216 is accepted regardless, and above that only a number
  // no larger than the text is long.
  if (error != std::errc{} || (value > kSmallStateLimit && value > textLength) || value > UINT32_MAX) {
    return std::nullopt;
  }
  // Moves the caller's view past the number, so that parsing continues behind it.
  text.remove_prefix(static_cast<size_t>(stop - text.data()));
  return static_cast<uint32_t>(value);
}

class DotReader {
 public:
  DotReader(dynatrans& t, String& error, size_t textLength) : t_(t), error_(error), textLength_(textLength) {}

  bool arcLine(const Line& line) {
    std::string_view rest = line.text;
    const auto source = stateNumber(rest, textLength_);
    rest = rest.substr(std::min(rest.find_first_not_of(" \t"), rest.size()));
    if (!source || !rest.starts_with("->")) return fail(line);
    rest.remove_prefix(2);
    const auto target = stateNumber(rest, textLength_);
    String outside;
    const auto label = target ? findLabel(rest, outside) : std::nullopt;
    if (!target || !label || !label->closed) return fail(line);
    // For 0 -> 1 [label="a:b/1.5"] the text is a:b/1.5 and the colon is at 1, which leaves the
    // input a and the rest b/1.5; the slash there gives the output b and the weight 1.5.
    const std::string_view text = label->text;
    const size_t colon = label->colon;
    if (colon == String::npos) return fail(line);
    const String input(text.substr(0, colon));
    std::string_view output = text.substr(colon + 1);
    float weight = 0;
    // Only the part behind the colon is searched, so a slash in the input is never taken for the
    // weight's.
    if (const auto slash = weightSlash(output)) {
      weight = numberAt(output.substr(*slash + 1));
      output = output.substr(0, *slash);
    }
    zarn_add_arc(t_, *source, *target, input.c_str(), String(output).c_str(), weight);
    return true;
  }

  bool stateLine(const Line& line) {
    std::string_view rest = line.text;
    const auto state = stateNumber(rest, textLength_);
    if (!state) return fail(line);
    String outside;
    const auto label = findLabel(rest, outside);
    if (label && !label->closed) return fail(line);
    if (outside.find("doublecircle") != String::npos) zarn_add_final(t_, *state);
    // A line that gives only a number therefore makes a start state.
    if (outside.find("color=grey") == String::npos) zarn_add_start(t_, *state);
    if (!label) return true;

    std::string_view text = label->text;
    const auto slash = weightSlash(text);
    const float weight = slash ? numberAt(text.substr(*slash + 1)) : 0;
    // The label opens with the state number, so the first colon ends that number and any later one
    // belongs to the output. The number itself is not compared with the state's.
    const size_t colon = text.find(':');
    if (colon != std::string_view::npos && (!slash || colon < *slash)) {
      // In "1:out/0.5" the colon is at 1 and the slash at 5, which leaves three characters, "out".
      const std::string_view output = text.substr(colon + 1, slash ? *slash - colon - 1 : std::string_view::npos);
      if (!output.empty()) zarn_set_final_output(t_, *state, String(output).c_str());
    }
    // A 0 that was written just to mark the end of the output sets nothing.
    if (weight != 0) zarn_set_final_weight(t_, *state, weight);
    return true;
  }

 private:
  bool fail(const Line& line) {
    error_ = format("Problem reading line %" PRIu64 ".", line.index);
    return false;
  }

  dynatrans& t_;
  String& error_;
  size_t textLength_;
};

}  // namespace

String dotText(const zarn_trans& t, int bits) {
  if (t.kind() == TransKind::Class) {
    // The recursive call writes the copy, so the text shows the copy's state numbers.
    const TransPtr flat = zarn_copy_renumbered(t);
    return dotText(*flat, bits);
  }
  const uint32_t digits = zarn_weight_digits(bits);
  String text(kHeader);
  // Room for what a line mostly takes, so that a large text is not copied as it grows; only a stored kind is asked its
  // size, as a lazy one would make its states to answer.
  constexpr uint64_t kArcLineBytes = 64;
  constexpr uint64_t kStateLineBytes = 48;
  if (t.kind() == TransKind::Dynamic) {
    text.reserve(kHeader.size() + kArcLineBytes * zarn_num_arcs(t) + kStateLineBytes * zarn_num_states(t));
  }
  zarn_visit_arcs(t, [&](const zarn_trans&, uint32_t arc, uint32_t source, uint32_t target) {
    appendArc(text, t, arc, source, target, digits);
  });
  zarn_visit_states(t, [&](const zarn_trans&, uint32_t state) { appendState(text, t, state); });
  text += '}';
  return text;
}

ZarnCode zarn_dot_text(const zarn_trans& t, int bits, String& text) {
  text = dotText(t, bits);
  return kZarnOk;
}

ZarnOr<RcPtr<dynatrans>> readDotText(std::string_view text, zarn_symtab* inputs, zarn_symtab* outputs) {
  RcPtr<zarn_symtab> ownInputs;
  if (inputs && !outputs) outputs = inputs;
  if (outputs && !inputs) inputs = outputs;
  if (!inputs) {
    // Only the input table is made here; the output side stays null, and the transducer's
    // constructor makes that one. ownInputs keeps the new table alive until the transducer holds
    // it.
    ownInputs = zarn_symtab_new(kNewTableSize);
    inputs = ownInputs.get();
  }
  const RcPtr<dynatrans> t = zarn_dynatrans_new(inputs, outputs);
  // A new transducer has state 0 as a start state. Without this, a text that marks state 0 grey
  // would still read back with it as a start.
  zarn_remove_start(*t, 0);

  Vector<Line> arcs;
  Vector<Line> states;
  uint64_t index = 0;
  for (std::string_view rest = text; !rest.empty();) {
    const std::string_view line = takeField(rest, "\n");
    if (line.empty()) continue;
    if (line.find('\0') != std::string_view::npos) {  // A label cannot hold one, and would lose what follows it.
      return ZarnStatus(kBadText, format("Problem reading line %" PRIu64 ".", index));
    }
    const std::string_view start = line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
    if (startsNumber(start)) {
      // Drops the first digit or the minus sign, then the remaining digits and blanks: "12 -> 3"
      // leaves "-> 3" and is an arc. A negative number gets this far too and is refused by
      // stateNumber().
      std::string_view after = start.substr(1);
      after = after.substr(std::min(after.find_first_not_of("0123456789"), after.size()));
      after = after.substr(std::min(after.find_first_not_of(" \t"), after.size()));
      (after.starts_with("->") ? arcs : states).push_back({index, line});
    }
    ++index;
  }
  // Only a text without a single non-empty line ends here; one that has lines but no numbered ones
  // gives a transducer without arcs.
  if (index == 0) return ZarnStatus(kBadText, format("Line %" PRIu64 " is NULL.", uint64_t{0}));

  String error;
  DotReader reader(*t, error, text.size());
  for (const Line& line : arcs) {
    if (!reader.arcLine(line)) return ZarnStatus(kBadText, error);
  }
  for (const Line& line : states) {
    if (!reader.stateLine(line)) return ZarnStatus(kBadText, error);
  }
  return t;
}

ZarnCode zarn_read_dot_text(RcPtr<dynatrans>& result, String& error, std::string_view text, zarn_symtab* inputs,
                            zarn_symtab* outputs) {
  ZarnOr<RcPtr<dynatrans>> read = readDotText(text, inputs, outputs);
  // After a success the caller's message stays as it was.
  if (!read.ok() && read.status().hasMessage()) error.assign(read.status().message());
  return splitZarnResult(std::move(read), result);
}

}  // namespace vrn
