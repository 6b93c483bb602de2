// Reading goes statement by statement: each is cut into tokens, brackets and implied concatenations are made explicit,
// and the expression is put in postfix order. Rules are then checked for loops, and the references of the grammar
// replaced by the rules' own postfix tokens, depth first. The postfix grammar becomes a tree whose nodes are given
// their from- and to-states top down, which yields the arcs.
#include "grammar/transducer/regex_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/base/format.h"
#include "core/collections/byte_hash.h"
#include "core/collections/item_pool.h"
#include "core/util/text.h"
#include "core/util/trim.h"
#include "grammar/transducer/semantics_positions.h"
#include "zarn/base/symbol_table.h"
#include "zarn/optimize/word_order.h"
#include "zarn/text/att_text.h"

namespace vrn {
namespace {

constexpr std::string_view kOperators = "^|*+?=()[]";
constexpr std::string_view kNotFirst = ";^|*+?=[]()\\";  // Characters that cannot begin a rule name.
constexpr std::string_view kEscapable = "; #\t\n\v\f\r^|*+?=[]():";
constexpr std::string_view kWeightStart = "0123456789+-.";
constexpr std::string_view kWeightEnd = ")]}";
constexpr std::string_view kSuspiciousPrefix = ".$";
constexpr size_t kTokensPerChunkBase = 20;
constexpr size_t kOperandRoom = 25;
constexpr size_t kRuleNameRoom = 128;
constexpr int kPostfixPrecedence = 4;
constexpr ZarnError kSyntaxError = zarnError(kRegexSyntaxError);
constexpr ZarnError kUndefinedRule = zarnError(kRegexUndefinedRule);
constexpr ZarnError kTooLarge = zarnError(kRegexTooLarge);

// Character classes by table: the reader asks for every character of the text.
constexpr auto classTable(std::initializer_list<std::string_view> members) {
  std::array<bool, 256> table{};
  for (const std::string_view set : members) {
    for (const char c : set) table[static_cast<unsigned char>(c)] = true;
  }
  return table;
}
constexpr auto kSpaceTable = classTable({kWhiteSpace});
constexpr auto kOperatorTable = classTable({kOperators});
constexpr auto kDelimiterTable = classTable({kWhiteSpace, kOperators, ";#"});

constexpr bool isSpace(char c) { return kSpaceTable[static_cast<unsigned char>(c)]; }
constexpr bool isOperatorChar(char c) { return kOperatorTable[static_cast<unsigned char>(c)]; }
constexpr bool isDelimiter(char c) { return kDelimiterTable[static_cast<unsigned char>(c)]; }
// A weight that an arc can carry: a number, and within a float.
bool isFiniteWeight(double weight) {
  return std::isfinite(weight) && std::fabs(weight) <= std::numeric_limits<float>::max();
}

constexpr bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

struct Token {
  int32_t line;
  int32_t column;
  const char* text;  // In the text being read, or in the reader's own texts.
  uint32_t length;

  std::string_view view() const { return {text, length}; }
  bool isOperator() const { return length == 1 && isOperatorChar(text[0]); }
  bool is(char op) const { return isOperator() && text[0] == op; }
};

struct Rule {
  String name;  // With its '$'.
  Vector<const Token*> tokens;
  uint32_t walk = 0;
};

enum Walk : uint32_t { kNotVisited = 0, kOnWalk = 1, kDone = 2 };

// A rule on the path of the loop check, with the next of its tokens to look at.
struct WalkStep {
  size_t rule;
  size_t next;
};

// The token counts of a rule once the rules that it refers to are substituted: as it stands, and with its outputs
// dropped.
struct ExpandedSize {
  uint64_t plain = 0;
  uint64_t stripped = 0;
};

// The expression tree over a rule's postfix tokens: node i is token i, and its operands are nodes too.
struct Node {
  uint32_t left;
  uint32_t right;
  uint32_t from;
  uint32_t to;
};

int precedence(const Token& token) {
  if (token.is('^')) return 3;
  if (token.is('|')) return 2;
  return token.is('*') || token.is('+') || token.is('?') ? kPostfixPrecedence : 0;
}

bool isOpening(const Token& token) { return token.is('(') || token.is('['); }

// The word for a bracket, by the first character of the text reported with it.
const char* bracketWord(std::string_view text) {
  if (text.starts_with('(') || text.starts_with(')')) return "parenthesis";
  if (text.starts_with('{') || text.starts_with('}')) return "braces";
  return "brackets";
}

class RegexReader {
 public:
  RegexReader(std::string_view text, const zarn_semantics_positions* positions, uint64_t tokenLimit)
      : positions_(positions),
        tokenLimit_(tokenLimit),
        tokenPool_(ItemPool::create(sizeof(Token), text.size() / 10 + kTokensPerChunkBase, 0)) {}

