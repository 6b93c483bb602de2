// The matcher is a backtracking walk over each rule's node graph. Every node consumes a character, a literal string or
// nothing (the anchors); its edges, in order, are the choices of what may follow, so the first path that reaches the
// accept node is the match that a backtracking regular-expression engine would find. The work stack holds the path:
// each entry keeps where its node's match began and ended and which edge it tries next.
//
// A rule's alternatives are tried one after the other, each over the whole text. A match is found by scanning for the
// alternative's start node and then walking the rest of the graph from the end of the start node's match.
#include "grammar/text/text_norm.h"

#include <algorithm>

#include "core/container/record.h"
#include "core/util/text.h"
#include "core/util/utf8.h"

namespace vrn {
namespace {

constexpr size_t kFirstStackSize = 128;
constexpr size_t kMaxRescansWithoutProgress = 65535;
constexpr uint32_t kNoGroupLimit = 254;  // A group reference of this number or more is plain text.
constexpr uint32_t kBlank = ' ';

constexpr std::string_view kCondition = "COND";
constexpr size_t kConditionLength = 9;       // "COND", the operation and four hexadecimal digits.
constexpr char kConditionSet = '|';          // Any other operation clears the flags that its value lacks.
constexpr char kConditionIfUnmatched = '!';  // A tenth character: only when the rule matched nowhere.
constexpr uint16_t kKeptFlag = 0x8000;

constexpr bool isBackslash(char c) { return c == '\\'; }

size_t nodeEnd(const textNormRulesC& rules, size_t node) {
  return itemEnd(rules.nodeFirstEdge, rules.nodeCount, node, rules.edgeCount);
}
size_t ruleNodeEnd(const textNormRulesC& rules, size_t rule) {
  return itemEnd(rules.ruleFirstNode, rules.ruleCount, rule, rules.nodeCount);
}
size_t ruleAltEnd(const textNormRulesC& rules, size_t rule) {
  return itemEnd(rules.ruleFirstAlt, rules.ruleCount, rule, rules.altCount);
}
size_t classEnd(const textNormRulesC& rules, size_t index) {
  return itemEnd(rules.classFirstMember, rules.classCount, index, rules.classMemberCount);
}
uint32_t groupOf(const textNormRulesC& rules, size_t node) { return rules.nodeFlags[node] >> kTextNodeGroupShift; }

bool isPoolText(const char* pool, size_t size, size_t offset) {
  return offset < size && std::string_view(pool, size).find('\0', offset) != std::string_view::npos;
}

std::string_view poolText(const char* pool, size_t offset) { return pool + offset; }

// The code point at `offset` of the character pool, or kNoCharacter.
uint32_t poolCharacter(const textNormRulesC& rules, size_t offset) {
  const std::string_view pool(rules.charPool, rules.charPoolSize);
  return utf8_getNextChar(pool, offset);
}

// ---- Checking the stored rules, once.

template <typename Index>
bool ascendsWithin(const Index* first, size_t count, size_t limit) {
  for (size_t i = 0; i < count; ++i) {
    if (first[i] > limit || (i > 0 && first[i] < first[i - 1])) return false;
  }
  return true;
}

bool nodeIsSound(const textNormRulesC& rules, size_t node) {
  const uint16_t flags = rules.nodeFlags[node];
  const uint16_t value = rules.nodeValue[node];
  if (flags & kTextNodeClass) return value < rules.classCount;
  if (flags & kTextNodeLiteral) return isPoolText(rules.stringPool, rules.stringPoolSize, value);
  if (value == kTextNodeTextStart || value == kTextNodeTextEnd || value == kTextNodeAnyCharacter) return true;
  return poolCharacter(rules, value) != kNoCharacter;
}

bool rulesAreSound(const textNormRulesC& rules) {
  const bool whole = isWhole(rules.ruleTag, rules.ruleCount) && isWhole(rules.ruleFirstNode, rules.ruleCount) &&
                     isWhole(rules.ruleFirstAlt, rules.ruleCount) && isWhole(rules.ruleReplacement, rules.ruleCount) &&
                     isWhole(rules.ruleFlags, rules.ruleCount) && isWhole(rules.altStartNode, rules.altCount) &&
                     isWhole(rules.nodeFlags, rules.nodeCount) && isWhole(rules.nodeValue, rules.nodeCount) &&
                     isWhole(rules.nodeFirstEdge, rules.nodeCount) && isWhole(rules.edgeTarget, rules.edgeCount) &&
                     isWhole(rules.classFirstMember, rules.classCount) &&
                     isWhole(rules.classMember, rules.classMemberCount) &&
                     isWhole(rules.stringPool, rules.stringPoolSize) && isWhole(rules.charPool, rules.charPoolSize);
  if (!whole || !ascendsWithin(rules.ruleFirstNode, rules.ruleCount, rules.nodeCount) ||
      !ascendsWithin(rules.ruleFirstAlt, rules.ruleCount, rules.altCount) ||
      !ascendsWithin(rules.nodeFirstEdge, rules.nodeCount, rules.edgeCount) ||
      !ascendsWithin(rules.classFirstMember, rules.classCount, rules.classMemberCount)) {
    return false;
  }
  for (size_t node = 0; node < rules.nodeCount; ++node) {
    if (!nodeIsSound(rules, node)) return false;
  }
  for (size_t member = 0; member < rules.classMemberCount; ++member) {
    if (poolCharacter(rules, rules.classMember[member]) == kNoCharacter) return false;
  }
  for (size_t rule = 0; rule < rules.ruleCount; ++rule) {
    const size_t first = rules.ruleFirstNode[rule];
    const size_t accept = ruleNodeEnd(rules, rule);
    if (!isPoolText(rules.stringPool, rules.stringPoolSize, rules.ruleReplacement[rule])) return false;
    for (size_t alt = rules.ruleFirstAlt[rule]; alt < ruleAltEnd(rules, rule); ++alt) {
      if (rules.altStartNode[alt] < first || rules.altStartNode[alt] >= accept) return false;
    }
    for (size_t node = first; node < accept; ++node) {
      for (size_t edge = rules.nodeFirstEdge[node]; edge < nodeEnd(rules, node); ++edge) {
        if (rules.edgeTarget[edge] < first) return false;
      }
    }
  }
  return true;
}

void decodeCharacters(textNormOb& runtime) {
  const textNormRulesC& rules = *runtime.rules;
  runtime.nodeCharacter.assign(rules.nodeCount, 0);
  for (size_t node = 0; node < rules.nodeCount; ++node) {
    if ((rules.nodeFlags[node] & (kTextNodeClass | kTextNodeLiteral)) == 0) {
      runtime.nodeCharacter[node] = poolCharacter(rules, rules.nodeValue[node]);
    }
  }
  for (size_t index = 0; index < rules.classCount; ++index) {
    runtime.classFirstRange.push_back(static_cast<uint32_t>(runtime.ranges.size()));
    const size_t end = classEnd(rules, index);
    for (size_t member = rules.classFirstMember[index]; member < end;) {
      const uint32_t low = poolCharacter(rules, rules.classMember[member]);
      if (member + 2 < end && poolCharacter(rules, rules.classMember[member + 1]) == 0) {
        runtime.ranges.push_back({low, poolCharacter(rules, rules.classMember[member + 2])});
        member += 3;
      } else {
        runtime.ranges.push_back({low, low});
        ++member;
      }
    }
  }
  runtime.classFirstRange.push_back(static_cast<uint32_t>(runtime.ranges.size()));
}

// ---- Matching.

// The text that a rule is scanning. Replacements before the scan position may already have gone to another buffer,
// so the text's own start lies `shift` bytes from the start of the text as rules see it.
struct Subject {
  std::string_view text;
  ptrdiff_t shift = 0;

