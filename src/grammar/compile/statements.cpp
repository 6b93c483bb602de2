/*
 * Splits the text of a grammar into definitions and attribute statements, leaving the expressions
 * unread. Each reader looks at the front of the text and reports how much it took, leading white
 * space included, so that the caller can cut that off and go on. Expressions and instances are
 * views into the text, which has to outlive them; names and word lists are copies.
 */
#include "grammar/compile/statements.h"

#include <algorithm>
#include <cmath>

#include "core/base/format.h"
#include "grammar/compile/characters.h"

namespace vrn {
namespace {

// What was being read when the text ended. Messages show the number.
enum class Reading : int { Name = 1, BeforeInstances = 2, Instances = 3, BeforeValue = 4 };

constexpr std::pair<std::string_view, AttributeKind> kKeywords[] = {
    {"acousticmodel", AttributeKind::AcousticModel},
    {"widorder", AttributeKind::Widorder},
    {"garbage", AttributeKind::Garbage},
    {"paramB", AttributeKind::Garbage},
    {"prior", AttributeKind::Prior},
    {"paramA", AttributeKind::Prior},
    {"durW", AttributeKind::DurW},
    {"paramC", AttributeKind::DurW},
    {"phonology", AttributeKind::Phonology},
};

constexpr std::pair<std::string_view, PhonologyMode> kPhonologyModes[] = {
    {"ignore", PhonologyMode::Ignore},
    {"rewrite", PhonologyMode::Rewrite},
    {"optional", PhonologyMode::Optional},
};

// The first position from `position` on that holds white space or `stop`, neither escaped; or the size of the text.
size_t endOfName(std::string_view text, size_t position, char stop) {
  while (position < text.size() && text[position] != stop && !isGrammarSpace(text[position])) {
    // A backslash at the very end steps past the text, hence the minimum below.
    position += text[position] == kEscape ? 2 : 1;
  }
  return std::min(position, text.size());
}

Status failAt(const char* complaint, std::string_view rest) {
  return grammarFailure(GRM_E_SYNTAX, "%s at \"%s\"", complaint, excerpt(rest).c_str());
}

Status failUnexpected(std::string_view rest) {
  return failAt(format("Did not expect \"%c\"", rest.front()).c_str(), rest);
}

Status failCutShort(const char* reader, Reading state, std::string_view text) {
  return grammarFailure(GRM_E_SYNTAX, "%s state %d %s", reader, static_cast<int>(state), excerpt(text).c_str());
}

Status failUnended() { return grammarFailure(GRM_E_SYNTAX, "No ending \";\""); }

bool parseNumber(std::string_view value, std::string_view alphabet, int32_t least, int32_t most, int32_t& number) {
  // Leaves no room for exponents, hexadecimal digits or words such as inf. Fractions are cut
  // towards zero, so "-2.7" becomes -2, and the range is tested before the cast, which would be
  // undefined for a number too large.
  if (value.find_first_not_of(alphabet) != value.npos) return false;
  const double whole = std::trunc(parseDouble(String(value).c_str(), nullptr));
  if (whole < least || whole > most) return false;
  number = static_cast<int32_t>(whole);
  return true;
}

bool parseWords(std::string_view value, widorderList& list) {
  // The words and their terminators take up at most one character more than the value, so the
  // offsets fit into int16_t.
  if (value.size() >= INT16_MAX) return false;
  // "one \two" gives the offsets 0 and 4. Backslashes before a word are dropped, later ones stay
  // in it.
  for (size_t start; (start = value.find_first_not_of(" \\")) != value.npos;) {
    const std::string_view word = textBefore(value.substr(start), " ");
    list.wordOffset.push_back(static_cast<int16_t>(list.text.size()));
    list.text.append(word).push_back('\0');
    value.remove_prefix(start + word.size());
  }
  return true;
}

// Any abbreviation will do.
bool parsePhonologyMode(std::string_view value, PhonologyMode& mode) {
  // An empty value would match the first row, but parseValue() has turned it away. The modes start
  // with different letters, so one letter is enough.
  const auto* row = std::ranges::find_if(kPhonologyModes, [&](const auto& r) { return r.first.starts_with(value); });
  if (row == std::end(kPhonologyModes)) return false;
  mode = row->second;
  return true;
}

bool parseValue(std::string_view value, AttributeStatement& statement) {
  if (value.empty()) return false;
  switch (statement.kind) {
    case AttributeKind::AcousticModel:
      return parseNumber(value, "0123456789", 0, UINT16_MAX, statement.number);
    case AttributeKind::Widorder:
      return parseWords(value, statement.words);
    case AttributeKind::Phonology:
      return parsePhonologyMode(value, statement.mode);
    default:
      return parseNumber(value, "-.0123456789", INT16_MIN, INT16_MAX, statement.number);
  }
}

}  // namespace

bool startsWithDefinition(std::string_view text) {
  // In "prior: $digit -300;" the ';' comes first, which is how Definitions::read() knows where to
  // stop.
  const size_t position = text.find_first_of("=;");
  return position != text.npos && text[position] == '=' && (position == 0 || text[position - 1] != kEscape);
}

StatusOr<DefinitionStatement> utf8_getNextStatement(std::string_view text) {
  const size_t start = skipGrammarSpace(text, 0);
  const size_t nameEnd = endOfName(text, start + 1, '=');
  const size_t equals = skipGrammarSpace(text, nameEnd);
  if (equals == text.size()) return failCutShort("utf8_getNextStatement", Reading::Name, text);
  if (text[equals] != '=') return failUnexpected(text.substr(equals));

  DefinitionStatement statement;
  // "$digit = one;" and "digit = one;" define the same name.
  if (text[start] != '$') statement.name = text[start];
  for (size_t position = start + 1; position < nameEnd; ++position) {
    // endOfName() steps over a backslash together with its character, so there is one to take
    // before `nameEnd`.
    if (text[position] == kEscape) ++position;
    statement.name += text[position];
  }

  size_t end = equals + 1;
  while (end < text.size() && text[end] != ';') end += text[end] == kEscape ? 2 : 1;
  // An escape at the end of the text can carry `end` past it.
  if (end >= text.size()) return failUnended();
  statement.expression = text.substr(equals + 1, end - equals - 1);
  statement.length = end + 1;
  return statement;
}

StatusOr<AttributeStatement> utf8_getNextAttribute(std::string_view text) {
  const auto cutShort = [&](Reading state) { return failCutShort("utf8_getNextAttribute", state, text); };

  // In "prior: $digit -300;" the ':' is at 5, the instances run from 7 up to 13, the value starts
  // at 14, and the length is 19.
  const size_t start = skipGrammarSpace(text, 0);
  size_t position = endOfName(text, start, ':');
  if (position == text.size()) return cutShort(Reading::Name);
  const auto* keyword =
      std::ranges::find(kKeywords, text.substr(start, position - start), [](auto& r) { return r.first; });
  if (keyword == std::end(kKeywords)) return failAt("Invalid attribute name", text.substr(start));
  position = skipGrammarSpace(text, position);
  if (position == text.size()) return cutShort(Reading::Name);
  if (text[position] != ':') return failUnexpected(text.substr(position));
  position = skipGrammarSpace(text, position + 1);

  AttributeStatement statement;
  statement.kind = keyword->second;
  // A widorder statement names no instances; what follows the ':' is its value.
  if (statement.kind != AttributeKind::Widorder) {
    if (position == text.size()) return cutShort(Reading::BeforeInstances);
    const size_t end = endOfName(text, position, ';');
    if (end == text.size()) return cutShort(Reading::Instances);
    statement.instances = text.substr(position, end - position);
    position = skipGrammarSpace(text, end);
  }
  if (position == text.size()) return cutShort(Reading::BeforeValue);

  // A backslash does not protect a ';' here, unlike in a name or an expression.
  const size_t end = text.find(';', position);
  if (end == text.npos) return failUnended();
  if (!parseValue(text.substr(position, end - position), statement)) {
    return failAt("Invalid attribute value", text.substr(position));
  }
  statement.length = end + 1;
  return statement;
}

}  // namespace vrn