  ZarnOr<RegexRead> read(std::string_view text, zarn_symtab* inputs, zarn_symtab* outputs);

 private:
  struct Position {
    int32_t line;
    int32_t column;
    String text;
  };

  // ---- Messages.
  Position position(int32_t line, int32_t column, std::string_view text) const;
  Position position(const Token& token) const { return position(token.line, token.column, token.view()); }
  [[gnu::format(printf, 3, 4)]] bool fail(ZarnError error, const char* pattern, ...);

  // ---- Statements.
  bool readStatements(std::string_view text);
  bool readStatement(std::string_view statement);
  bool tokenize(std::string_view statement, Vector<const Token*>& tokens);
  bool takeWeight(std::string_view statement, size_t& at, Vector<const Token*>& tokens);
  // At the reading point, with the rest of the statement from the weight.
  bool failWeight(std::string_view rest);
  const Token* sourceToken(std::string_view text, int32_t line, int32_t column);
  const Token* newToken(std::string_view text, int32_t line, int32_t column);
  void advance(std::string_view characters);
  Vector<const Token*> explicitOperators(std::span<const Token* const> expression);
  bool toPostfix(std::span<const Token* const> expression, Vector<const Token*>& postfix);
  bool noConsecutiveBinary(std::span<const Token* const> expression);

  // ---- Rules.
  bool checkNames(uhash& names);
  bool isRule(uint64_t index) const { return index != uhash::kMissing && index + 1 < rules_.size(); }
  // The rule other than the grammar that a token refers to: the longest such rule name that begins the token and is
  // followed by its end, a ':' or a '/'. The loop check, the sizes and the substitution all ask this one question.
  std::optional<size_t> referredRule(std::string_view token, const uhash& names) const;
  // Fills `finished` with the rules in the order in which the walk is done with them, each after those it refers to.
  bool checkLoops(const uhash& names, Vector<size_t>& finished);
  bool failLoop(size_t closing, std::span<const WalkStep> path);
  uint64_t expandedSize(const Rule& rule, bool stripped, const uhash& names, std::span<const ExpandedSize> sizes) const;
  // The grammar's size once substituted; false, with the failure, past the token limit.
  bool sizeGrammar(const uhash& names, std::span<const size_t> finished, uint64_t& size);
  Vector<const Token*> expand(const uhash& names, uint64_t size);
  const Token* withoutOutput(const Token& token);
  bool checkGrammar(const Rule& grammar);

  // ---- The transducer.
  RcPtr<dynatrans> build(const Rule& grammar, zarn_symtab* inputs, zarn_symtab* outputs);
  // The expression tree of a rule's postfix tokens; null, with the failure kept, where an operator lacks operands.
  std::optional<uint32_t> treeOf(const Rule& grammar, Vector<Node>& nodes);
  // The arcs of the tree between states 0 and 1, each operator giving its operands states of their own.
  void addTreeArcs(const Rule& grammar, std::span<Node> nodes, uint32_t root, dynatrans& result);
  void addLabelArc(dynatrans& result, const Token& token, const Node& node);
  ZarnStatus warnSuspicious(const Rule& grammar);