  bool isTextStart(size_t position) const { return static_cast<ptrdiff_t>(position) + shift == 0; }
};

// What a node can still reach from a position depends only on the text from there on, and on whether the position is
// the text's start, which moves as replacements are written. So a scan remembers positions by their distance from the
// end, which a replacement in place leaves as it was for the text after it, and with whether they are the start.
constexpr uint32_t kAtTextStart = 0x80000000;

uint32_t visitedKey(const Subject& subject, size_t position) {
  return static_cast<uint32_t>(subject.text.size() - position) | (subject.isTextStart(position) ? kAtTextStart : 0);
}

size_t nextCharacter(std::string_view text, size_t position) {
  size_t next = position;
  return utf8_getNextChar(text, next) == kNoCharacter ? position + 1 : next;
}

bool classHolds(const textNormOb& runtime, size_t index, uint32_t character) {
  const auto first = runtime.ranges.begin() + runtime.classFirstRange[index];
  const auto last = runtime.ranges.begin() + runtime.classFirstRange[index + 1];
  return std::any_of(
      first, last, [&](const TextCharacterRange& range) { return character >= range.low && character <= range.high; });
}

// Where a match of `node` that begins at `position` ends.
std::optional<size_t> textNormMatchNode(const textNormOb& runtime, size_t node, const Subject& subject,
                                        size_t position) {
  const std::string_view text = subject.text;
  const textNormRulesC& rules = *runtime.rules;
  const uint16_t flags = rules.nodeFlags[node];
  const uint16_t value = rules.nodeValue[node];
  const bool negate = (flags & kTextNodeNegate) != 0;

  if (flags & kTextNodeLiteral) {
    const std::string_view literal = poolText(rules.stringPool, value);
    if (text.substr(position).starts_with(literal)) return position + literal.size();
    return std::nullopt;
  }
  const bool zeroWidth = !(flags & kTextNodeClass) && (value == kTextNodeTextStart || value == kTextNodeTextEnd);
  if (zeroWidth) {
    const bool at = value == kTextNodeTextStart ? subject.isTextStart(position) : position == text.size();
    return at != negate ? std::optional(position) : std::nullopt;
  }
  size_t end = position;
  const uint32_t character = utf8_getNextChar(text, end);
  if (character == kNoCharacter) return std::nullopt;
  bool matches = true;
  if (flags & kTextNodeClass) {
    matches = classHolds(runtime, value, character) != negate;
  } else if (value != kTextNodeAnyCharacter) {
    matches = (character == runtime.nodeCharacter[node]) != negate;
  }
  return matches ? std::optional(end) : std::nullopt;
}

struct Span {
  size_t start;
  size_t end;
};

// The next place at or after `position` where the start node matches.
std::optional<Span> textNormScan(const textNormOb& runtime, size_t node, const Subject& subject, size_t position) {
  const std::string_view text = subject.text;
  const textNormRulesC& rules = *runtime.rules;
  const uint16_t flags = rules.nodeFlags[node];
  const uint16_t value = rules.nodeValue[node];
  const bool negate = (flags & kTextNodeNegate) != 0;
  if (position > text.size()) return std::nullopt;

  if (flags & kTextNodeLiteral) {
    const std::string_view literal = poolText(rules.stringPool, value);
    const size_t found = text.find(literal, position);
    if (found == std::string_view::npos) return std::nullopt;
    return Span{found, found + literal.size()};
  }
  if (!(flags & kTextNodeClass)) {
    if (value == kTextNodeTextStart && !negate) {
      return subject.isTextStart(position) ? std::optional(Span{position, position}) : std::nullopt;
    }
    if (value == kTextNodeTextEnd) return negate ? std::nullopt : std::optional(Span{text.size(), text.size()});
    if (value == kTextNodeAnyCharacter) {
      return position < text.size() ? std::optional(Span{position, nextCharacter(text, position)}) : std::nullopt;
    }
  }
  for (size_t start = position; start <= text.size(); start = nextCharacter(text, start)) {
    if (const auto end = textNormMatchNode(runtime, node, subject, start)) return Span{start, *end};
  }
  return std::nullopt;
}

void textNormPush(textNormOb& runtime, size_t node, Span span) {
  ++runtime.nodesEntered;
  runtime.stack.push_back({static_cast<uint32_t>(node),
                           node < runtime.rules->nodeCount ? runtime.rules->nodeFirstEdge[node] : uint32_t{0},
                           static_cast<uint32_t>(span.start), static_cast<uint32_t>(span.end)});
}

// Walks the graph from the start node's match; on success the stack holds the path, the accept node last, and the
// result is where the match ends. The nodes that the walk entered stay in the visited set, for the next start of the
// same scan.
std::optional<size_t> textNormMatch(textNormOb& runtime, size_t startNode, Span start, size_t accept,
                                    const Subject& subject) {
  const textNormRulesC& rules = *runtime.rules;
  runtime.stack.clear();
  if (!runtime.visited.insert(static_cast<uint32_t>(startNode), visitedKey(subject, start.start))) return std::nullopt;
  textNormPush(runtime, startNode, start);
  while (!runtime.stack.empty()) {
    TextMatchEntry& top = runtime.stack.back();
    if (top.nextEdge >= nodeEnd(rules, top.node)) {
      runtime.stack.pop_back();
      continue;
    }
    const size_t target = rules.edgeTarget[top.nextEdge++];
    const size_t position = top.end;
    if (target >= accept) {
      textNormPush(runtime, accept, {position, position});
      return position;
    }
    const auto end = textNormMatchNode(runtime, target, subject, position);
    if (end && runtime.visited.insert(static_cast<uint32_t>(target), visitedKey(subject, position))) {
      textNormPush(runtime, target, {position, *end});
    }
  }
  return std::nullopt;
}

// After a match, the nodes of its path, which did not fail, leave the visited set; every other node that the scan
// entered failed, and still fails from where the scan goes on, since the text there is the same. All but those that
// gave up on a loop back to a zero-width node of the path: a node that loops back to one at the same position is
// itself at that position, so for each zero-width node of the path its position is forgotten for the rule's nodes.
void textNormForgetPath(textNormOb& runtime, const Subject& subject, size_t firstNode, size_t accept) {
  for (size_t i = 0; i + 1 < runtime.stack.size(); ++i) {
    const TextMatchEntry& entry = runtime.stack[i];
    const uint32_t key = visitedKey(subject, entry.start);
    if (entry.start != entry.end) {
      runtime.visited.erase(entry.node, key);
      continue;
    }
    for (size_t node = firstNode; node < accept; ++node) runtime.visited.erase(static_cast<uint32_t>(node), key);
  }
}

// After the match [start, end) of `text` has been replaced in place by `written` bytes, the scan goes on from `start`.
// What it finds from the end of the replacement on is where it was, but the distances of the replacement's own
// positions belonged to the last `written` positions before the old end of the match: those are forgotten, for the
// nodes from `firstNode` up to the accept node. Where that is more work than the set holds, the whole set goes.
void textNormForgetReplaced(textNormOb& runtime, std::string_view text, Span match, size_t written, size_t firstNode,
                            size_t accept) {
  const size_t from = match.end - std::min(written, match.end);
  if ((match.end - from) * (accept - firstNode) * 2 >= runtime.visited.entered()) {
    runtime.visited.clear();
    return;
  }
  for (size_t position = from; position < match.end; ++position) {
    const auto distance = static_cast<uint32_t>(text.size() - position);
    for (size_t node = firstNode; node < accept; ++node) {
      runtime.visited.erase(static_cast<uint32_t>(node), distance);
      runtime.visited.erase(static_cast<uint32_t>(node), distance | kAtTextStart);
    }
  }
}

// The text of capture group `group`: from the first node of the group up to the next node outside it.
std::optional<Span> textNormGroup(const textNormOb& runtime, uint32_t group, size_t accept) {
  const auto& path = runtime.stack;
  const auto inGroup = [&](const TextMatchEntry& entry) {
    return entry.node < accept && groupOf(*runtime.rules, entry.node) == group;
  };
  const auto first = std::ranges::find_if(path, inGroup);
  if (first == path.end()) return std::nullopt;
  const auto after = std::find_if_not(first, path.end(), inGroup);
  return Span{first->start, after == path.end() ? path.back().end : after->start};
}

// ---- Replacement.

struct Condition {
  bool isCondition = false;
  bool changes = false;
  bool ifUnmatched = false;
  bool sets = false;
  uint16_t value = 0;
};

std::optional<uint16_t> parseHex4(std::string_view digits) {
  uint16_t value = 0;
  for (const char c : digits) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return std::nullopt;
    value = static_cast<uint16_t>(value << 4 | digit);
  }
  return value;
}

Condition parseCondition(std::string_view replacement) {
  Condition condition;
  if (!replacement.starts_with(kCondition)) return condition;
  condition.isCondition = true;
  const bool negated = replacement.size() == kConditionLength + 1 && replacement.back() == kConditionIfUnmatched;
  if (replacement.size() != kConditionLength && !negated) return condition;
  const auto value = parseHex4(replacement.substr(kCondition.size() + 1, 4));
  if (!value) return condition;
  condition.changes = true;
  condition.ifUnmatched = negated;
  condition.sets = replacement[kCondition.size()] == kConditionSet;
  condition.value = *value;
  return condition;
}

void applyCondition(uint16_t& flags, const Condition& condition) {
  if (condition.sets) {
    flags |= condition.value;
  } else {
    flags &= condition.value | kKeptFlag;
  }
}

size_t takeNumber(std::string_view text, size_t& position) {
  size_t value = 0;
  while (position < text.size() && isDigit(text[position])) {
    value = std::min<size_t>(value * 10 + static_cast<size_t>(text[position] - '0'), SIZE_MAX / 16);
    ++position;
  }
  return value;
}

// A code point that UTF-8 can carry: neither one of the surrogates that pair up in UTF-16 nor past the last plane.
// The writer takes any 21 bits, as models store plain numbers that way, but a text must stay UTF-8.
constexpr bool isEncodable(int64_t codePoint) {
  constexpr int64_t kFirstSurrogate = 0xD800;
  constexpr int64_t kLastSurrogate = 0xDFFF;
  constexpr int64_t kLastCodePoint = 0x10FFFF;
  return codePoint >= 0 && codePoint <= kLastCodePoint && (codePoint < kFirstSurrogate || codePoint > kLastSurrogate);
}

void appendShifted(String& output, std::string_view group, int64_t shift) {
  if (shift == 0) {
    output += group;
    return;
  }
  for (size_t position = 0; position < group.size();) {
    const uint32_t character = utf8_getNextChar(group, position);
    const int64_t shifted = int64_t{character} + shift;
    char bytes[kMaxUtf8Length];
    size_t length = 0;
    if (!isEncodable(shifted) || utf8_putChar(static_cast<uint32_t>(shifted), bytes, length) != 0) {
      output += static_cast<char>(kBlank);
    } else {
      output.append(bytes, length);
    }
  }
}

// The replacement text with its group references filled in from the current match.
String expandReplacement(const textNormOb& runtime, std::string_view replacement, std::string_view text,
                         size_t accept) {
  String output;
  for (size_t position = 0; position < replacement.size();) {
    const char c = replacement[position];
    const bool escape = isBackslash(c) && position + 1 < replacement.size();
    if (escape && replacement[position + 1] == '.') {
      position += 2;
      continue;
    }
    if (!escape || !isDigit(replacement[position + 1])) {
      output += c;
      ++position;
      continue;
    }
    size_t after = position + 1;
    const size_t group = takeNumber(replacement, after);
    if (group >= kNoGroupLimit) {
      output += c;
      ++position;
      continue;
    }
    int64_t shift = 0;
    if (after + 1 < replacement.size() && (replacement[after] == '+' || replacement[after] == '-') &&
        isDigit(replacement[after + 1])) {
      const bool down = replacement[after] == '-';
      ++after;
      shift = static_cast<int64_t>(takeNumber(replacement, after)) * (down ? -1 : 1);
    }
    if (const auto span = textNormGroup(runtime, static_cast<uint32_t>(group), accept)) {
      appendShifted(output, text.substr(span->start, span->end - span->start), shift);
    }
    position = after;
  }
  return output;
}

// ---- Applying rules.

void cleanText(String& text) {
  for (size_t position = 0; position < text.size();) {
    if (utf8_getNextChar(text, position) == kNoCharacter) text[position++] = static_cast<char>(kBlank);
  }
}

bool ruleApplies(uint16_t condFlags, uint16_t ruleFlags) {
  const uint16_t mask = ruleFlags & kTextRuleConditionMask;
  return mask == 0 || (condFlags & ruleFlags) == mask;
}

struct RuleOutcome {
  bool replaced = false;
  uint32_t error = 0;
};

struct Alternative {
  size_t rule;
  size_t startNode;
  size_t accept;
  std::string_view replacement;
  Condition condition;
};

// Applies one alternative of a rule that goes on after each replacement, in one pass that copies the text to a new
// buffer. Returns false when the text has become empty.
bool applyOnce(textNormOb& runtime, const Alternative& alt, String& text, RuleOutcome& outcome) {
  String done;
  size_t copied = 0;
  size_t scan = 0;
  const auto subject = [&] {
    return Subject{text, static_cast<ptrdiff_t>(done.size()) - static_cast<ptrdiff_t>(copied)};
  };
  runtime.visited.clear();
  while (const auto start = textNormScan(runtime, alt.startNode, subject(), scan)) {
    const auto end = textNormMatch(runtime, alt.startNode, *start, alt.accept, subject());
    if (!end) {
      scan = start->end == start->start ? nextCharacter(text, start->start) : start->end;
      continue;
    }
    outcome.replaced = true;
    if (alt.condition.isCondition) {
      if (alt.condition.changes && !alt.condition.ifUnmatched) applyCondition(runtime.condFlags, alt.condition);
      break;
    }
    const String output = expandReplacement(runtime, alt.replacement, text, alt.accept);
    const size_t length = done.size() + (start->start - copied) + output.size() + (text.size() - *end);
    if (length > kMaxNormalisedText && output.size() > *end - start->start) {
      outcome.error = kTextNormTooLong;
      return false;
    }
    textNormForgetPath(runtime, subject(), runtime.rules->ruleFirstNode[alt.rule], alt.accept);
    done.append(text, copied, start->start - copied);
    done += output;
    copied = *end;
    if (length == 0) break;
    // An empty match would be found again in the same place.
    scan = *end == start->start ? nextCharacter(text, *end) : *end;
  }
  if (copied == 0 && done.empty()) return !text.empty();
  done.append(text, copied);
  text = std::move(done);
  return !text.empty();
}

// Applies one alternative of a rule that scans each replacement again, in place. Returns false when the text has
// become empty.
bool applyRescanning(textNormOb& runtime, const Alternative& alt, String& text, RuleOutcome& outcome) {
  size_t scan = 0;
  size_t lastStart = SIZE_MAX;
  size_t rescansWithoutProgress = 0;
  runtime.visited.clear();
  while (const auto start = textNormScan(runtime, alt.startNode, Subject{text}, scan)) {
    const auto end = textNormMatch(runtime, alt.startNode, *start, alt.accept, Subject{text});
    if (!end) {
      scan = start->end == start->start ? nextCharacter(text, start->start) : start->end;
      continue;
    }
    outcome.replaced = true;
    if (alt.condition.isCondition) {
      if (alt.condition.changes && !alt.condition.ifUnmatched) applyCondition(runtime.condFlags, alt.condition);
      return true;
    }
    const size_t matchStart = start->start;
    const size_t matchLength = *end - matchStart;
    const String output = expandReplacement(runtime, alt.replacement, text, alt.accept);
    if (output.size() > matchLength && text.size() - matchLength + output.size() > kMaxNormalisedText) {
      outcome.error = kTextNormTooLong;
      return false;
    }
    const bool unchanged = std::string_view(output) == std::string_view(text).substr(matchStart, matchLength);
    textNormForgetPath(runtime, Subject{text}, runtime.rules->ruleFirstNode[alt.rule], alt.accept);
    textNormForgetReplaced(runtime, text, {matchStart, *end}, output.size(), runtime.rules->ruleFirstNode[alt.rule],
                           alt.accept);
    text.replace(matchStart, matchLength, output);
    if (text.empty()) return false;

    // A match that is empty, or that the replacement left as it was, would be found again in the same place.
    if (matchLength == 0) {
      scan = nextCharacter(text, matchStart + output.size());
    } else {
      scan = unchanged ? nextCharacter(text, matchStart) : matchStart;
    }
    rescansWithoutProgress = lastStart != SIZE_MAX && matchStart <= lastStart ? rescansWithoutProgress + 1 : 0;
    if (rescansWithoutProgress > kMaxRescansWithoutProgress) {
      outcome.error = kTextNormTooLong;
      return false;
    }
    lastStart = matchStart;
  }
  return true;
}

// Applies rule `rule`, and says whether it changed the text or a flag.
std::optional<bool> applyRule(textNormOb& runtime, size_t rule, String& text, uint32_t& error) {
  const textNormRulesC& rules = *runtime.rules;
  RuleOutcome outcome;
  const std::string_view replacement = poolText(rules.stringPool, rules.ruleReplacement[rule]);
  const bool rescan = (rules.ruleFlags[rule] & kTextRuleRescan) != 0;
  for (size_t index = rules.ruleFirstAlt[rule]; index < ruleAltEnd(rules, rule); ++index) {
    const Alternative alt{rule, rules.altStartNode[index], ruleNodeEnd(rules, rule), replacement,
                          parseCondition(replacement)};
    const bool textRemains =
        rescan ? applyRescanning(runtime, alt, text, outcome) : applyOnce(runtime, alt, text, outcome);
    if (outcome.error != 0) {
      error = outcome.error;
      return std::nullopt;
    }
    if (!textRemains) break;
  }
  if (outcome.replaced) return true;
  const Condition condition = parseCondition(replacement);
  if (!condition.changes || !condition.ifUnmatched) return false;
  applyCondition(runtime.condFlags, condition);
  return true;
}

}  // namespace

