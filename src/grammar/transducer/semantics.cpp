/*
 * Rewrites semantics text as plain grammar specification, line by line, and passes the result to
 * the regex reader. tokenize cuts a source line into names and one-character operators,
 * convertLine rewrites them through a line builder, and the builder notes the source column of
 * each piece it appends. One source line gives exactly one generated line, so the same index finds
 * a line in both texts and in the position table. The optional-returning forms wrap these
 * conversions and split a failure into code and message. The last two functions copy transducers,
 * one folding marked empty inputs together, the other marking them by output id.
 */
#include "grammar/transducer/semantics.h"

#include <algorithm>
#include <cstdio>

#include "core/base/format.h"
#include "core/util/text.h"
#include "zarn/base/symbol_table.h"
#include "zarn/graph/walk.h"

namespace vrn {
namespace {

constexpr std::string_view kOperators = "{}[]();^|*+?=";
constexpr std::string_view kSlotOpen = "{_";
constexpr size_t kShortestWordTag = 5;  // "@t@:w"
// A lone '@' both starts and ends with '@'; this minimum keeps it an ordinary word instead of a
// tag.
constexpr size_t kShortestTag = 2;

constexpr bool isSpace(char c) { return kWhiteSpace.find(c) != std::string_view::npos; }
constexpr bool isDelimiter(char c) { return isSpace(c) || kOperators.find(c) != std::string_view::npos; }

struct SourceToken {
  String text;
  uint64_t column;
};

// Where a name that starts at `start` ends: at the next delimiter that no backslash stands before.
size_t zarn_semantics_name_span(std::string_view line, size_t start) {
  // A delimiter right after a backslash stays in the name, and so does the backslash: in 'a\;b;'
  // the span covers 'a\;b' and stops at the second ';'. The test end > start keeps the look back
  // inside the name.
  size_t end = start;
  while (end < line.size() && (!isDelimiter(line[end]) || (end > start && line[end - 1] == '\\'))) ++end;
  return end;
}

// Blanks separate tokens and are dropped, but still advance the column. A '#' starts a comment
// only where a token could begin: 'a #b' gives just 'a', while 'a#b' is one name.
Vector<SourceToken> tokenize(std::string_view line) {
  Vector<SourceToken> tokens;
  uint64_t column = 1;
  for (size_t at = 0; at < line.size();) {
    const char c = line[at];
    if (isSpace(c)) {
      ++column;
      ++at;
    } else if (c == '#') {
      break;
    } else if (kOperators.find(c) != std::string_view::npos) {
      tokens.push_back({String(1, c), column++});
      ++at;
    } else {
      const size_t end = zarn_semantics_name_span(line, at);
      const std::string_view name = line.substr(at, end - at);
      tokens.push_back({String(name), column});
      // The column moves by characters while `at` moves by bytes, so a name with multi-byte
      // letters does not shift the columns reported after it.
      column += zarn_utf8_length(name);
      at = end;
    }
  }
  return tokens;
}

// One generated line and the entries of its pieces.
class zarn_semantics_line {
 public:
  // The entry is stored before outputColumn_ advances, since it must hold the column where the
  // piece begins. Text has to enter the line through here, or later entries would point at wrong
  // columns.
  void append(std::string_view piece, std::string_view token, uint64_t column) {
    entries_.push_back({column, outputColumn_, String(token)});
    text_ += piece;
    outputColumn_ += zarn_utf8_length(piece);
  }

  // A token by the rules of tags: '@tag@:word' is the word with an empty input, '@tag@' an output-only tag.
  void addToken(std::string_view token, uint64_t column) {
    const size_t colon = token.find(':');
    // With '@t@:w' the first colon is at 3 and token[2] is '@', so the pieces are the empty input,
    // ':' and 'w'. The look back at colon - 1 stays in range because the token starts with '@',
    // which puts the colon at 1 or later. '@a:b@' fails here, its colon following 'a', and is
    // taken as a tag below.
    if (token.size() >= kShortestWordTag && token.starts_with('@') && colon != std::string_view::npos &&
        token[colon - 1] == '@') {
      append(kEpsilonText, token, column);
      append(":", token, column);
      append(token.substr(colon + 1), token, column);
    } else if (token.size() >= kShortestTag && token.starts_with('@') && token.ends_with('@')) {
      append(kEpsilonText, token, column);
      append(":", token, column);
      String tag(token);
      if (tag.find('\\') != String::npos) {
        // Once a tag holds a backslash, its slashes get one too: '@a\b/c@' becomes '@a\b\/c@'. The
        // insertion moves the slash to slash + 1, so the search resumes at slash + 2; resuming
        // earlier would find the same slash again and never end.
        for (size_t slash = tag.find('/'); slash != String::npos; slash = tag.find('/', slash + 2)) {
          tag.insert(slash, 1, '\\');
        }
      }
      append(tag, token, column);
    } else {
      append(token, token, column);
    }
  }