  const zarn_semantics_positions* positions_;
  uint64_t tokenLimit_;
  Vector<Owned<String>> texts_;                 // Of the tokens that the reader makes.
  std::optional<std::string_view> suspicious_;  // The first token text that looks like a mistyped reference.
  Owned<ItemPool> tokenPool_;
  Vector<Rule> rules_;
  int32_t line_ = 1;
  int32_t column_ = 1;
  ZarnStatus failure_;  // Of the step that answered false.
};

// ---- Messages.

RegexReader::Position RegexReader::position(int32_t line, int32_t column, std::string_view text) const {
  const auto cut = [](std::string_view piece) { return String(piece.substr(0, kMaxRegexToken)); };
  if (positions_ && line > positions_->firstLine) {
    const auto index = static_cast<size_t>(line - 1 - positions_->firstLine);
    if (index < positions_->lines.size()) {
      for (const SemanticsEntry& entry : positions_->lines[index]) {
        if (std::cmp_equal(entry.outputColumn, column)) {
          const std::string_view source = entry.text;
          return {line, static_cast<int32_t>(entry.column), cut(source.substr(0, source.find(' ')))};
        }
      }
    }
  }
  return {line, column, cut(text)};
}

bool RegexReader::fail(ZarnError error, const char* pattern, ...) {
  va_list arguments;
  va_start(arguments, pattern);
  failure_ = ZarnStatus(error, formatV(pattern, arguments));
  va_end(arguments);
  return false;
}

// ---- Statements.

// A token whose text lies in the text being read, which outlives the tokens, or in static storage.
const Token* RegexReader::sourceToken(std::string_view text, int32_t line, int32_t column) {
  auto* token = static_cast<Token*>(tokenPool_->alloc());
  *token = {line, column, text.data(), static_cast<uint32_t>(text.size())};
  if (!suspicious_ && text.starts_with(kSuspiciousPrefix)) suspicious_ = text;
  return token;
}

const Token* RegexReader::newToken(std::string_view text, int32_t line, int32_t column) {
  texts_.push_back(makeOwned<String>(text));
  return sourceToken(*texts_.back(), line, column);
}

void RegexReader::advance(std::string_view characters) {
  for (size_t i = 0; i < characters.size(); ++i) {
    if (characters[i] == '\n') {
      ++line_;
      column_ = 1;
    } else if (!isContinuation(characters[i])) {
      ++column_;
    }
  }
}

bool RegexReader::readStatements(std::string_view text) {
  size_t start = 0;
  bool escaped = false;
  bool inComment = false;
  for (size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : ';';
    if (inComment) {
      inComment = c != '\n' && i < text.size();
      if (inComment) continue;
    }
    if (c == '\\') {
      escaped = !escaped;
      continue;
    }
    const bool ends = c == ';' && (!escaped || i == text.size());
    if (c == '#' && !escaped) inComment = true;
    escaped = false;
    if (!ends) continue;
    if (!readStatement(text.substr(start, i - start))) return false;
    if (i < text.size()) ++column_;  // The ';'.
    start = i + 1;
  }
  return true;
}

bool RegexReader::failWeight(std::string_view rest) {
  String trimmed(rest);
  const Position where = position(line_, column_, zarn_trim(trimmed.data()));
  return fail(kSyntaxError, "Syntax error in weight specification at line %d column %d: '%.32s'", where.line,
              where.column, where.text.c_str());
}

bool RegexReader::takeWeight(std::string_view statement, size_t& at, Vector<const Token*>& tokens) {
  size_t end = at + 1;
  while (end < statement.size() && !isDelimiter(statement[end])) ++end;
  const std::string_view weight = statement.substr(at, end - at);
  const String number(weight.substr(1));
  const char* parsed = number.c_str();
  const bool startsWell = weight.size() > 1 && kWeightStart.find(weight[1]) != std::string_view::npos;
  const double value = startsWell ? parseDouble(number.c_str(), &parsed) : 0;
  if (!startsWell || parsed != number.c_str() + number.size() || !isFiniteWeight(value) ||
      kEpsilonText.size() + weight.size() > kMaxRegexToken) {
    return failWeight(statement.substr(at));
  }
  tokens.push_back(newToken(String(kEpsilonText) + String(weight), line_, column_));
  advance(weight);
  at = end;
  return true;
}

bool RegexReader::tokenize(std::string_view statement, Vector<const Token*>& tokens) {
  for (size_t at = 0; at < statement.size();) {
    const char c = statement[at];
    if (c == '#') {
      const size_t end = std::min(statement.find('\n', at), statement.size());
      advance(statement.substr(at, end - at));
      at = end;
      continue;
    }
    if (isSpace(c)) {
      advance(statement.substr(at++, 1));
      continue;
    }
    if (tokens.empty() && kNotFirst.find(c) != std::string_view::npos) {
      const Position where = position(line_, column_, statement.substr(at));
      return fail(kSyntaxError, "Rule name expected before line %d col %d: '%s'", where.line, where.column,
                  where.text.c_str());
    }
    if (c == '/') {
      if (!takeWeight(statement, at, tokens)) return false;
      continue;
    }
    if (isOperatorChar(c)) {
      if (c == '=' && tokens.size() >= 2) {
        const Position where = position(line_, column_, "=");
        return fail(kSyntaxError, "Semicolon expected on line %d col %d.", where.line, where.column);
      }
      tokens.push_back(sourceToken(statement.substr(at, 1), line_, column_));
      advance(statement.substr(at++, 1));
      continue;
    }
    size_t end = at + 1;
    while (end < statement.size() && (!isDelimiter(statement[end]) || statement[end - 1] == '\\')) ++end;
    const std::string_view label = statement.substr(at, end - at);
    if (label.size() > kMaxRegexToken) {
      const Position where = position(line_, column_, label);
      return fail(kSyntaxError, "Token longer than %zu bytes on line %d col %d.", kMaxRegexToken, where.line,
                  where.column);
    }
    // A label's weight is stored as a float, which must stay a number.
    if (!isFiniteWeight(zarn_split_label(label).weight)) return failWeight(statement.substr(at));
    tokens.push_back(sourceToken(label, line_, column_));
    advance(label);
    at = end;
  }
  return true;
}

// '[ x ]' becomes '[ x ] ?', and adjacent operands get a '^' between them.
Vector<const Token*> RegexReader::explicitOperators(std::span<const Token* const> expression) {
  const auto endsOperand = [](const Token& token) {
    return !token.isOperator() || token.is(')') || token.is('*') || token.is('+') || token.is('?');
  };
  const auto startsOperand = [](const Token& token) { return !token.isOperator() || token.is('(') || token.is('['); };
  Vector<const Token*> withOptionals;
  for (size_t i = 0; i < expression.size(); ++i) {
    withOptionals.push_back(expression[i]);
    if (i > 0 && expression[i]->is(']')) {
      withOptionals.push_back(sourceToken("?", expression[i]->line, expression[i]->column));
    }
  }
  Vector<const Token*> result;
  for (size_t i = 0; i < withOptionals.size(); ++i) {
    result.push_back(withOptionals[i]);
    if (i + 1 < withOptionals.size() && endsOperand(*withOptionals[i]) && startsOperand(*withOptionals[i + 1])) {
      result.push_back(sourceToken("^", withOptionals[i]->line, withOptionals[i]->column));
    }
  }
  return result;
}

// Two binary operators in a row leave an operand out: false, with the error, when the expression has them.
bool RegexReader::noConsecutiveBinary(std::span<const Token* const> expression) {
  const auto isBinary = [](const Token& token) { return token.text[0] == '^' || token.text[0] == '|'; };
  for (size_t i = 0; i + 1 < expression.size(); ++i) {
    if (isBinary(*expression[i]) && isBinary(*expression[i + 1])) {
      const Position first = position(*expression[i]);
      const Position second = position(*expression[i + 1]);
      return fail(kSyntaxError, "Illegal consecutive binary operators \"%s\"%d:%d and \"%s\"%d:%d.", first.text.c_str(),
                  first.line, first.column, second.text.c_str(), second.line, second.column);
    }
  }
  return true;
}

bool RegexReader::toPostfix(std::span<const Token* const> expression, Vector<const Token*>& postfix) {
  if (!noConsecutiveBinary(expression)) return false;
  const auto mismatched = [&](const Token& token) {
    const Position where = position(token);
    return fail(kSyntaxError, "Mismatched %s near line %d col %d.", bracketWord(where.text), where.line, where.column);
  };
  Vector<const Token*> stack;
  for (const Token* token : expression) {
    if (!token->isOperator()) {
      postfix.push_back(token);
    } else if (isOpening(*token)) {
      stack.push_back(token);
    } else if (token->is(')') || token->is(']')) {
      while (!stack.empty() && !isOpening(*stack.back())) {
        postfix.push_back(stack.back());
        stack.pop_back();
      }
      if (stack.empty()) return mismatched(*token);
      if (stack.back()->is('(') != token->is(')')) {
        const Position closing = position(*token);
        const Position opening = position(*stack.back());
        return fail(kSyntaxError, "Mismatched %s near line %d col %d, found \"%s\" near line %d col %d instead.",
                    token->is(')') ? "parenthesis" : "brackets", closing.line, closing.column, opening.text.c_str(),
                    opening.line, opening.column);
      }
      stack.pop_back();
    } else {
      const int own = precedence(*token);
      while (!stack.empty() && !isOpening(*stack.back()) &&
             (own == kPostfixPrecedence ? precedence(*stack.back()) >= own : precedence(*stack.back()) > own)) {
        postfix.push_back(stack.back());
        stack.pop_back();
      }
      stack.push_back(token);
    }
  }
  while (!stack.empty()) {
    if (isOpening(*stack.back())) return mismatched(*stack.back());
    postfix.push_back(stack.back());
    stack.pop_back();
  }
  return true;
}

bool RegexReader::readStatement(std::string_view statement) {
  Vector<const Token*> tokens;
  if (!tokenize(statement, tokens)) return false;
  if (tokens.empty()) return true;
  if (tokens.size() == 1 || !tokens[1]->is('=')) {
    const Position where = tokens.size() == 1 ? position(line_, column_, "") : position(*tokens[1]);
    return fail(kSyntaxError, "Rule (\"name = ...\") expected on line %d col %d.", where.line, where.column);
  }
  if (tokens[0]->view().size() + 1 > kMaxRegexToken) {
    const Position where = position(*tokens[0]);
    return fail(kSyntaxError, "Rule name longer than %zu bytes on line %d col %d.", kMaxRegexToken - 1, where.line,
                where.column);
  }
  Rule rule{.name = "$" + String(tokens[0]->view())};
  const Vector<const Token*> expression = explicitOperators(std::span(tokens).subspan(2));
  if (!toPostfix(expression, rule.tokens)) return false;
  rules_.push_back(std::move(rule));
  return true;
}

// ---- Rules.

// Fills the table of rule names with their indices.
bool RegexReader::checkNames(uhash& names) {
  for (size_t i = 0; i < rules_.size(); ++i) {
    if (names.find(rules_[i].name) != uhash::kMissing) {
      return fail(kSyntaxError, "Rule name '%s' defined more than once.", rules_[i].name.c_str());
    }
    names.insert(rules_[i].name, i);
  }
  return true;
}

std::optional<size_t> RegexReader::referredRule(std::string_view token, const uhash& names) const {
  if (!token.starts_with('$')) return std::nullopt;
  for (size_t end = token.size(); end > 1;) {
    const uint64_t found = names.find(token.substr(0, end));
    if (isRule(found)) return found;
    end = token.find_last_of(":/", end - 1);
    if (end == std::string_view::npos) break;
  }
  return std::nullopt;
}

// Depth first from each rule in turn, on a path of its own rather than the thread's stack, which a long chain of rules
// would exhaust.
bool RegexReader::checkLoops(const uhash& names, Vector<size_t>& finished) {
  Vector<WalkStep> path;
  for (size_t start = 0; start + 1 < rules_.size(); ++start) {
    if (rules_[start].walk == kDone) continue;
    rules_[start].walk = kOnWalk;
    path.push_back({start, 0});
    while (!path.empty()) {
      const WalkStep step = path.back();
      Rule& rule = rules_[step.rule];
      if (step.next == rule.tokens.size()) {
        rule.walk = kDone;
        finished.push_back(step.rule);
        path.pop_back();
        continue;
      }
      ++path.back().next;
      const std::optional<size_t> referred = referredRule(rule.tokens[step.next]->view(), names);
      if (!referred || rules_[*referred].walk == kDone) continue;
      if (rules_[*referred].walk == kOnWalk) return failLoop(*referred, path);
      rules_[*referred].walk = kOnWalk;
      path.push_back({*referred, 0});
    }
  }
  return true;
}

// The loop as the names of the path from its start, and the rule that closes it.
bool RegexReader::failLoop(size_t closing, std::span<const WalkStep> path) {
  String loop = rules_[closing].name.substr(1);
  for (size_t i = path.size(); i-- > 0;) {
    loop += " -> ";
    loop += rules_[path[i].rule].name.substr(1);
  }
  zarn_reverse_word_order(loop);
  return fail(kSyntaxError, "Recursive rule definition loop: %s.", loop.c_str());
}

// A reference with an output or a weight adds an empty-input label before the rule and a '^' after it; one with an
// output, or any reference inside a rule whose outputs are dropped, drops the outputs of what it refers to.
uint64_t RegexReader::expandedSize(const Rule& rule, bool stripped, const uhash& names,
                                   std::span<const ExpandedSize> sizes) const {
  uint64_t total = 0;
  for (const Token* token : rule.tokens) {
    uint64_t added = 1;
    if (const std::optional<size_t> referred = referredRule(token->view(), names)) {
      const std::string_view tail = token->view().substr(rules_[*referred].name.size());
      const ExpandedSize& size = sizes[*referred];
      if (stripped || tail.find(':') != std::string_view::npos) {
        added = 2 + size.stripped;
      } else {
        added = tail.empty() ? size.plain : 2 + size.plain;
      }
    }
    total = std::min(total + added, tokenLimit_ + 1);  // Past the limit, the count is only "too many".
  }
  return total;
}

bool RegexReader::sizeGrammar(const uhash& names, std::span<const size_t> finished, uint64_t& size) {
  Vector<ExpandedSize> sizes(rules_.size());
  for (const size_t rule : finished) {
    sizes[rule] = {expandedSize(rules_[rule], false, names, sizes), expandedSize(rules_[rule], true, names, sizes)};
  }
  size = expandedSize(rules_.back(), false, names, sizes);
  if (size <= tokenLimit_) return true;
  return fail(kTooLarge, "The grammar has more than %" PRIu64 " tokens once its rules are substituted.", tokenLimit_);
}

// A label's text with an empty output: "input:ε", and the weight when there is one.
String withoutOutputText(std::string_view input, float weight) {
  String text(input.empty() ? kEpsilonText : input);
  text += ":";
  text += kEpsilonText;
  if (weight != 0) appendFormat(text, "/%f", weight);
  return text;
}

const Token* RegexReader::withoutOutput(const Token& token) {
  const RegexLabel label = zarn_split_label(token.view());
  return newToken(withoutOutputText(label.input, label.weight), token.line, token.column);
}

// Substitutes the rules into the grammar depth first, which gives what substituting each rule in turn, the referring
// rule before the referred one, would give, in one pass over the result. A rule being pasted is a frame of a stack of
// its own, so that the depth of the rules does not reach the thread's stack.
Vector<const Token*> RegexReader::expand(const uhash& names, uint64_t size) {
  struct Frame {
    const Rule* rule;
    size_t next;
    bool stripped;         // The outputs of the rule's labels are dropped.
    const Token* closing;  // Follows the rule's tokens, or null.
  };
  Vector<const Token*> result;
  result.reserve(size);
  Vector<Frame> frames{{&rules_.back(), 0, false, nullptr}};
  while (!frames.empty()) {
    Frame& frame = frames.back();
    if (frame.next == frame.rule->tokens.size()) {
      if (frame.closing) result.push_back(frame.closing);
      frames.pop_back();
      continue;
    }
    const Token* token = frame.rule->tokens[frame.next++];
    const bool stripped = frame.stripped;
    const std::optional<size_t> referred = referredRule(token->view(), names);
    if (!referred) {
      result.push_back(stripped && !token->isOperator() ? withoutOutput(*token) : token);
      continue;
    }
    const Rule& rule = rules_[*referred];
    const std::string_view tail = token->view().substr(rule.name.size());
    if (!stripped && tail.empty()) {
      frames.push_back({&rule, 0, false, nullptr});
      continue;
    }
    // The empty-input label that carries the reference's output and weight, then the rule, then '^'.
    const size_t colon = tail.find(':');
    const String opening =
        stripped ? withoutOutputText({}, zarn_split_label(token->view()).weight)
                 : String(kEpsilonText) + String(colon != std::string_view::npos ? tail.substr(colon) : tail);
    result.push_back(newToken(opening, token->line, token->column));
    frames.push_back(
        {&rule, 0, stripped || colon != std::string_view::npos, sourceToken("^", token->line, token->column)});
  }
  return result;
}

bool RegexReader::checkGrammar(const Rule& grammar) {
  for (const Token* token : grammar.tokens) {
    if (token->view().starts_with('$')) {
      const Position where = position(*token);
      return fail(kUndefinedRule, "Undefined rule '%s' on line %d col %d.", where.text.c_str(), where.line,
                  where.column);
    }
  }
  if (grammar.tokens.empty()) {
    return fail(kSyntaxError, "Rule '%s' (the grammar) is empty.", grammar.name.c_str());
  }
  return true;
}

// ---- The transducer.

void RegexReader::addLabelArc(dynatrans& result, const Token& token, const Node& node) {
  const RegexLabel label = zarn_split_label(token.view());
  char input[kMaxRegexToken + 1];
  char output[kMaxRegexToken + 1];
  zarn_unescape_label(input, label.input.empty() ? kEpsilonText : label.input);
  const std::string_view outputText = label.output          ? (label.output->empty() ? kEpsilonText : *label.output)
                                      : label.input.empty() ? kEpsilonText
                                                            : label.input;
  zarn_unescape_label(output, outputText);
  String inputLabel(input);
  if (inputLabel == kEpsilonText && std::string_view(output) != kEpsilonText) {
    inputLabel = format("%s@%" PRIu32, kEpsilonText.data(), result.outputSymbols()->add(output));
  }
  result.addArc(node.from, node.to, inputLabel.c_str(), output, label.weight);
}

std::optional<uint32_t> RegexReader::treeOf(const Rule& grammar, Vector<Node>& nodes) {
  nodes.assign(grammar.tokens.size(), Node{});
  Vector<uint32_t> operands;
  operands.reserve(kOperandRoom);
  for (uint32_t index = 0; index < grammar.tokens.size(); ++index) {
    const Token* token = grammar.tokens[index];
    Node& node = nodes[index];
    if (token->isOperator()) {
      const size_t needed = token->is('^') || token->is('|') ? 2 : 1;
      if (operands.size() < needed) {
        const Position where = position(*token);
        fail(kSyntaxError, "Insufficient tokens for operator (%s) on line %d col %d. Too many operators?",
             where.text.c_str(), where.line, where.column);
        return std::nullopt;
      }
      if (needed == 2) {
        node.right = operands.back();
        operands.pop_back();
      }
      node.left = operands.back();
      operands.pop_back();
    }
    operands.push_back(index);
  }
  return operands.front();
}

void RegexReader::addTreeArcs(const Rule& grammar, std::span<Node> nodes, uint32_t root, dynatrans& result) {
  const auto epsilon = [&](uint32_t from, uint32_t to) {
    result.addArc(from, to, kEpsilonText.data(), kEpsilonText.data(), 0);
  };
  constexpr uint32_t kStart = 0;
  constexpr uint32_t kFinal = 1;
  uint32_t next = kFinal + 1;
  Vector<uint32_t> work{root};
  nodes[root].from = kStart;
  nodes[root].to = kFinal;
  while (!work.empty()) {
    const Node& node = nodes[work.back()];
    const Token& token = *grammar.tokens[work.back()];
    work.pop_back();
    if (!token.isOperator()) {
      addLabelArc(result, token, node);
      continue;
    }
    Node& left = nodes[node.left];
    if (token.is('|') || token.is('^')) {
      const uint32_t middle = token.is('^') ? next++ : node.from;
      Node& right = nodes[node.right];
      left.from = node.from;
      left.to = token.is('^') ? middle : node.to;
      right.from = token.is('^') ? middle : node.from;
      right.to = node.to;
      work.push_back(node.left);
      work.push_back(node.right);
    } else if (token.is('?')) {
      left.from = node.from;
      left.to = node.to;
      epsilon(node.from, node.to);
      work.push_back(node.left);
    } else {
      const uint32_t inner = next;
      next += 2;
      left.from = inner;
      left.to = inner + 1;
      epsilon(node.from, inner);
      epsilon(inner + 1, node.to);
      if (token.is('*') && node.to == kFinal) result.addFinal(inner);
      epsilon(inner + 1, inner);
      if (token.is('*')) epsilon(inner, inner + 1);
      work.push_back(node.left);
    }
  }
  result.addStart(kStart);
  result.addFinal(kFinal);
}

uint64_t distinctLabels(std::span<const Token* const> tokens) {
  Vector<std::string_view> labels;
  for (const Token* token : tokens) {
    if (!token->isOperator()) labels.push_back(token->view());
  }
  std::ranges::sort(labels);
  return static_cast<uint64_t>(std::ranges::unique(labels).begin() - labels.begin());
}

RcPtr<dynatrans> RegexReader::build(const Rule& grammar, zarn_symtab* inputs, zarn_symtab* outputs) {
  Vector<Node> nodes;
  const std::optional<uint32_t> root = treeOf(grammar, nodes);
  if (!root) return nullptr;
  // Tables made here are sized at once for the distinct label texts, which bound what each receives: growing them
  // label by label is slow, and room for every token would cost more than the transducer when labels recur.
  const uint64_t labels = inputs && outputs ? 0 : distinctLabels(grammar.tokens) + kTokensPerChunkBase;
  const RcPtr<SymbolTable> newInputs = inputs ? nullptr : makeRc<SymbolTable>(labels);
  const RcPtr<SymbolTable> newOutputs = outputs ? nullptr : makeRc<SymbolTable>(labels);
  auto result = zarn_dynatrans_new(inputs ? inputs : newInputs.get(), outputs ? outputs : newOutputs.get());
  // The states and arcs that each token makes, counted as addTreeArcs makes them.
  uint64_t states = 2;
  uint64_t arcs = 0;
  for (const Token* token : grammar.tokens) {
    if (!token->isOperator()) {
      ++arcs;
    } else if (token->is('^')) {
      ++states;
    } else if (token->is('?')) {
      ++arcs;
    } else if (token->is('*') || token->is('+')) {
      states += 2;
      arcs += token->is('*') ? 4 : 3;
    }
  }
  result->reserve(states, arcs);
  addTreeArcs(grammar, nodes, *root, *result);
  return result;
}

ZarnStatus RegexReader::warnSuspicious(const Rule& grammar) {
  if (!suspicious_) return {};
  String lines;
  for (const Token* token : grammar.tokens) {
    if (token->view() != *suspicious_) continue;
    const Position where = position(*token);
    appendFormat(lines, "Suspicious name '%s' row %d, col %d.\n", where.text.c_str(), where.line, where.column);
  }
  if (lines.empty()) return {};
  return {zarnError(kRegexWarnings), lines};
}

ZarnOr<RegexRead> RegexReader::read(std::string_view text, zarn_symtab* inputs, zarn_symtab* outputs) {
  String copy(text);
  char* trimmed = zarn_trim(copy.data());
  advance(std::string_view(copy.data(), static_cast<size_t>(trimmed - copy.data())));
  if (!readStatements(trimmed)) return std::move(failure_);
  if (rules_.empty()) return ZarnStatus(zarnError(kRegexNoRules), "No rules found for grammar.");
  uhash names(std::max<size_t>(kRuleNameRoom, rules_.size()));
  if (!checkNames(names)) return std::move(failure_);
  Rule& grammar = rules_.back();
  if (rules_.size() > 1) {
    Vector<size_t> finished;
    if (!checkLoops(names, finished)) return std::move(failure_);
    uint64_t size = 0;
    if (!sizeGrammar(names, finished, size)) return std::move(failure_);
    grammar.tokens = expand(names, size);
  } else if (grammar.tokens.size() > tokenLimit_) {
    fail(kTooLarge, "The grammar has more than %" PRIu64 " tokens.", tokenLimit_);
    return std::move(failure_);
  }
  if (!checkGrammar(grammar)) return std::move(failure_);
  RcPtr<dynatrans> result = build(grammar, inputs, outputs);
  if (!result) return std::move(failure_);
  return RegexRead{std::move(result), warnSuspicious(grammar)};
}

}  // namespace

RegexLabel zarn_split_label(std::string_view token) {
  RegexLabel label{.input = token};
  if (const size_t slash = token.rfind('/'); slash != std::string_view::npos) {
    const String number(token.substr(slash + 1));
    const char* end = number.c_str();
    const double weight = number.empty() ? 0 : parseDouble(number.c_str(), &end);
    const bool ends = end != number.c_str() && (*end == '\0' || kWeightEnd.find(*end) != std::string_view::npos);
    if (ends) {
      // Beyond a float's range the weight is infinite, which the reader refuses.
      label.weight = isFiniteWeight(weight) || std::isnan(weight) ? static_cast<float>(weight)
                                                                  : std::copysign(INFINITY, static_cast<float>(weight));
      label.input = token.substr(0, slash);
    }
  }
  const std::string_view text = label.input;
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return label;
  size_t backslashes = 0;
  while (backslashes < colon && text[colon - 1 - backslashes] == '\\') ++backslashes;
  if (backslashes % 2 == 1) return label;
  label.input = text.substr(0, colon);
  label.output = text.substr(colon + 1);
  return label;
}

size_t zarn_unescape_label(std::span<char> buffer, std::string_view text) {
  if (buffer.empty()) return 0;
  size_t length = 0;
  for (size_t at = 0; at < text.size();) {
    if (text[at] == '\\' && at + 1 < text.size() && kEscapable.find(text[at + 1]) != std::string_view::npos) ++at;
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t size = std::min<size_t>(lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4, text.size() - at);
    if (length + size > buffer.size() - 1) break;
    std::copy_n(text.begin() + static_cast<ptrdiff_t>(at), size, buffer.begin() + static_cast<ptrdiff_t>(length));
    length += size;
    at += size;
  }
  buffer[length] = '\0';
  return length;
}

ZarnOr<RegexRead> readRegex(std::string_view text, zarn_symtab* inputs, zarn_symtab* outputs,
                            const zarn_semantics_positions* positions, uint64_t tokenLimit) {
  return RegexReader(text, positions, tokenLimit).read(text, inputs, outputs);
}

RcPtr<dynatrans> splitRegexRead(ZarnOr<RegexRead> read, ZarnCode* code, std::optional<String>* message) {
  const ZarnStatus& outcome = read.ok() ? read->warning : read.status();
  if (code) *code = zarnCode(outcome);
  if (message) *message = outcome.hasMessage() ? std::optional<String>(outcome.message()) : std::nullopt;
  return read.ok() ? std::move(read->transducer) : nullptr;
}

RcPtr<dynatrans> zarn_read_regex_mapped(std::string_view text, zarn_symtab* inputs, zarn_symtab* outputs,
                                        ZarnCode* code, std::optional<String>* message,
                                        const zarn_semantics_positions* positions) {
  return splitRegexRead(readRegex(text, inputs, outputs, positions), code, message);
}

RcPtr<dynatrans> zarn_read_regex(std::string_view text, zarn_symtab* inputs, zarn_symtab* outputs, ZarnCode* code,
                                 std::optional<String>* message) {
  return zarn_read_regex_mapped(text, inputs, outputs, code, message, nullptr);
}

RcPtr<dynatrans> zarn_read_regex_symbols(std::string_view text, zarn_symtab* inputs, zarn_symtab* outputs) {
  return zarn_read_regex(text, inputs, outputs);
}

RcPtr<dynatrans> zarn_read_regex_simple(std::string_view text) { return zarn_read_regex(text, nullptr, nullptr); }

ZarnCode zarn_read_regex_file(RcPtr<dynatrans>& result, std::optional<String>& message, const char* name,
                              zarn_symtab* inputs, zarn_symtab* outputs) {
  const auto text = zarn_read_whole_file(name);
  if (!text) return zarnCode(ZarnKind::BadData);
  ZarnCode code = kZarnOk;
  result = zarn_read_regex(*text, inputs, outputs, &code, &message);
  return code;
}

}  // namespace vrn