bool TextVisitedSet::insert(uint32_t node, uint32_t position) {
  if (used_.size() * 2 >= slots_.size()) grow();
  const uint64_t key = (uint64_t{node} << 32 | position) + 1;
  const size_t mask = slots_.size() - 1;
  for (size_t slot = home(key);; slot = (slot + 1) & mask) {
    if (slots_[slot] == key) return false;
    if (slots_[slot] == 0) {
      slots_[slot] = key;
      used_.push_back(static_cast<uint32_t>(slot));
      return true;
    }
  }
}

size_t TextVisitedSet::home(uint64_t key) const { return (key * 0x9E3779B97F4A7C15U) >> 40 & (slots_.size() - 1); }

void TextVisitedSet::erase(uint32_t node, uint32_t position) {
  const uint64_t key = (uint64_t{node} << 32 | position) + 1;
  const size_t mask = slots_.size() - 1;
  size_t hole = home(key);
  while (slots_[hole] != key) {
    if (slots_[hole] == 0) return;
    hole = (hole + 1) & mask;
  }
  // Close the gap: a later key of the run moves into the hole unless its home lies after the hole.
  slots_[hole] = 0;
  for (size_t slot = (hole + 1) & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
    const size_t wanted = home(slots_[slot]);
    const bool staysBehindHole = hole <= slot ? hole < wanted && wanted <= slot : hole < wanted || wanted <= slot;
    if (staysBehindHole) continue;
    slots_[hole] = slots_[slot];
    slots_[slot] = 0;
    hole = slot;
  }
}