  String& text() { return text_; }
  Vector<SemanticsEntry>& entries() { return entries_; }

 private:
  String text_;
  Vector<SemanticsEntry> entries_;
  uint64_t outputColumn_ = 1;
};

// '{song $title}' becomes '(:{_song $title :}) ' and '{name}' becomes '(:{_name $name :}) '.
// Pieces made from one token share its column and text, so a message about any of them leads back
// to that token.
ZarnStatus convertLine(std::string_view line, zarn_semantics_line& builder) {
  const Vector<SourceToken> tokens = tokenize(line);
  bool slotNameNext = false;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const SourceToken& token = tokens[i];
    if (slotNameNext) {
      // Reached for the token right after '{'. A rule reference or a group there means that the
      // slot name was left out.
      if (token.text.starts_with('$') || token.text.starts_with('(')) {
        return {zarnError(kSemanticsBadSlot),
                format("First argument to {...} must be a slot name, not '%s'.", token.text.c_str())};
      }
      builder.addToken(token.text, token.column);
      // A name directly followed by '}' has no content of its own, so the rule of the same name is
      // put in as the content.
      if (i + 1 < tokens.size() && tokens[i + 1].text == "}") {
        builder.append(" ", token.text, token.column);
        builder.append("$", token.text, token.column);
        builder.append(token.text, token.text, token.column);
      }
      builder.append(" ", token.text, token.column);
      slotNameNext = false;
    } else if (token.text == "{") {
      builder.append("(", token.text, token.column);
      builder.append(":", token.text, token.column);
      // No blank follows this piece, so the slot name joins it into a single output label.
      builder.append(kSlotOpen, token.text, token.column);
      slotNameNext = true;
    } else if (token.text == "}") {
      builder.append(":", token.text, token.column);
      builder.append("}", token.text, token.column);
      builder.append(") ", token.text, token.column);
    } else {
      builder.addToken(token.text, token.column);
      builder.append(" ", token.text, token.column);
    }
  }
  return {};
}

// The outs of the named operations that answer a text.
std::optional<String> splitText(ZarnOr<String> text, ZarnCode* code, std::optional<String>* message) {
  // On success neither out is touched, so a caller must look at the returned value and not at an
  // old code. On failure the message out is overwritten even when the status carries none.
  if (text.ok()) return std::move(*text);
  if (code) *code = zarnCode(text);
  if (message) *message = text.status().hasMessage() ? std::optional<String>(text.status().message()) : std::nullopt;
  return std::nullopt;
}

}  // namespace