void TextVisitedSet::clear() {
  for (const uint32_t slot : used_) slots_[slot] = 0;
  used_.clear();
}

void TextVisitedSet::grow() {
  Vector<uint64_t> keys;
  for (const uint32_t slot : used_) {
    if (slots_[slot] != 0) keys.push_back(slots_[slot]);
    slots_[slot] = 0;  // Erasing leaves a slot in the list more than once.
  }
  used_.clear();
  // Erased keys leave their slots in the list too: the table doubles only when the keys themselves fill it.
  size_t size = slots_.size();
  while (keys.size() * 3 >= size) size *= 2;
  slots_.assign(size, 0);
  for (const uint64_t key : keys) insert(static_cast<uint32_t>((key - 1) >> 32), static_cast<uint32_t>(key - 1));
}

Owned<textNormOb> textNormCreate(const textNormRulesC& rules) {
  if (!rulesAreSound(rules)) return nullptr;
  auto runtime = makeOwned<textNormOb>();
  runtime->rules = &rules;
  runtime->stack.reserve(kFirstStackSize);
  decodeCharacters(*runtime);
  return runtime;
}

std::optional<String> textNormApply(std::optional<String> text, textNormOb& runtime, uint16_t rule,
                                    uint16_t conditionFlags, Vector<uint16_t>* appliedRules, uint32_t* error) {
  uint32_t code = 0;
  if (!text) {
    code = kTextNormNoText;
  } else if (text->size() > kMaxNormalisedText) {
    code = kTextNormTooLong;
  }
  if (appliedRules) appliedRules->clear();

  const textNormRulesC& rules = *runtime.rules;
  runtime.condFlags = conditionFlags & kTextRuleConditionMask;
  if (text && code == 0) {
    cleanText(*text);
    const size_t first = rule == kAllTextRules ? 0 : rule;
    const size_t last = rule == kAllTextRules ? rules.ruleCount : std::min<size_t>(rule + 1U, rules.ruleCount);
    for (size_t j = first; j < last; ++j) {
      if (!ruleApplies(runtime.condFlags, rules.ruleFlags[j])) continue;
      const auto changed = applyRule(runtime, j, *text, code);
      if (!changed) break;
      if (*changed && appliedRules) appliedRules->push_back(static_cast<uint16_t>(j));
    }
  }
  if (code != 0) {
    if (error) *error = code;
    if (appliedRules) appliedRules->clear();
    return std::nullopt;
  }
  if (appliedRules) appliedRules->push_back(kEndOfTextRules);
  return text;
}

}  // namespace vrn