uint64_t zarn_utf8_length(std::string_view text) {
  // Continuation bytes have the form 10xxxxxx, which the mask 0xC0 reduces to 0x80. A two-byte
  // letter therefore counts once, by its lead byte.
  return static_cast<uint64_t>(
      std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

ZarnOr<String> semanticsLinesToRegex(std::span<const std::string_view> lines, zarn_semantics_positions* positions) {
  String result;
  for (size_t index = 0; index < lines.size(); ++index) {
    zarn_semantics_line builder;
    if (ZarnStatus converted = convertLine(lines[index], builder); failed(converted)) return converted;
    result += builder.text();
    result += '\n';
    if (positions) {
      // The table only grows: lines beyond this text, left from an earlier use, stay as they were.
      // If a later line fails, the entries of the lines before it have already been stored.
      if (positions->lines.size() <= index) positions->lines.resize(index + 1);
      positions->lines[index] = std::move(builder.entries());
    }
  }
  return result;
}

ZarnOr<String> semanticsToRegex(std::string_view text, zarn_semantics_positions* positions) {
  Vector<std::string_view> lines;
  // Text that ends in a newline yields a last empty line, and empty text yields one empty line, so
  // the list is never empty. The views point into `text`.
  for (std::string_view rest = text;;) {
    const size_t newline = rest.find('\n');
    lines.push_back(rest.substr(0, newline));
    if (newline == std::string_view::npos) break;
    rest.remove_prefix(newline + 1);
  }
  return semanticsLinesToRegex(lines, positions);
}

std::optional<String> zarn_semantics_lines_to_regex(std::span<const std::string_view> lines,
                                                    zarn_semantics_positions* positions, ZarnCode* code,
                                                    std::optional<String>* message) {
  return splitText(semanticsLinesToRegex(lines, positions), code, message);
}

std::optional<String> zarn_semantics_to_regex(std::string_view text, zarn_semantics_positions* positions,
                                              ZarnCode* code, std::optional<String>* message) {
  return splitText(semanticsToRegex(text, positions), code, message);
}

Vector<String> zarn_read_lines(const char* path) {
  Vector<String> lines;
  FILE* file = std::fopen(path, "rb");
  if (!file) return lines;
  String line;
  // The int keeps EOF apart from a byte of value 0xFF. A last line without a newline is added
  // after the loop.
  for (int c; (c = std::fgetc(file)) != EOF;) {
    line += static_cast<char>(c);
    if (c == '\n') lines.push_back(std::exchange(line, {}));
  }
  if (!line.empty()) lines.push_back(std::move(line));
  std::fclose(file);
  return lines;
}

std::optional<String> zarn_semantics_file_to_regex(const char* path) {
  const Vector<String> lines = zarn_read_lines(path);
  // An empty file ends here just like one that cannot be opened.
  if (lines.empty()) return std::nullopt;
  Vector<std::string_view> views;
  // The newline is cut off because the conversion adds its own. The views refer to `lines`, which
  // must stay unchanged until the conversion is done.
  for (const String& line : lines) views.push_back(std::string_view(line).substr(0, line.find('\n')));
  ZarnOr<String> text = semanticsLinesToRegex(views, nullptr);
  return text.ok() ? std::optional<String>(std::move(*text)) : std::nullopt;
}

ZarnOr<RegexRead> readSemantics(std::string_view text, zarn_symtab* inputs, zarn_symtab* outputs) {
  zarn_semantics_positions positions;
  ZarnOr<String> generated = semanticsToRegex(text, &positions);
  if (!generated.ok()) return generated.takeStatus();
  // The table is a local, lent to the reader for the length of this call.
  return readRegex(*generated, inputs, outputs, &positions);
}

RcPtr<dynatrans> zarn_read_semantics(std::string_view text, zarn_symtab* inputs, zarn_symtab* outputs, ZarnCode* code,
                                     std::optional<String>* message) {
  return splitRegexRead(readSemantics(text, inputs, outputs), code, message);
}

RcPtr<dynatrans> zarn_read_semantics_symbols(std::string_view text, zarn_symtab* inputs, zarn_symtab* outputs) {
  return zarn_read_semantics(text, inputs, outputs);
}

RcPtr<dynatrans> zarn_read_semantics_simple(std::string_view text) {
  return zarn_read_semantics(text, nullptr, nullptr);
}

RcPtr<dynatrans> zarn_to_dynamic(const zarn_trans& t) {
  auto result = zarn_dynatrans_new();
  zarn_visit_arcs(t, [&](const zarn_trans& source, uint32_t arc, uint32_t from, uint32_t to) {
    const char* input = zarn_arc_ilabel_text(source, arc);
    // A prefix test, so that labels as zarn_mark_epsilon_outputs makes them, the empty text
    // followed by '@' and a number, become the plain empty input again. Labels go over as text
    // because the ids of the new tables need not match those of the source.
    const bool empty = std::string_view(input).starts_with(kEpsilonText);
    result->addArc(from, to, empty ? kEpsilonText.data() : input, zarn_arc_olabel_text(source, arc),
                   zarn_arc_weight(source, arc));
  });
  zarn_visit_states(t, [&](const zarn_trans& source, uint32_t state) {
    if (zarn_is_final(source, state)) result->addFinal(state);
    if (zarn_is_start(source, state)) result->addStart(state);
  });
  return result;
}

RcPtr<dynatrans> zarn_mark_epsilon_outputs(const zarn_trans& t) {
  auto result = zarn_dynatrans_new(zarn_input_symbols(t), zarn_output_symbols(t));
  zarn_visit_arcs(t, [&](const zarn_trans& source, uint32_t arc, uint32_t from, uint32_t to) {
    const uint32_t input = zarn_arc_ilabel(source, arc);
    const uint32_t output = zarn_arc_olabel(source, arc);
    // An arc with input 0 and output 7 gets the empty text plus '@7' as input, so arcs with
    // different outputs no longer share an input label. Arcs with a real input, or with both sides
    // empty, keep their ids.
    const uint32_t marked = input == 0 && output != 0
                                ? result->inputSymbols()->add(format("%s@%" PRIu32, kEpsilonText.data(), output))
                                : input;
    result->addArcIds(from, to, marked, output, zarn_arc_weight(source, arc));
  });
  zarn_visit_states(t, [&](const zarn_trans& source, uint32_t state) {
    if (zarn_is_final(source, state)) result->addFinal(state);
  });
  zarn_visit_states(t, [&](const zarn_trans& source, uint32_t state) {
    if (zarn_is_start(source, state)) result->addStart(state);
  });
  return result;
}

}  // namespace vrn
